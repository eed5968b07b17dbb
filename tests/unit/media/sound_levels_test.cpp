// Volume, pan and frequency on the buffer, down the sound tree.
#include "sound_fixture.h"

namespace sound_levels_test {

TEST(SoundLoudness, Curve)
{
    struct Case {
        int32_t level, mB;
    };
    const Case cases[] = {
        {256, 0}, {128, -1204}, {2, -8428}, {1, -9632}, {0, -10000}, {-5, -10000}, {300, 0}, {64, -2408},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoudnessFromLevel(c.level), c.mB) << c.level;
}

TEST_F(SoundTest, LevelsReachTheBuffer)
{
    ObjectNode *group = Sound("S0/g", 1);
    ObjectNode *n = Sound("S0/g/a");
    ObjectNode *plain = Sound("S0/b");
    ASSERT_EQ(Load(n, "a.wav", KtWriteWav(KtWavDesc{})), 0);
    ASSERT_EQ(Load(plain, "b.wav", KtWriteWav(KtWavDesc{})), 0);
    PlatSoundBuffer *buffer = (PlatSoundBuffer *)Obj(n)->stream.buffer;
    PlatSoundBuffer *plainBuffer = (PlatSoundBuffer *)Obj(plain)->stream.buffer;
    auto info = [](PlatSoundBuffer *b) {
        PlatSoundBufferInfo i = {};
        PlatSoundBufferGetInfo(b, &i);
        return i;
    };
    {
        EngineLockGuard lock;
        // Volume: alone, under a group of 128, and disabled there or itself.
        for (int32_t v : {256, 128, 2, 1, 0}) {
            ApplyNodeVolumeValue(plain, v);
            EXPECT_EQ(info(plainBuffer).volume, LoudnessFromLevel(v)) << v;
        }
        Obj(group)->volume = 128;
        ApplyNodeVolumeValue(n, 256);
        EXPECT_EQ(info(buffer).volume, -1204);
        Obj(group)->enabled = 0;
        ApplyNodeVolumeValue(group, 128);  // a group applies its whole tree
        EXPECT_EQ(info(buffer).volume, -10000);
        Obj(plain)->enabled = 0;
        ApplyNodeVolumeValue(plain, 256);
        EXPECT_EQ(info(plainBuffer).volume, -10000);
        Obj(group)->enabled = 1;
        Obj(group)->volume = 64;
        ApplyNodeVolumeValue(group, 64);
        EXPECT_EQ(info(buffer).volume, LoudnessFromLevel(256 * 64 >> 8));
        // Pan.
        struct PanCase {
            int32_t pan, mB;
        };
        for (PanCase c : {PanCase{0, -10000}, PanCase{256, 0}, PanCase{512, 10000}, PanCase{600, 0},
                          PanCase{128, -1204}, PanCase{384, 1204}, PanCase{-1, 0}}) {
            EXPECT_EQ(ApplyNodePan(Obj(n), c.pan), 1);
            EXPECT_EQ(info(buffer).pan, c.mB) << c.pan;
        }
        // Frequency of a 44,100 Hz sound.
        struct FreqCase {
            int32_t factor;
            uint32_t hz;
        };
        for (FreqCase c : {FreqCase{512, 66150}, FreqCase{0, 22050}, FreqCase{256, 44100},
                           FreqCase{700, 44100}, FreqCase{384, 55125}}) {
            ApplyNodeFrequency(Obj(n), c.factor);
            EXPECT_EQ(info(buffer).frequency, c.hz) << c.factor;
        }
    }
    // Without the device nothing is applied.
    gDirectSound = 0;
    EXPECT_EQ(ApplyNodeVolumeValue(n, 256), 0);
    EXPECT_EQ(ApplyNodePan(Obj(n), 0), 0);
    gDirectSound = 1;
}

TEST_F(SoundTest, PausedGroupAndDisabledSoundRunOnWithoutErrors)
{
    // Suspending a group's sounds marks only the group paused; a focus
    // return resumes a disabled sound too. The passes must skip what is
    // suspended and never find a playing sound without its buffer.
    ObjectNode *group = Sound("S0/g", 1);
    ObjectNode *a = Sound("S0/g/a");
    ObjectNode *b = Sound("S0/b");
    ASSERT_EQ(Load(a, "a.wav", KtRampWav(44100)), 0);
    ASSERT_EQ(Load(b, "b.wav", KtRampWav(44100)), 0);
    ASSERT_EQ(Play(a), 0);
    ASSERT_EQ(Play(b), 0);
    ASSERT_EQ(Run(100), 0);
    {
        EngineLockGuard lock;
        Obj(group)->paused = 1;
        ASSERT_EQ(SetSoundNodePaused(a, 1), 0);
    }
    EXPECT_EQ(Run(200), 0);
    EXPECT_EQ(Obj(a)->stream.buffer, nullptr);
    // Focus lost and back with b disabled.
    Obj(b)->enabled = 0;
    {
        EngineLockGuard lock;
        gSoundPausedAll = 1;
        ASSERT_EQ(SetSoundNodePaused(b, 1), 0);
    }
    EXPECT_EQ(Run(200), 0);
    {
        EngineLockGuard lock;
        gSoundPausedAll = 0;
        ASSERT_EQ(SetSoundNodePaused(b, 0), 0);
        ASSERT_EQ(SetSoundNodePaused(a, 0), 0);  // its group is still paused
    }
    EXPECT_NE(Obj(b)->stream.buffer, nullptr);
    PlatSoundBufferInfo info = {};
    PlatSoundBufferGetInfo((PlatSoundBuffer *)Obj(b)->stream.buffer, &info);
    EXPECT_EQ(info.volume, -10000);  // muted
    EXPECT_EQ(Obj(a)->stream.buffer, nullptr);
    EXPECT_EQ(Run(500), 0);
}

TEST_F(SoundTest, QuitDropsPlayingSounds)
{
    ObjectNode *a = Sound("S0/a");
    ASSERT_EQ(Load(a, "a.wav", KtWriteWav(KtWavDesc{})), 0);
    ASSERT_EQ(Play(a), 0);
    gQuitRequested = 1;
    EXPECT_EQ(Run(10), 0);
    EXPECT_EQ(Obj(a)->state, 0);
    PlatSoundBufferInfo info = {};
    PlatSoundBufferGetInfo((PlatSoundBuffer *)Obj(a)->stream.buffer, &info);
    EXPECT_EQ(info.volume, -8428);
}

}  // namespace sound_levels_test
