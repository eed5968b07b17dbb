// Window movies: the commands' rectangles, volumes and sniffing, and real
// movies written by the movie writer played through the FFmpeg library into
// window 0's overlay and the headless mixer, on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/display_state.h"
#include "core/engine_lock.h"
#include "core/engine_options.h"
#include "core/error_codes.h"
#include "core/frame_state.h"
#include "core/window_records.h"
#include "media/movie/movie_player.h"
#include "media/movie/window_movie.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/overlay.h"
#include "platform/sync.h"
#include "tests/support/decoded_args.h"
#include "tests/support/error_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_variables.h"
#include "tools/ktmov/movie_writer.h"

namespace window_movie_test {

// Each test gets a virtual clock, a headless window 0 of 1280x960 with mixer capture on, a 640x480
// game window record, fresh movie state and test variables; TearDown puts the shared globals back
// so that one test's movie, clock or options do not reach the next.
class WindowMovieTest : public ::testing::Test {
protected:
    WorkFolder dir_;
    // Installed as gWindows[0]; its width and height are the game size the rectangle tests vary.
    WindowRecord rec_ = {};

    void SetUp() override
    {
        CaptureErrors();
        if (!gEngineLock)
            gEngineLock = PlatLockCreate();
        // Virtual mode is set before any movie can read the clock, starting at 1000000.
        PlatClockSetVirtual(1);
        PlatClockSetVirtualNow(1000000);
        PlatHeadlessReset();
        // Capture is turned on before the audio device opens, so mixer output can be taken by
        // PlatHeadlessAudioTakeCapture.
        PlatHeadlessAudioCapture(1);
        ASSERT_EQ(PlatAudioOpen(), 0);
        PlatWindowDesc d{0, "w", 1280, 960, 0, 0, 0};
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        rec_.width = 640;
        rec_.height = 480;
        rec_.hwnd = 1;
        gWindows[0] = &rec_;
        gBackBufferSize = {1280, 960};
        gClientSize = {1280, 960};
        gClientOffset = {0, 0};
        // Mode 1 and the DirectShow path are the defaults; the tests that need MCI or scale mode 2
        // set them themselves.
        gScaleMode = 1;
        gMovieUseDirectShow = 1;
        gQuitRequested = 0;
        // gWindowMovie keeps its path, volume and rectangle between commands, so it is cleared
        // before every test.
        ResetWindowMovieState();
        DeclareTestVariables({VAR_INT, VAR_TEXT});
    }
    void TearDown() override
    {
        // The movie is released first, while audio and window 0's record are still in place.
        ReleaseWindowMovie();
        PlatAudioClose();
        gWindows[0] = nullptr;
        // Restored because some tests switch to MCI.
        gMovieUseDirectShow = 1;
        PlatHeadlessReset();
        PlatClockSetVirtual(0);
        FreeVariables();
        gQuitRequested = 0;
        ResetErrorState();
    }

