// The sound commands, run as assembled scripts: the requests each argument
// posts (read from the ring while no thread takes them), the errors, the
// properties sound_info reads, and release on the real sound thread.
#include "sound_thread_fixture.h"
#include "tests/unit/script/script_fixture.h"

#include "media/sound/sound_commands.h"
#include "script/machine/arg_decoder.h"
#include "tools/ktasm/asm_text.h"

namespace sound_commands_test {

struct Posted {
    int code;
    int32_t argument;
    bool operator==(const Posted &o) const { return code == o.code && argument == o.argument; }
};
std::ostream &operator<<(std::ostream &os, const Posted &p)
{
    return os << "{" << p.code << "," << p.argument << "}";
}

class SoundCommandsTest : public SoundThreadTest {
protected:
    void SetUp() override
    {
        SoundThreadTest::SetUp();
        scripts_.Begin();
        savedContext_ = gSoundContext;
        std::snprintf(context_, sizeof context_, "S0");
        gSoundContext = context_;
        savedOrder_ = gExtensionOrder;
        gExtensionOrder.sound[0] = 1;  // ".ogg", then ".wav"
        gExtensionOrder.sound[1] = 2;
    }

    void TearDown() override
    {
        scripts_.End();
        gSoundContext = savedContext_;
        gExtensionOrder = savedOrder_;
        SoundThreadTest::TearDown();
        FreeReleasedSoundNodes();
    }

    // Assembles the lines as the script of "SYSTEM" and runs them; the
    // number of instructions run, or -1.
    int Run(const std::string &lines) { return scripts_.Run(lines, RegisterSoundCommands); }

    // The requests waiting in the ring, in order; the ring is emptied.
    static std::vector<Posted> TakePosted()
    {
        std::vector<Posted> out;
        SoundRequestRing &r = gSoundRing;
        for (int i = r.readIndex; i != r.writeIndex; i = (i + 1) % kSoundRingSlots)
            out.push_back({r.codes[i], r.arguments[i]});
        r.readIndex = r.writeIndex;
        return out;
    }

    static ObjectNode *Find(const char *path, int mode = LookupObject)
    {
        return FindObjectByPath(gSoundRoot, path, mode);
    }
    static int64_t R() { return GetIntVarElement(1000, 0); }

