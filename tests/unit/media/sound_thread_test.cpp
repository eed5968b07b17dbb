// The request ring and the sound thread: requests taken out in order, a
// handler that asks to run again holding back the rest, the full ring, the
// focus pause, and the error end with its box, run pass by pass and on the
// real thread.
#include "sound_thread_fixture.h"

#include <atomic>

namespace sound_thread_test {

TEST_F(SoundThreadTest, RequestsRunInOrderAndALoadThatWaitsHoldsBackTheRest)
{
    ObjectNode *a = Sound("S0/a");
    WriteFile("a.wav", KtRampWav(44100 * 3));
    WriteFile("b.wav", KtRampWav(44100));

    // A request without a node is done at once and passed over.
    int nothing = PostSoundRequest(nullptr, kSoundPlay, 0, nullptr);
    int load = PostLoad(a, "a.wav");
    int play = PostSoundRequest(a, kSoundPlay, 0, nullptr);
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(gSoundRing.done[nothing], 1);
    EXPECT_EQ(gSoundRing.done[load], 1);
    EXPECT_EQ(gSoundRing.done[play], 1);
    EXPECT_EQ(Obj(a)->state, 2);

    // A Load while the sound plays stops it in this pass and loads in the
    // next; the request behind it waits for that.
    load = PostLoad(a, "b.wav");
    int volume = PostSoundRequest(a, kSoundSetVolume, 100, nullptr);
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(gSoundRing.done[load], 0);
    EXPECT_EQ(gSoundRing.done[volume], 0);
    EXPECT_EQ(Obj(a)->state, 0);
    EXPECT_NE(Obj(a)->volume, 100);  // SetVolume has not run
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(gSoundRing.done[load], 1);
    EXPECT_EQ(gSoundRing.done[volume], 1);
    EXPECT_EQ(Obj(a)->state, 1);
    EXPECT_STREQ(Obj(a)->fileName, "b.wav");
    EXPECT_EQ(Obj(a)->lengthMs, 1000);
    EXPECT_EQ(Obj(a)->volume, 100);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST_F(SoundThreadTest, FullRingRefusesTheRequestAndLosesNothingQueued)
{
    ObjectNode *a = Sound("S0/a");
    std::vector<int> slots;
    for (int i = 0; i < kSoundRingSlots - 1; i++) {
        slots.push_back(PostSoundRequest(a, kSoundFadeVolume, i % 257, nullptr));
        ASSERT_GE(slots.back(), 0) << i;
    }
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    // The 1024th: refused with 110200, not fatal; a producer that would wait
    // for it returns at once.
    int refused = PostSoundRequest(a, kSoundSetVolume, 7, nullptr);
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{110200});
    EXPECT_EQ(gQuitRequested, 0);
    EXPECT_EQ(WaitForSoundRequest(refused), 0);

    // All 1,023 run in one pass, in order.
    ASSERT_EQ(Pass(), 0);
    for (int s : slots)
        ASSERT_EQ(gSoundRing.done[s], 1) << s;
    EXPECT_EQ(gSoundRing.readIndex, gSoundRing.writeIndex);
    EXPECT_EQ(Obj(a)->targetVolume, (kSoundRingSlots - 2) % 257);
    EXPECT_EQ(Obj(a)->previousTarget, (kSoundRingSlots - 3) % 257);
    EXPECT_EQ(Obj(a)->volume, 256);  // the refused SetVolume never ran
    // The ring takes requests again, across its wrap.
    int again = PostSoundRequest(a, kSoundSetVolume, 9, nullptr);
    ASSERT_GE(again, 0);
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(Obj(a)->volume, 9);
}

TEST_F(SoundThreadTest, LongFileNamesReachTheSoundWhole)
{
    // Names of up to 260 bytes fit the slots as they fit the sound's name.
    ObjectNode *a = Sound("S0/a");
    std::string name = std::string(250, 'n') + ".wav";
    WriteFile(name, KtRampWav(4410));
    PostLoad(a, name);
    ASSERT_EQ(Pass(), 0);
    EXPECT_EQ(Obj(a)->state, 1);
    EXPECT_EQ(std::string(Obj(a)->fileName), name);
}

TEST_F(SoundThreadTest, FocusPausesAndResumesOncePerEdge)
{
    // ROOT and a playing sound; every line is one pass with the settings
    // given, and says whether the tree is paused after it and how many
    // suspensions and resumptions the pass made.
    ObjectNode *root = Sound("ROOT");
    root->sortKey = kRootSoundSortKey;
    ObjectNode *a = Sound("S0/a");
    WriteFile("a.wav", KtRampWav(44100 * 10));
    PostLoad(root, " ");
    PostSoundRequest(root, kSoundPlay, 0, nullptr);
    PostLoad(a, "a.wav");
    PostSoundRequest(a, kSoundPlay, 0, nullptr);
    ASSERT_EQ(Pass(), 0);
    ASSERT_EQ(Obj(root)->state, 2);
    ASSERT_EQ(Obj(a)->state, 2);

    struct Step {
        uint8_t runWhileInactive, inactivePause, active;
        uint8_t pausedAll;
        int suspended, resumed;  // nodes that changed in this pass
    };
    const Step steps[] = {
        {0, 0, 1, 0, 0, 0},                      // active: nothing
        {0, 0, 0, 1, 2, 0},                      // focus lost: both suspended
        {0, 0, 0, 1, 0, 0},                      // still inactive: nothing more
        {0, 0, 1, 0, 0, 2},                      // focus back: both resumed
        {0, 1, 1, 1, 2, 0},                      // a pause interval, though active
        {0, 1, 0, 1, 0, 0},                      // the interval goes on, focus lost too
        {0, 0, 0, 1, 0, 0},                      // interval over, still inactive
        {0, 0, 1, 0, 0, 2}, {1, 0, 0, 0, 0, 0},  // running while inactive: focus loss changes nothing
        {1, 1, 0, 1, 2, 0},                      // but a pause interval pauses
        {1, 1, 1, 1, 0, 0}, {1, 0, 0, 0, 0, 2},
    };
    ObjectNode *nodes[] = {root, a};
    int line = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(line++);
        gRunWhileInactive = s.runWhileInactive;
        gInactivePause = s.inactivePause;
        window_.active = s.active;
        uint32_t before[2] = {Obj(root)->suspendTime, Obj(a)->suspendTime};
        ASSERT_EQ(Pass(), 0);
        EXPECT_EQ(gSoundPausedAll, s.pausedAll);
        int suspended = 0, resumed = 0;
        for (int i = 0; i < 2; i++) {
            uint32_t now = Obj(nodes[i])->suspendTime;
            suspended += before[i] == 0 && now != 0;
            resumed += before[i] != 0 && now == 0;
            EXPECT_EQ(now != 0, s.pausedAll != 0) << i;
            EXPECT_EQ(Obj(nodes[i])->stream.buffer != nullptr, s.pausedAll == 0) << i;
        }
        EXPECT_EQ(suspended, s.suspended);
        EXPECT_EQ(resumed, s.resumed);
        PlatClockAdvance(20);
    }
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST_F(SoundThreadTest, FocusLossRunsOnOverAPausedGroupAndADisabledSound)
{
    ObjectNode *g = Sound("S0/g", 1);
    ObjectNode *a = Sound("S0/g/a");
    ObjectNode *b = Sound("S0/b");
    WriteFile("a.wav", KtRampWav(44100 * 10));
    for (ObjectNode *n : {a, b}) {
        PostLoad(n, "a.wav");
        PostSoundRequest(n, kSoundPlay, 0, nullptr);
    }
    PostSoundRequest(g, kSoundPause, 1, nullptr);
    ASSERT_EQ(Pass(), 0);
    Obj(b)->enabled = 0;
    for (int active : {0, 1, 0, 1}) {
        window_.active = (uint8_t)active;
        for (int i = 0; i < 20; i++) {
            PlatClockAdvance(20);
            ASSERT_EQ(Pass(), 0) << active << " " << i;
        }
    }
    EXPECT_EQ(Obj(a)->state, 2);  // still in its (frozen) fade-in
    EXPECT_EQ(Obj(a)->stream.buffer, nullptr);
    EXPECT_NE(Obj(b)->stream.buffer, nullptr);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST(SoundErrorTexts, ChosenByTheCode)
{
    // No number for the chained Ogg; the internal-error text for any code
    // the table does not name.
    EXPECT_EQ(
        std::string(SoundErrorText(kErrSoundOggChained)),
        "\x95\xA1\x90\x94\x8B\xC8\x98"
        "A\x8C\x8BOGG\x82\xC9\x82\xCD\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81"
        "B");
    EXPECT_EQ(std::string(SoundErrorText(kErrSoundNoBuffer)), SoundErrorText(kErrSoundRefillNoBuffer));
    EXPECT_EQ(std::string(SoundErrorText(kErrSoundOggHole)), SoundErrorText(kErrSoundOggBadLink));
    EXPECT_NE(std::string(SoundErrorText(kErrSoundNoBuffer)), SoundErrorText(kErrSoundOggHole));
    EXPECT_EQ(std::string(SoundErrorText(-424242)), SoundErrorText(-7));
    EXPECT_NE(std::string(SoundErrorText(-7)).find("%d"), std::string::npos);
}

// The real thread on the virtual clock: a chained Ogg ends it with its box;
// a producer waiting for a request it will never run returns, the buffers
// are released and the state byte reaches 1.
TEST_F(SoundThreadTest, ThreadEndsAfterAnErrorAndNoProducerHangs)
{
    WriteFile("chained.ogg", KtWriteOggChained(2, 44100, 0.3));
    WriteFile("a.wav", KtRampWav(44100 * 5));
    ObjectNode *a = Sound("S0/a");
    ObjectNode *b = Sound("S0/b");
    ASSERT_EQ(StartSoundThread(), 0);
    int load = PostLoad(a, "a.wav");
    EXPECT_EQ(WaitForSoundRequest(load), 1);
    EXPECT_EQ(WaitForSoundRequest(PostSoundRequest(a, kSoundPlay, 0, nullptr)), 1);
    {
        EngineLockGuard lock;
        EXPECT_EQ(gSoundThreadState, 0);
        EXPECT_NE(Obj(a)->stream.buffer, nullptr);
    }
    PostLoad(b, "chained.ogg");
    int behind = PostSoundRequest(b, kSoundPlay, 0, nullptr);
    EXPECT_EQ(WaitForSoundRequest(behind), 0);  // never run, yet the wait ends
    JoinSoundThread();
    EXPECT_EQ(gSoundThreadState, 1);
    EXPECT_EQ(gQuitRequested, 1);
    EXPECT_EQ(gSoundRing.done[behind], 0);
    ASSERT_EQ(gCapturedErrors.boxes.size(), 1u);
    EXPECT_EQ(gCapturedErrors.boxes[0], SoundErrorText(kErrSoundOggChained));
    EXPECT_EQ(Obj(a)->stream.buffer, nullptr);  // released on the way out
    EXPECT_EQ(Obj(a)->stream.fileData, nullptr);
}

TEST_F(SoundThreadTest, SoundUsedAtOnceAfterTheStart)
{
    // The start does not wait for the thread to run: a load posted at once
    // is still run by the passes due within the frame thread's next sleep
    // of the virtual clock, and a wait for a request is not taken for a
    // thread that has ended. Again and again, whatever the thread has done
    // by the time the request comes.
    WriteFile("a.wav", KtRampWav(44100));
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        ObjectNode *a = Sound(("S0/a" + std::to_string(round)).c_str());
        gQuitRequested = 0;
        ASSERT_EQ(StartSoundThread(), 0);
        int load = PostLoad(a, "a.wav");
        PlatSleepMs(100);
        {
            EngineLockGuard lock;
            EXPECT_EQ(gSoundRing.done[load], 1);
        }
        EXPECT_EQ(WaitForSoundRequest(PostSoundRequest(a, kSoundPlay, 0, nullptr)), 1);
        gQuitRequested = 1;
        JoinSoundThread();
        EXPECT_EQ(gSoundThreadState, 1);
    }
}

TEST_F(SoundThreadTest, ThreadEndsAtTheQuitRequest)
{
    ObjectNode *a = Sound("S0/a");
    WriteFile("a.wav", KtRampWav(44100 * 5));
    ASSERT_EQ(StartSoundThread(), 0);
    EXPECT_EQ(WaitForSoundRequest(PostLoad(a, "a.wav")), 1);
    EXPECT_EQ(WaitForSoundRequest(PostSoundRequest(a, kSoundPlay, 0, nullptr)), 1);
    PlatSleepMs(500);
    gQuitRequested = 1;
    while (true) {
        {
            EngineLockGuard lock;
            if (gSoundThreadState != 0)
                break;
        }
        PlatSleepMs(1);
    }
    JoinSoundThread();
    EXPECT_EQ(gSoundThreadState, 1);
    EXPECT_TRUE(gCapturedErrors.boxes.empty());
    EXPECT_EQ(Obj(a)->state, 0);
    EXPECT_EQ(Obj(a)->stream.buffer, nullptr);
}

}  // namespace sound_thread_test