    static void WriteFile(const char *name, const std::string &bytes)
    {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static void WriteMovie(const char *name, KtMovieKind kind, int frames, int toneHz = 440)
    {
        KtMovieDesc d;
        d.kind = kind;
        d.frames = frames;
        d.toneHz = toneHz;
        std::string why;
        ASSERT_EQ(KtWriteMovie(name, d, &why), 0) << why;
    }
    // Variable 1000 is preset to -7 so that a query which writes nothing is visible; the argument
    // id is set to 1 (or to the text), and slot 7 refers to variable 1000 element 0, where
    // MovieQueryFromArgs stores its answer.
    static int64_t Query(int id, const char *text = nullptr)
    {
        gVariables[1000]->intElements[0] = -7;
        if (text)
            ArgsBuilder().Text(id, text).Ref(7, 1000, 0);
        else
            ArgsBuilder().Int(id, 1).Ref(7, 1000, 0);
        EXPECT_EQ(MovieQueryFromArgs(), 0);
        return gVariables[1000]->intElements[0];
    }
    // The frame thread's time moves on, the movie thread following it.
    static void Run(uint32_t ms)
    {
        // Time moves 10 ms a step, so a call rounds up to whole steps: Run(810) is 81 sleeps and
        // Run(5) is one sleep of 10 ms.
        for (uint32_t t = 0; t < ms; t += 10)
            PlatSleepMs(10);
    }
    // The colour shown at a point of window 0 once it is presented again.
    static uint32_t ShownAt(int x, int y)
    {
        // The window is presented again first so that the presented buffer holds the current
        // overlay; bytes are B, G, R, so {0x10, 0x20, 0x30} comes back as 0x302010.
        EXPECT_EQ(PlatOverlayPresent(0, 1), 0);
        HeadlessWindow w;
        EXPECT_EQ(PlatHeadlessGetWindow(0, &w), 0);
        const uint8_t *p = &w.presented[((size_t)y * w.presentedW + x) * 4];
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    static std::vector<PlatMessage> Messages()
    {
        std::vector<PlatMessage> out;
        PlatMessage m;
        // Drains the whole queue; the tests call this once before running to throw away earlier
        // messages.
        while (PlatPeekMessage(&m, 1))
            out.push_back(m);
        return out;
    }
};

// The picture is scaled by back buffer over game size and then offset: case two gives 10*2+30 =
// 50, 10*2+7 = 27 and 320*2 = 640. With equal sizes nothing changes, and with no game size only
// the offset is added.
TEST_F(WindowMovieTest, DirectShowRectangleFollowsThePicture)
{
    struct Case {
        int32_t gameW, gameH, picW, picH, offX, offY;
        MovieRect want;
    } cases[] = {
        {640, 480, 1280, 960, 0, 0, {20, 20, 640, 480}},
        {640, 480, 1280, 960, 30, 7, {50, 27, 640, 480}},
        {640, 480, 640, 480, 0, 0, {10, 10, 320, 240}},
        {0, 0, 1280, 960, 5, 6, {15, 16, 320, 240}},  // no game size: the plain values
    };
    for (const Case &c : cases) {
        rec_.width = c.gameW;
        rec_.height = c.gameH;
        gBackBufferSize = {c.picW, c.picH};
        gClientOffset = {c.offX, c.offY};
        gWindowMovie.x = gWindowMovie.y = 10;
        gWindowMovie.width = 320;
        gWindowMovie.height = 240;
        MovieRect r = DirectShowMovieRect();
        EXPECT_EQ(r.x, c.want.x) << c.gameW << " " << c.offX;
        EXPECT_EQ(r.y, c.want.y) << c.gameW << " " << c.offY;
        EXPECT_EQ(r.w, c.want.w) << c.gameW;
        EXPECT_EQ(r.h, c.want.h) << c.gameW;
    }
}

// In mode 2 the rectangle's size scales with the fitted game while its 10,10 position is added to
// the box margin unscaled; other modes scale by the back buffer and add the client offset (3,4).
TEST_F(WindowMovieTest, MciRectangleFitsTheGameInScaleModeTwo)
{
    struct Case {
        const char *what;
        uint8_t mode;
        int32_t gameW, gameH, clientW, clientH;
        MovieRect want;
    } cases[] = {
        // 640x480 into 1000x500: 666x500 pillar-boxed at 167.
        {"pillar box", 2, 640, 480, 1000, 500, {167 + 10, 0 + 10, 320 * 666 / 640, 240 * 500 / 480}},
        // into 800x900: 800x600 letter-boxed at 150.
        {"letter box", 2, 640, 480, 800, 900, {0 + 10, 150 + 10, 400, 300}},
        {"other modes: picture and offset",
         1,
         640,
         480,
         1000,
         500,
         {3 + 10, 4 + 10, 320 * 1280 / 640, 240 * 960 / 480}},
        {"no game size", 2, 0, 0, 800, 900, {10, (900 - 800) / 2 + 10, 320, 240}},
    };
    for (const Case &c : cases) {
        gScaleMode = c.mode;
        rec_.width = c.gameW;
        rec_.height = c.gameH;
        gClientSize = {c.clientW, c.clientH};
        gBackBufferSize = {1280, 960};
        gClientOffset = {3, 4};
        gWindowMovie.x = gWindowMovie.y = 10;
        gWindowMovie.width = 320;
        gWindowMovie.height = 240;
        MovieRect r = MciMovieRect();
        EXPECT_EQ(r.x, c.want.x) << c.what;
        EXPECT_EQ(r.y, c.want.y) << c.what;
        EXPECT_EQ(r.w, c.want.w) << c.what;
        EXPECT_EQ(r.h, c.want.h) << c.what;
    }
}

// DirectShow falls 1204 for each halving (64 is -2408, 1 is eight halvings, -9632), 0 is -10000
// and 256 or more is 0. MCI is volume*1000/256 truncated and not capped: 1 gives 3, 300 gives
// 1171.
TEST_F(WindowMovieTest, VolumeCurves)
{
    struct Case {
        int32_t volume, mB, mci;
    } cases[] = {{128, -1204, 500}, {0, -10000, 0}, {256, 0, 1000},
                 {64, -2408, 250},  {1, -9632, 3},  {300, 0, 1171}};
    for (const Case &c : cases) {
        EXPECT_EQ(DirectShowVolumeOf(c.volume), c.mB) << c.volume;
        EXPECT_EQ(MciVolumeOf(c.volume), c.mci) << c.volume;
    }
}

// Query 6 answers 2 for an MPEG-2 header, 1 for MPEG-1, 255 for anything else or a header too
// short to read, and 0 when the file is missing.
TEST_F(WindowMovieTest, QuerySniffsMpegHeaders)
{
    WriteFile("mpeg2.mpg", KtMpegHeader(0x44));
    WriteFile("mpeg1.mpg", KtMpegHeader(0x21));
    WriteFile("other.mpg", KtMpegHeader(0x00));
    WriteFile("short.mpg", KtMpegHeader(0x44).substr(0, 4));
    WriteFile("Upper.MPG", KtMpegHeader(0x21));
    struct Case {
        const char *name;
        int64_t want;
    } cases[] = {{"mpeg2.mpg", 2},   {"mpeg1.mpg", 1}, {"other.mpg", 255},
                 {"short.mpg", 255}, {"UPPER.mpg", 1}, {"missing.mpg", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(Query(6, c.name), c.want) << c.name;
}

TEST_F(WindowMovieTest, PlayShowsTheMovieInItsRectangleWithItsSound)
{
    WriteMovie("clip.mpg", KT_MOVIE_MPEG1, 50);
    gClientOffset = {8, 4};
    // Argument 0 is the path, 1 the play flag, 2 and 3 the position and 4 and 5 the size; the path
    // given in capitals is stored as clip.mpg.
    ArgsBuilder().Text(0, "CLIP.mpg").Int(1, 1).Int(2, 10).Int(3, 10).Int(4, 320).Int(5, 240);
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    EXPECT_EQ(Query(0), 1);
    EXPECT_EQ(std::string(gWindowMovie.path), "clip.mpg");
    MoviePlayerStats s;
    MoviePlayerGetStats(&s);
    int window = -1;
    PlatRect r{};
    ASSERT_EQ(PlatOverlayGetRect(s.overlay, &window, &r), 0);
    EXPECT_EQ(window, 0);
    // The overlay gets the DirectShow rectangle: 10*2+8 = 28, 10*2+4 = 24, and 320x240 doubled by
    // the 1280/640 ratio.
    EXPECT_EQ(r.x, 28);
    EXPECT_EQ(r.y, 24);
    EXPECT_EQ(r.w, 640);
    EXPECT_EQ(r.h, 480);
    EXPECT_EQ(WindowMoviePlaying(), 1);

    // The picture due at the clock is the one shown: frame 20 at 800 ms.
    Run(810);
    // The point sampled is the middle of the overlay.
    int frame = KtMovieFrameOfColour(ShownAt(28 + 320, 24 + 240));
    EXPECT_GE(frame, 17);  // the play cursor trails the clock by a mix chunk or two
    EXPECT_LE(frame, 21);
    EXPECT_EQ(ShownAt(10, 10), 0u);  // outside the rectangle the surface stays

    // The tone is heard at the movie's volume (256: full).
    std::vector<int16_t> out;
    PlatHeadlessAudioTakeCapture(&out);
    double peak = 0;
    // Only the second half is measured, so the quiet start of the mix does not lower the peak.
    for (size_t i = out.size() / 2; i < out.size(); i++)
        peak = std::max(peak, std::fabs((double)out[i]));
    EXPECT_NEAR(peak / 32767, 0.5, 0.1);
}

// The movie writer's MPEG-1 files keep their sound most of a second behind
// their pictures (the muxer's default buffer): the player has to read on to
// the sound rather than feed the mixer silence until the pictures catch up.
// The tone is heard at the set volume in every stretch of the capture from
// the start, for a second movie of the run as much as for the first.
TEST_F(WindowMovieTest, VolumeLowersTheToneFromTheStartOfEveryMovie)
{
    WriteMovie("clip.mpg", KT_MOVIE_MPEG1, 50);
    for (int run = 0; run < 2; run++) {
        std::vector<int16_t> out;
        // Throws away what the mixer captured before this movie, so only this movie's sound is
        // measured.
        PlatHeadlessAudioTakeCapture(&out);  // what came before this movie
        // Argument 6 is the volume; 128 gives -1204 mB (see VolumeCurves).
        ArgsBuilder().Text(0, "clip.mpg").Int(6, 128).Int(1, 1);
        ASSERT_EQ(MoviePlayFromArgs(), 0);
        Run(600);
        PlatHeadlessAudioTakeCapture(&out);
        const size_t stretch = PLAT_AUDIO_RATE / 20 * 2;  // 50 ms of stereo samples
        // Twelve stretches of 50 ms make the 600 ms just run.
        ASSERT_GE(out.size(), stretch * 12);
        for (size_t at = 0; at + stretch <= out.size(); at += stretch) {
            double peak = 0;
            for (size_t i = at; i < at + stretch; i++)
                peak = std::max(peak, std::fabs((double)out[i]));
            // -12.04 dB: a quarter of the level.
            EXPECT_NEAR(peak / 32767, 0.5 * 0.25, 0.03)
                << "movie " << run << ", from " << at / stretch * 50 << " ms";
        }
        EXPECT_EQ(Query(5), 128);
        ArgsBuilder();
        ASSERT_EQ(MovieStopFromArgs(), 0);
    }
}

TEST_F(WindowMovieTest, EndMessageClearsPlayingInBothWays)
{
    struct Case {
        uint8_t directShow;
        uint32_t message;
        uint64_t wParam;
    } cases[] = {{1, kMovieGraphMessage, 0}, {0, PLAT_MSG_MCINOTIFY, kMciNotifySuccessful}};
    for (const Case &c : cases) {
        gMovieUseDirectShow = c.directShow;
        WriteMovie("short.avi", KT_MOVIE_AVI, 10);
        ArgsBuilder().Text(0, "short.avi").Int(1, 1);
        ASSERT_EQ(MoviePlayFromArgs(), 0);
        EXPECT_EQ(WindowMoviePlaying(), 1);
        // Empties the queue, so the one message counted below is the movie's end.
        Messages();
        Run(1000);
        std::vector<PlatMessage> got = Messages();
        ASSERT_EQ(got.size(), 1u) << (int)c.directShow;
        EXPECT_EQ(got[0].window, 0);
        EXPECT_EQ(got[0].message, c.message);
        EXPECT_EQ(got[0].wParam, c.wParam);
        // The test delivers the end message to its handler itself, as the window procedure would.
        if (c.directShow)
            OnMovieGraphEvent();
        else
            OnMciNotify(got[0].wParam);
        EXPECT_EQ(gWindowMovie.playing, 0);
        // The MCI device stays open until the stop: the windows stay undrawn.
        EXPECT_EQ(WindowMoviePlaying(), c.directShow ? 0 : 1);
        ArgsBuilder();
        ASSERT_EQ(MovieStopFromArgs(), 0);
        EXPECT_EQ(WindowMoviePlaying(), 0);
        // After the stop no overlay is left alive in either mode.
        EXPECT_EQ(PlatOverlayLiveCount(), 0);
    }
}

TEST_F(WindowMovieTest, PlayFlagWithoutFilePlaysTheRememberedPathAndStopForgetsIt)
{
    WriteMovie("clip.wmv", KT_MOVIE_WMV, 10);
    // Without the play flag the path and volume are only recorded.
    ArgsBuilder().Text(0, "clip.wmv").Int(6, 100);
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    EXPECT_EQ(Query(0), 0);  // recorded, not playing
    // The play flag alone plays the recorded path.
    ArgsBuilder().Int(1, 1);
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    EXPECT_EQ(Query(0), 1);
    EXPECT_EQ(MoviePlayerActive(), 1);
    ArgsBuilder().Int(1, 0);
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    EXPECT_EQ(Query(0), 0);
    ArgsBuilder();
    ASSERT_EQ(MovieStopFromArgs(), 0);
    // The stop brings the volume back to 256 and clears the path.
    EXPECT_EQ(Query(5), 256);
    EXPECT_EQ(gWindowMovie.path[0], 0);
    // Nothing to play now: the empty path's error, not fatal.
    ArgsBuilder().Int(1, 1);
    EXPECT_EQ(MoviePlayFromArgs(), -1);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrMoviePathEmpty});
    EXPECT_EQ(gQuitRequested.load(), 0);
}

TEST_F(WindowMovieTest, FilesThatDoNotPlay)
{
    // Neither file holds a readable movie: one is 4000 identical bytes, the other only the first
    // 20 bytes of a real one.
    WriteFile("garbage.mpg", std::string(4000, '\x5A'));
    WriteMovie("whole.mpg", KT_MOVIE_MPEG1, 10);
    std::ifstream in("whole.mpg", std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WriteFile("cut.mpg", whole.substr(0, 20));

    for (const char *name : {"garbage.mpg", "cut.mpg"}) {
        // DirectShow: 101520, not fatal, and -1.
        gMovieUseDirectShow = 1;
        CaptureErrors();
        ArgsBuilder().Text(0, name).Int(1, 1);
        EXPECT_EQ(MoviePlayFromArgs(), -1) << name;
        EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{kErrMovieCannotPlay}) << name;
        EXPECT_EQ(gQuitRequested.load(), 0);
        EXPECT_EQ(Query(0), 0);
        // MCI: nothing said, and no movie counts as playing.
        gMovieUseDirectShow = 0;
        CaptureErrors();
        ArgsBuilder().Text(0, name).Int(1, 1);
        EXPECT_EQ(MoviePlayFromArgs(), 0) << name;
        EXPECT_TRUE(gCapturedErrors.codes.empty()) << name;
        EXPECT_EQ(Query(0), 0) << name;
        EXPECT_EQ(gWindowMovie.mciOpen, 0);
        EXPECT_EQ(WindowMoviePlaying(), 0);
    }
    // A missing file ends the command quietly and is not remembered.
    gMovieUseDirectShow = 1;
    CaptureErrors();
    // Records whole.mpg, so the test below can check that a missing file does not replace it.
    ArgsBuilder().Text(0, "whole.mpg");
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    ArgsBuilder().Text(0, "none.mpg").Int(1, 1);
    EXPECT_EQ(MoviePlayFromArgs(), 0);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    EXPECT_EQ(std::string(gWindowMovie.path), "whole.mpg");
    EXPECT_EQ(MoviePlayerActive(), 0);
}

TEST_F(WindowMovieTest, FileBreakingMidwayEndsTheMovie)
{
    WriteMovie("whole.mpg", KT_MOVIE_MPEG1, 50);
    std::ifstream in("whole.mpg", std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first half of a real movie followed by a quarter of its length in 0xFF bytes, so
    // playback starts but breaks midway.
    std::string broken = whole.substr(0, whole.size() / 2) + std::string(whole.size() / 4, '\xFF');
    WriteFile("broken.mpg", broken);
    ArgsBuilder().Text(0, "broken.mpg").Int(1, 1);
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    Messages();
    Run(2500);
    std::vector<PlatMessage> got = Messages();
    // The break ends the movie with a single graph message; handling it stops the movie from
    // counting as playing.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, kMovieGraphMessage);
    OnMovieGraphEvent();
    EXPECT_EQ(Query(0), 0);
}

TEST_F(WindowMovieTest, RectangleArgumentsTakeTheirOperators)
{
    WriteMovie("clip.mpg", KT_MOVIE_MPEG1, 5, 0);
    ArgsBuilder().Text(0, "clip.mpg").Int(2, 100).Int(3, 50);
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    // Starts from x 100, y 50 and the game's 640x480.
    EXPECT_EQ(Query(3), 640);  // a file without a size takes the game's
    EXPECT_EQ(Query(4), 480);
    // The third value picks the operator: x 100+20 = 120, width 640/2 = 320 and height 480*3 =
    // 1440, while y keeps 50.
    ArgsBuilder().Int(2, 20, 1).Int(4, 2, 4).Int(5, 3, 3);
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    EXPECT_EQ(Query(1), 120);
    EXPECT_EQ(Query(2), 50);
    EXPECT_EQ(Query(3), 320);
    EXPECT_EQ(Query(4), 1440);
    ArgsBuilder().Text(0, "clip.mpg");  // a new file resets what it is not given
    ASSERT_EQ(MoviePlayFromArgs(), 0);
    EXPECT_EQ(Query(1), 0);
    EXPECT_EQ(Query(3), 640);
}

}  // namespace window_movie_test