    CommandScripts scripts_;
    char *savedContext_ = nullptr;
    char context_[kContextPathSize] = {};
    ExtensionOrder savedOrder_ = {};
};

TEST_F(SoundCommandsTest, ArgumentsPostTheirRequestsInOrder)
{
    WriteFile("a.wav", KtRampWav(44100));
    WriteFile("b.ogg", KtWriteOggTone(2, 44100, 0.5, 440.0));
    struct Case {
        const char *line;
        std::vector<Posted> posted;
    };
    const Case cases[] = {
        // A new sound: no Stop before the Load; the volume with the play flag
        // is the target of the fade the Play starts.
        {"sound_load name=\"a\", file=\"a\", volume=200, play=1, fade=500",
         {{kSoundLoad, 0}, {kSoundFadeVolume, 200}, {kSoundPlay, 500}}},
        // The same sound again, now loaded: Stop first.
        {"sound_load name=\"a\", file=\"b\", volume=200, play=1, fade=500",
         {{kSoundStop, 0}, {kSoundLoad, 0}, {kSoundFadeVolume, 200}, {kSoundPlay, 500}}},
        {"sound_load name=\"a\", volume=90", {{kSoundSetVolume, 90}}},
        {"sound_load name=\"a\", play=0, fade=1000", {{kSoundFadeOutStop, 1000}}},
        {"sound_load name=\"a\", play=1", {{kSoundPlay, 0}}},
        {"sound_load name=\"a\", pause=1", {{kSoundPause, 1}}},
        {"sound_load name=\"a\", pause=7", {{kSoundPause, 0}}},
        // Every argument, given in another order, posts in the fixed one.
        {"sound_load name=\"a\", pause=0, play=1, fade=20, volume=30, touch=1, frequency=300, pan=10, "
         "loop_count=2, end=900, loop_start=100, start=50, enabled=1",
         {{kSoundSetVolume, 256},
          {kSoundSetStart, 50},
          {kSoundSetLoopStart, 100},
          {kSoundSetEnd, 900},
          {kSoundSetLoopCount, 2},
          {kSoundSetPan, 10},
          {kSoundSetFrequency, 300},
          {kSoundNoOp, 0},
          {kSoundFadeVolume, 30},
          {kSoundPlay, 20},
          {kSoundPause, 0}}},
        // A plain name that does not exist, without a file: nothing.
        {"sound_load name=\"none\", volume=5", {}},
        // A missing file: the command ends, nothing loaded, no error.
        {"sound_load name=\"c\", file=\"missing\", play=1", {}},
        // A group is made without a file; its settings post as a sound's.
        {"sound_load name=\"g/\", volume=100", {{kSoundSetVolume, 100}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Run(std::string(c.line) + "\n"), 1);
        EXPECT_EQ(TakePosted(), c.posted);
        EXPECT_TRUE(gCapturedErrors.codes.empty());
        // The Load behind the Stop: loaded, as the thread would leave it.
        if (ObjectNode *a = Find("S0/a"))
            Obj(a)->state = 1;
    }
    ObjectNode *a = Find("S0/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Obj(a)->format, 1);  // b.ogg
    EXPECT_EQ(Obj(a)->loopCount, 2);
    EXPECT_NE(Find("S0/c"), nullptr);
    EXPECT_EQ(Obj(Find("S0/c"))->format, 0);
    EXPECT_NE(Find("S0/g", LookupGroup), nullptr);
    EXPECT_EQ(Find("S0/none"), nullptr);
}

TEST_F(SoundCommandsTest, BadArgumentsEndTheScriptWithTheirErrors)
{
    WriteFile("a.wav", KtRampWav(4410));
    // A file in memory named as a sound but holding a picture.
    static char picName[] = "pic.wav";
    static uint8_t picBytes[] = {'B', 'M', 0, 0};
    gMemoryFileGroups[0].slots[0] = MemoryFileSlot{picName, sizeof picBytes, picBytes, FileTypeCode::Bmp};
    gMemoryFileGroups[0].count = 1;
    struct Case {
        const char *line;
        int code;
    };
    const Case cases[] = {
        {"sound_load name=\"g/\", file=\"a\"", 101292},
        {"sound_load name=\"p\", file=\"pic\"", 100030},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        gCapturedErrors = CapturedErrors{};
        gQuitRequested = 0;
        // The second line is never reached.
        ASSERT_EQ(Run(std::string(c.line) + "\nr = 5\n"), 1);
        EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{c.code});
        EXPECT_EQ(gQuitRequested, 1);
        EXPECT_TRUE(TakePosted().empty());
    }
    EXPECT_EQ(Find("S0/g", LookupGroup), nullptr);
    gMemoryFileGroups[0].count = 0;
}

TEST_F(SoundCommandsTest, SoundOffPostsNothing)
{
    WriteFile("a.wav", KtRampWav(4410));
    gSoundMode = 0;
    ASSERT_EQ(Run("sound_load name=\"a\", file=\"a\", play=1, volume=3\n"
                  "sound_load name=\"g/\", file=\"a\"\n"
                  "sound_release name=\"a\"\n"
                  "r = 1\n"),
              4);
    EXPECT_TRUE(TakePosted().empty());
    EXPECT_EQ(Find("S0/a"), nullptr);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    EXPECT_EQ(R(), 1);
}

TEST_F(SoundCommandsTest, InfoReadsOneProperty)
{
    ObjectNode *a = Sound("S0/a");
    SoundObject *o = Obj(a);
    o->format = 2;
    o->state = 3;
    o->volume = 77;
    o->pan = 300;
    o->startMs = 12;
    o->lengthMs = 3456;
    o->playedBytes = 44100 * 4 * 2;  // two seconds
    o->stream.bytesPerSecond = 44100 * 4;
    o->stream.format.channels = 2;
    o->decoderKind = 2;
    std::snprintf(o->fileName, sizeof o->fileName, "a.wav");
    struct Case {
        const char *args;
        int64_t want;
    };
    const Case cases[] = {
        {"playing=1", 1},
        {"volume=1, level_left=1", 77},  // the first of ids 1..7 ends the command
        {"pan=1, volume=1", 77},         // by id, not by the order written
        {"loaded=1, volume=1", 1},
        {"start=1", 12},
        {"length=1, start=1", 3456},  // else the last id given stands
        {"position=1", 2000},
        {"channels=1", 2},
        {"decoder=1", 2},
        {"level_left=1", -1},  // no buffer
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(Run(std::string("r = -9\nsound_info name=\"a\", ") + c.args + ", result=r\n"), 2);
        EXPECT_EQ(R(), c.want);
    }
    ASSERT_EQ(Run("sound_info name=\"a\", file=1, result=s\n"), 1);
    EXPECT_STREQ(GetStringVarElement(1001, 0), "a.wav");
    // A missing sound: 0, 0.0 or "".
    ASSERT_EQ(
        Run("r = 4\ns = \"x\"\nd = 2.5\nsound_info name=\"none\", volume=1, result=r\n"
            "sound_info name=\"none\", file=1, result=s\nsound_info name=\"none\", volume=1, result=d\n"),
        6);
    EXPECT_EQ(R(), 0);
    EXPECT_STREQ(GetStringVarElement(1001, 0), "");
    EXPECT_EQ(GetDoubleVarElement(1002, 0), 0.0);
    // A number into a text variable is the assignment type error.
    ASSERT_EQ(Run("sound_info name=\"a\", position=1, result=s\nr = 1\n"), 1);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{101140});
}

TEST_F(SoundCommandsTest, LevelsReadTheSamplesUnderTheCursor)
{
    // Stereo 16-bit, left 1000 and right -2000; mono 8-bit at 0x20 (-96).
    // A 16-bit -32768 reads -32768.
    struct Case {
        uint16_t channels, bits;
        std::vector<uint8_t> frame;
        int64_t left, right;
    };
    const Case cases[] = {
        {2, 16, {0xE8, 0x03, 0x30, 0xF8}, 1000, 2000},
        {1, 8, {0x20}, 96, 96},
        {2, 16, {0x00, 0x80, 0x01, 0x00}, -32768, 1},
    };
    int i = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(i);
        std::string name = "lv" + std::to_string(i++);
        KtWavDesc d;
        d.channels = c.channels;
        d.bits = c.bits;
        for (int k = 0; k < 44100; k++)
            d.data.insert(d.data.end(), c.frame.begin(), c.frame.end());
        WriteFile(name + ".wav", KtWriteWav(d));
        ASSERT_EQ(Run("sound_load name=\"" + name + "\", file=\"" + name + "\"\n"), 1);
        ASSERT_EQ(Pass(), 0);
        ASSERT_EQ(Run("sound_load name=\"" + name + "\", play=1\n"), 1);
        ASSERT_EQ(Pass(), 0);
        PlatClockAdvance(100);
        ASSERT_EQ(Pass(), 0);
        ASSERT_EQ(Run("sound_info name=\"" + name + "\", level_left=1, result=r\n"), 1);
        EXPECT_EQ(R(), c.left);
        ASSERT_EQ(Run("sound_info name=\"" + name + "\", level_right=1, result=r\n"), 1);
        EXPECT_EQ(R(), c.right);
    }
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST_F(SoundCommandsTest, LoadAndReleaseWaitForTheSoundThread)
{
    WriteFile("a.wav", KtRampWav(44100 * 5));
    ASSERT_EQ(StartSoundThread(), 0);
    // The Load and the Play are waited for: the sound plays when the
    // command returns.
    ASSERT_EQ(Run("sound_load name=\"g/\"\nsound_load name=\"g/a\", file=\"a\", play=1\n"), 2);
    ObjectNode *a = Find("S0/g/a");
    ASSERT_NE(a, nullptr);
    {
        EngineLockGuard lock;
        EXPECT_EQ(Obj(a)->state, 2);
        EXPECT_NE(Obj(a)->stream.buffer, nullptr);
    }
    ASSERT_EQ(Run("sound_load name=\"b\", file=\"a\", play=1\n"), 1);
    ObjectNode *b = Find("S0/b");
    // Release of a group stops and unlinks everything below it; it returns
    // once the sound thread has stopped them.
    ASSERT_EQ(Run("sound_release name=\"g/\"\n"), 1);
    {
        EngineLockGuard lock;
        EXPECT_EQ(Obj(a)->state, 0);
        EXPECT_EQ(Obj(a)->stream.buffer, nullptr);
        EXPECT_EQ(Find("S0/g", LookupGroup), nullptr);
        EXPECT_GE(Obj(b)->state, 2);  // still playing
    }
    ASSERT_EQ(Run("sound_release name=\"b\"\nsound_release name=\"b\"\n"), 2);
    {
        EngineLockGuard lock;
        EXPECT_EQ(Obj(b)->state, 0);
        EXPECT_EQ(Find("S0/b"), nullptr);
    }
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    EXPECT_TRUE(gCapturedErrors.boxes.empty());
}

}  // namespace sound_commands_test
