// A sound tree (the root, the group "S0" and sounds under it) over the
// headless device on the virtual clock, with its output captured and the
// error reporter's boxes caught; sound files are written to a fresh working
// folder, where the file sources find them as loose files. The stream
// functions run under gEngineLock, as on the sound thread.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/errors.h"
#include "tests/support/error_capture.h"
#include "tests/support/object_tree_support.h"
#include "tests/support/temp_dir.h"
#include "core/frame_state.h"
#include "core/engine_lock.h"
#include "core/error_codes.h"
#include "media/sound/sound_levels.h"
#include "media/sound/sound_stream.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "core/engine_lock.h"
#include "resources/file_sources.h"
#include "media/sound/sound_object.h"
#include "core/object_tree.h"
#include "script/project_settings.h"
#include "tools/ktsnd/ktsnd_writers.h"

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir_.path.empty());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(dir_.path.c_str()), 0);
        CaptureErrors();
        if (!gEngineLock)
            gEngineLock = PlatLockCreate();
        PlatClockSetVirtual(1);
        PlatClockSetVirtualNow(2000000);
        PlatHeadlessReset();
        PlatHeadlessAudioCapture(1);
        gSoundMode = 1;
        gQuitRequested = 0;
        gSoundPausedAll = 0;
        ASSERT_EQ(InitDirectSound(), 1);
        gSoundRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
        s0_ = CreateObjectByPath(gSoundRoot, "S0", 1, 1);
        ASSERT_NE(s0_, nullptr);
        s0_->payload = NewObject();
    }

    void TearDown() override
    {
        FreeTree(gSoundRoot);
        gSoundRoot = nullptr;
        ReleaseSoundDevice();
        PlatHeadlessReset();
        PlatClockSetVirtual(0);
        gSoundMode = 0;
        gQuitRequested = 0;
        ResetErrorState();
        EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }

    static SoundObject *NewObject()
    {
        SoundObject *o = (SoundObject *)std::calloc(1, sizeof(SoundObject));
        o->pan = 256;
        o->volume = o->targetVolume = o->previousTarget = 256;
        o->frequency = 256;
        o->enabled = 1;
        return o;
    }

    static void FreeObject(void *payload)
    {
        ReleaseSoundBuffer((SoundObject *)payload);
        std::free(payload);
    }
    static void FreeTree(ObjectNode *node) { FreeObjectSubtree(node, FreeObject); }

    // A sound (or group, path ending in "/") under the root.
    ObjectNode *Sound(const char *path, int isGroup = 0)
    {
        ObjectNode *n = CreateObjectByPath(gSoundRoot, path, isGroup, 1);
        EXPECT_NE(n, nullptr);
        n->payload = NewObject();
        return n;
    }
    static SoundObject *Obj(ObjectNode *n) { return (SoundObject *)n->payload; }

    void WriteFile(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        FILE *f = std::fopen(dir_.Sub(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // Writes the file and loads it into the node's object (format by the
    // name's extension): the sound thread's Load, under the lock.
    int Load(ObjectNode *n, const std::string &name, const std::vector<uint8_t> &bytes)
    {
        WriteFile(name, bytes);
        SoundObject *o = Obj(n);
        std::snprintf(o->fileName, sizeof o->fileName, "%s", name.c_str());
        o->format = name.size() > 4 && name.substr(name.size() - 4) == ".ogg" ? 1 : 2;
        o->stream.nextHalf = 1;
        EngineLockGuard lock;
        int r = LoadSoundFile(o, n->sortKey);
        if (r == 0)
            o->state = 1;
        return r;
    }

    // What Play does to a loaded sound: seek to the start, fill the first
    // half, set the levels and play the buffer looping.
    int Play(ObjectNode *n)
    {
        SoundObject *o = Obj(n);
        SoundStreamState *s = &o->stream;
        EngineLockGuard lock;
        s->lastCursor = 0;
        s->carryCount = 0;
        s->leadSilence = 0;
        if (o->startMs >= o->endMs)
            o->startMs = 0;
        int r = SeekSoundStream(o, o->startMs);
        if (r == 0) {
            o->playedBytes = s->decodePos;
            s->nextHalf = 1;
            s->writeOffset = 0;
            r = RefillStreamHalf(o);
        }
        if (r == 0) {
            ApplyNodeVolumeValue(n, o->volume);
            ApplyNodePan(o, o->pan);
            ApplyNodeFrequency(o, o->frequency);
            r = PlatSoundBufferPlay((PlatSoundBuffer *)s->buffer, 1);
            o->state = 3;
        }
        return r;
    }

    // Moves the clock on in steps of `step` ms, with a position and refill
    // pass after each, as the sound thread does; the first error stops it.
    int Run(uint32_t ms, uint32_t step = 10)
    {
        for (uint32_t t = 0; t < ms; t += step) {
            PlatClockAdvance(step);
            EngineLockGuard lock;
            int r = UpdateSoundPlayback(gSoundRoot->firstChild);
            if (r == 0)
                r = RefillSoundStreams(gSoundRoot->firstChild);
            if (r != 0)
                return r;
        }
        return 0;
    }

    static std::vector<int16_t> Capture()
    {
        std::vector<int16_t> out;
        PlatHeadlessAudioTakeCapture(&out);
        return out;
    }

    PosixTempDir dir_;
    std::string oldCwd_;
    ObjectNode *s0_ = nullptr;
};
