// Suspending and resuming sounds: a suspended sound gives up its buffer and
// work buffers but keeps its file; it resumes from the position it had
// played to.
#include "media/sound/sound_levels.h"

#include "core/frame_state.h"
#include "base/kt_assert.h"
#include "core/engine_lock.h"
#include "core/error_codes.h"
#include "media/sound/sound_stream.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "media/sound/sound_object.h"
#include "core/object_tree.h"

uint8_t gSoundPausedAll;

namespace {

// The nodes from `node` up to (not including) the sound tree's root.
template <typename F>
int AnyInChain(ObjectNode *node, F test)
{
    for (ObjectNode *n = node; n && n != gSoundRoot; n = n->parent) {
        SoundObject *o = SoundObjectOf(n);
        if (o && test(o))
            return 1;
    }
    return 0;
}

}  // namespace

int IsSoundChainEnabled(ObjectNode *node)
{
    return AnyInChain(node, [](SoundObject *o) { return o->enabled == 0; }) ? 0 : 1;
}

int IsSoundChainPaused(ObjectNode *node)
{
    return AnyInChain(node, [](SoundObject *o) { return o->paused != 0; });
}

int IsSoundNodeRunning(ObjectNode *node)
{
    SoundObject *o = SoundObjectOf(node);
    return o && SoundIsPlaying(o->state) && !gSoundPausedAll && o->suspendTime == 0 &&
        !IsSoundChainPaused(node);
}

int SetSoundNodePaused(ObjectNode *node, int pause)
{
    KT_ASSERT(EngineLockHeld());
    if (pause)
        return SuspendSoundNode(node);
    // A disabled sound resumes too (muted), so that no playing sound is left
    // without its buffer.
    if (!IsSoundChainPaused(node))
        return ResumeSoundNode(node);
    return 0;
}

int SuspendSoundNode(ObjectNode *node)
{
    SoundObject *o = SoundObjectOf(node);
    if (!o || !SoundIsPlaying(o->state) || o->suspendTime != 0)
        return 0;
    if (gQuitRequested) {
        DropSoundForQuit(node);
        return 0;
    }
    SoundStreamState *s = &o->stream;
    if (!s->buffer)
        return kErrSoundSuspendNoBuffer;
    uint32_t p = 0;
    if (PlatSoundBufferGetPosition((PlatSoundBuffer *)s->buffer, &p, nullptr) != 0)
        return kErrSoundSuspendPosition;
    o->playedBytes += TakePlayedSinceLastCursor(s, p);
    ReleaseStreamBuffers(o);
    uint32_t now = PlatClockMs();
    o->suspendTime = now ? now : 1;
    return 0;
}

int ResumeSoundNode(ObjectNode *node)
{
    SoundObject *o = SoundObjectOf(node);
    if (!o || !SoundIsPlaying(o->state) || o->suspendTime == 0)
        return 0;
    SoundStreamState *s = &o->stream;
    o->startMs = (int32_t)(o->playedBytes * 1000 / s->bytesPerSecond);
    o->playedBytes = 0;
    s->lastCursor = 0;
    s->carryCount = 0;
    s->leadSilence = 0;
    // Opening again sets the end to the length and the decoder kind anew:
    // both stay as they were (a converted WAVE reopens as plain PCM).
    int32_t end = o->endMs;
    uint8_t kind = o->decoderKind;
    int r = OpenSoundData(o);
    o->endMs = end;
    o->decoderKind = kind;
    if (r != 0)
        return r;
    r = RestartSoundStream(o);
    if (r != 0)
        return r;
    ApplyNodeVolumeValue(node, o->targetVolume);
    ApplyNodePan(o, o->pan);
    ApplyNodeFrequency(o, o->frequency);
    if (!s->buffer)
        return kErrSoundResumeNoBuffer;
    if (PlatSoundBufferPlay((PlatSoundBuffer *)s->buffer, 1) != 0)
        return kErrSoundResumePlay;
    o->suspendTime = 0;
    return 0;
}
