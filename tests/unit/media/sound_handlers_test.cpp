// The request handlers and the fade pass, through the ring: each case
// brings a sound to a state, posts requests, and reads state, volume and
// fade step after passes at given clock times.
#include "sound_thread_fixture.h"

namespace sound_handlers_test {

struct Request {
    int code;
    int32_t argument;
};

class SoundHandlersTest : public SoundThreadTest {
protected:
    void SetUp() override
    {
        SoundThreadTest::SetUp();
        WriteFile("a.wav", KtRampWav(44100 * 20));
        a_ = Sound("S0/a");
    }

    // Posts the requests and runs one pass.
    int PostAndPass(std::initializer_list<Request> requests)
    {
        for (const Request &r : requests)
            if (r.code == kSoundLoad)
                PostLoad(a_, "a.wav");
            else
                PostSoundRequest(a_, r.code, r.argument, nullptr);
        return Pass();
    }
    // Moves the clock on and runs one pass.
    int After(uint32_t ms)
    {
        PlatClockAdvance(ms);
        return Pass();
    }
    SoundObject *O() { return Obj(a_); }
    int32_t BufferVolume()
    {
        PlatSoundBufferInfo info = {};
        if (!O()->stream.buffer || PlatSoundBufferGetInfo((PlatSoundBuffer *)O()->stream.buffer, &info) != 0)
            return 1;
        return info.volume;
    }

