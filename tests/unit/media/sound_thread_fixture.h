// The sound fixture with the request ring and the handlers: requests are
// posted as the commands post them and run pass by pass (Pass), or by the
// real sound thread (StartSoundThread). Window 0 is a record of its own, so
// that tests switch its focus.
#pragma once
#include "sound_fixture.h"

#include "core/input_state.h"
#include "core/window_records.h"
#include "media/sound/sound_handlers.h"
#include "media/sound/sound_thread.h"

class SoundThreadTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        savedWindow_ = gWindows[0];
        window_ = WindowRecord{};
        window_.active = 1;
        gWindows[0] = &window_;
        gRunWhileInactive = 1;
        gInactivePause = 0;
        gSoundThreadState = 0xFF;
        ASSERT_EQ(CreateSoundRequestRing(), 0);
    }

    void TearDown() override
    {
        gQuitRequested = 1;
        JoinSoundThread();
        FreeSoundRequestRing();
        gSoundThreadState = 0xFF;
        gWindows[0] = savedWindow_;
        gSoundPausedAll = 0;
        gInactivePause = 0;
        SoundTest::TearDown();
    }

    // Load as the command posts it: the format first (by the name's
    // extension), then the request with the name.
    static int PostLoad(ObjectNode *n, const std::string &name)
    {
        {
            EngineLockGuard lock;
            Obj(n)->format = name.size() > 4 && name.substr(name.size() - 4) == ".ogg" ? 1 : 2;
        }
        return PostSoundRequest(n, kSoundLoad, 0, name.c_str());
    }

    // One pass of the sound thread (without its sleep).
    static int Pass() { return RunSoundPass(); }

    WindowRecord window_{};
    WindowRecord *savedWindow_ = nullptr;
};