    ObjectNode *a_ = nullptr;
};

TEST_F(SoundHandlersTest, FadesFollowTheClock)
{
    struct Case {
        const char *what;
        std::vector<Request> setup;  // posted and run in one pass
        std::vector<Request> then;   // posted after `wait` ms, in one pass
        uint32_t wait;
        int32_t step;       // fadeStep after `then`
        uint32_t later;     // ms after `then`
        int state, volume;  // after one more pass at `later`
    };
    const Case cases[] = {
        // A play of 0 ms reaches its target in the first pass that sees time
        // move (the pass of the request itself sees none).
        {"play 0 ms", {{kSoundLoad, 0}}, {{kSoundPlay, 0}}, 0, 256 * 1024, 3, 3, 256},
        {"play 1000 ms, half way", {{kSoundLoad, 0}}, {{kSoundPlay, 1000}}, 0, 262, 500, 2, 127},
        {"play 1000 ms, at the end", {{kSoundLoad, 0}}, {{kSoundPlay, 1000}}, 0, 262, 1004, 3, 256},
        {"play 1000 ms to 200",
         {{kSoundLoad, 0}, {kSoundFadeVolume, 200}},
         {{kSoundPlay, 1000}},
         0,
         204,
         500,
         2,
         99},
        // A fade-out during a fade-in from 100 towards 200 moves by the old
        // target's 100, from the volume reached.
        {"fade out during a fade-in",
         {{kSoundLoad, 0},
          {kSoundSetVolume, 100},
          {kSoundPlay, 0},
          {kSoundFadeVolume, 200},
          {kSoundPlay, 1000}},
         {{kSoundFadeOutStop, 500}},
         300,
         -100 * 1024 / 500,
         250,
         4,
         130 - 250 * 204 / 1024},
        // Play on a playing sound fades from the volume it has.
        {"new target while steady",
         {{kSoundLoad, 0}, {kSoundPlay, 0}},
         {{kSoundFadeVolume, 56}, {kSoundPlay, 400}},
         10,
         -200 * 1024 / 400,
         200,
         2,
         156},
        // Fade-out to the end: idle, levels back to full for the next play.
        {"fade out to the end",
         {{kSoundLoad, 0}, {kSoundPlay, 0}},
         {{kSoundFadeOutStop, 100}},
         10,
         -256 * 1024 / 100,
         110,
         0,
         256},
        // A 1 ms fade seen after a long stall stays on its target (no 32-bit
        // overflow, no volume outside 0..256).
        {"1 ms fade-in after 9 s", {{kSoundLoad, 0}}, {{kSoundPlay, 1}}, 0, 256 * 1024, 9000, 3, 256},
        {"1 ms fade-out after 9 s",
         {{kSoundLoad, 0}, {kSoundPlay, 0}},
         {{kSoundFadeOutStop, 1}},
         10,
         -256 * 1024,
         9000,
         0,
         256},
        // Volumes outside 0..256 from a script are held to it: a fade from
        // below silence to above full runs as one from 0 to 256.
        {"fade from below silence to above full",
         {{kSoundLoad, 0}, {kSoundSetVolume, INT32_MIN}, {kSoundPlay, 0}},
         {{kSoundFadeVolume, INT32_MAX}, {kSoundPlay, 1000}},
         10,
         262,
         500,
         2,
         127},
        {"fade out from above full",
         {{kSoundLoad, 0}, {kSoundSetVolume, INT32_MAX}, {kSoundPlay, 0}},
         {{kSoundFadeOutStop, 1000}},
         10,
         -262,
         500,
         4,
         256 - 500 * 262 / 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const Request &r : c.setup) {
            ASSERT_EQ(PostAndPass({r}), 0);
            ASSERT_EQ(After(10), 0);
        }
        ASSERT_EQ(After(c.wait), 0);
        for (const Request &r : c.then)
            ASSERT_EQ(PostAndPass({r}), 0);
        EXPECT_EQ(O()->fadeStep, c.step);
        ASSERT_EQ(After(c.later), 0);
        EXPECT_EQ(O()->state, c.state);
        EXPECT_EQ(O()->volume, c.volume);
        if (c.state >= 2) {
            EXPECT_EQ(BufferVolume(), LoudnessFromLevel(c.volume));
        }
        EXPECT_TRUE(gCapturedErrors.codes.empty());
        PostAndPass({{kSoundStop, 0}, {kSoundSetVolume, 256}});
        ASSERT_EQ(O()->state, 0);
    }
}

TEST_F(SoundHandlersTest, TwoPassRequestsAndIdleObjects)
{
    // Play while fading out: stopped in one pass, started again in the next.
    ASSERT_EQ(PostAndPass({{kSoundLoad, 0}, {kSoundPlay, 0}}), 0);
    ASSERT_EQ(After(10), 0);
    ASSERT_EQ(PostAndPass({{kSoundFadeOutStop, 1000}}), 0);
    ASSERT_EQ(After(100), 0);
    ASSERT_EQ(O()->state, 4);
    int play = PostSoundRequest(a_, kSoundPlay, 0, nullptr);
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(gSoundRing.done[play], 0);
    EXPECT_EQ(O()->state, 0);
    EXPECT_EQ(O()->stream.buffer, nullptr);
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(gSoundRing.done[play], 1);
    EXPECT_EQ(O()->state, 2);
    EXPECT_NE(O()->stream.buffer, nullptr);

    // Stop clears the name: a Play without a new Load then does nothing.
    ASSERT_EQ(PostAndPass({{kSoundStop, 0}}), 0);
    EXPECT_EQ(O()->state, 0);
    EXPECT_STREQ(O()->fileName, "");
    ASSERT_EQ(PostAndPass({{kSoundPlay, 0}}), 0);
    EXPECT_EQ(O()->state, 0);
    EXPECT_EQ(O()->stream.buffer, nullptr);

    // An idle sound ignores the settings (and Stop).
    SoundObject before;
    std::memcpy(&before, O(), sizeof before);
    ASSERT_EQ(PostAndPass({{kSoundSetLoopCount, 3},
                           {kSoundSetEnd, 500},
                           {kSoundSetStart, 100},
                           {kSoundSetLoopStart, 200},
                           {kSoundSetPan, 0},
                           {kSoundSetFrequency, 512},
                           {kSoundNoOp, 0},
                           {kSoundStop, 0}}),
              0);
    EXPECT_EQ(std::memcmp(&before, O(), sizeof before), 0);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST_F(SoundHandlersTest, LoadedSettingsAndTheirLimits)
{
    ASSERT_EQ(PostAndPass({{kSoundLoad, 0}}), 0);
    ASSERT_EQ(O()->lengthMs, 20000);
    struct Case {
        int code;
        int32_t argument;
        int32_t SoundObject::*field;
        int32_t want;
    };
    const Case cases[] = {
        {kSoundSetStart, 1500, &SoundObject::startMs, 1500},
        {kSoundSetStart, 20000, &SoundObject::startMs, 0},  // at the length: the start
        {kSoundSetLoopStart, 700, &SoundObject::loopStartMs, 700},
        {kSoundSetLoopStart, 25000, &SoundObject::loopStartMs, 0},
        {kSoundSetEnd, 9000, &SoundObject::endMs, 9000},
        {kSoundSetEnd, 30000, &SoundObject::endMs, 20000},  // held to the length
        {kSoundSetLoopCount, 3, &SoundObject::loopsLeft, 3},
        {kSoundSetPan, 100, &SoundObject::pan, 100},
        {kSoundSetFrequency, 384, &SoundObject::frequency, 384},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(PostAndPass({{c.code, c.argument}}), 0);
        EXPECT_EQ(O()->*c.field, c.want) << c.code << " " << c.argument;
    }
    // Pan and frequency reach the buffer.
    PlatSoundBufferInfo info = {};
    ASSERT_EQ(PlatSoundBufferGetInfo((PlatSoundBuffer *)O()->stream.buffer, &info), 0);
    EXPECT_EQ(info.frequency, 55125u);  // half the rate more at 512
    EXPECT_LT(info.pan, 0);
}

TEST_F(SoundHandlersTest, PlayFromIdleAppliesPanAndFrequencyAgain)
{
    // A sound that played to its end is idle with its name: a Play loads it
    // again into a new buffer, which gets the sound's pan and frequency.
    WriteFile("short.wav", KtRampWav(4410));
    {
        EngineLockGuard lock;
        O()->format = 2;
    }
    PostSoundRequest(a_, kSoundLoad, 0, "short.wav");
    ASSERT_EQ(PostAndPass({{kSoundSetFrequency, 512}, {kSoundSetPan, 400}, {kSoundSetLoopCount, 1}}), 0);
    O()->loopCount = 1;
    ASSERT_EQ(PostAndPass({{kSoundPlay, 0}}), 0);
    for (int i = 0; i < 40 && O()->state != 0; i++)
        ASSERT_EQ(After(20), 0);
    ASSERT_EQ(O()->state, 0);
    ASSERT_STREQ(O()->fileName, "short.wav");
    ASSERT_EQ(PostAndPass({{kSoundPlay, 0}}), 0);
    ASSERT_EQ(O()->state, 2);
    PlatSoundBufferInfo info = {};
    ASSERT_EQ(PlatSoundBufferGetInfo((PlatSoundBuffer *)O()->stream.buffer, &info), 0);
    EXPECT_EQ(info.frequency, 66150u);
    EXPECT_GT(info.pan, 0);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST_F(SoundHandlersTest, PauseFreezesAFade)
{
    ASSERT_EQ(PostAndPass({{kSoundLoad, 0}, {kSoundPlay, 1000}}), 0);
    ASSERT_EQ(After(250), 0);
    int32_t v = O()->volume;
    ASSERT_EQ(v, 250 * 262 / 1024);
    ASSERT_EQ(PostAndPass({{kSoundPause, 1}}), 0);
    EXPECT_EQ(O()->paused, 1);
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(After(100), 0);
    EXPECT_EQ(O()->volume, v);
    ASSERT_EQ(PostAndPass({{kSoundPause, 0}}), 0);
    ASSERT_EQ(After(250), 0);
    // The second quarter, give or take the pass that saw the pause.
    EXPECT_NEAR(O()->volume, 500 * 262 / 1024, 2);
    EXPECT_EQ(O()->state, 2);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST_F(SoundHandlersTest, PausedGroupFreezesTheFadesBelowIt)
{
    ObjectNode *g = Sound("S0/g", 1);
    ObjectNode *b = Sound("S0/g/b");
    {
        EngineLockGuard lock;
        Obj(b)->format = 2;
    }
    PostSoundRequest(b, kSoundLoad, 0, "a.wav");
    PostSoundRequest(b, kSoundPlay, 1000, nullptr);
    ASSERT_EQ(Pass(), 0);
    ASSERT_EQ(After(250), 0);
    int32_t v = Obj(b)->volume;
    PostSoundRequest(g, kSoundPause, 1, nullptr);
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(Obj(b)->paused, 0);  // only the group is marked
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(After(100), 0);
    EXPECT_EQ(Obj(b)->volume, v);
    EXPECT_EQ(Obj(b)->state, 2);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST_F(SoundHandlersTest, ExtremeVolumesInAGroupStayInRange)
{
    // A group at half volume over a sound given the largest and smallest
    // volumes a script can write: the sound's level is held to 0..256 and
    // the group scales it.
    ASSERT_EQ(PostAndPass({{kSoundLoad, 0}}), 0);
    ASSERT_EQ(PostAndPass({{kSoundPlay, 0}}), 0);
    ASSERT_EQ(After(10), 0);
    PostSoundRequest(s0_, kSoundSetVolume, 128, nullptr);
    ASSERT_EQ(Pass(), 0);
    struct Case {
        int32_t volume;
        int32_t level;  // the sound's own volume afterwards
    };
    const Case cases[] = {{INT32_MAX, 256}, {INT32_MIN, 0}, {257, 256}, {-1, 0}, {200, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        ASSERT_EQ(PostAndPass({{kSoundSetVolume, c.volume}}), 0);
        ASSERT_EQ(After(10), 0);
        EXPECT_EQ(O()->volume, c.level);
        EXPECT_EQ(BufferVolume(), LoudnessFromLevel(c.level * 128 / 256));
    }
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

}  // namespace sound_handlers_test
