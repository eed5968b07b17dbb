// A screen saver's preview on a real X server: the program, given a window
// of another program with "-window-id", draws its picture 1:1 at the
// window's top-left corner, black around, and ends when that window goes.
#include <gtest/gtest.h>
#include <time.h>

// After the test framework: Xlib's macros (None, Bool) would rename its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_engine.h"

namespace screensaver_preview_test {

const char kToolAppend[] = KOTAVE_BUILD_DIR "/tools/ktappend/ktappend";

void Put32(std::vector<uint8_t> *b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

uint8_t Channel(int x, int y, int c)
{
    return (uint8_t)(c == 0 ? x * 2 + 1 : c == 1 ? y * 4 + 2 : (x + y) | 0x80);
}

// 24-bit rows, bottom-up, each padded to 4 bytes; `spoil` breaks it.
std::vector<uint8_t> Bmp(int w, int h, const char *spoil)
{
    int row = (w * 3 + 3) & ~3;
    std::vector<uint8_t> b(54 + (size_t)row * h);
    b[0] = 'B';
    b[1] = 'M';
    Put32(&b, 10, 54);
    Put32(&b, 14, 40);
    Put32(&b, 18, (uint32_t)w);
    Put32(&b, 22, (uint32_t)h);
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                b[54 + (size_t)(h - 1 - y) * row + x * 3 + c] = Channel(x, y, c);
    std::string s = spoil;
    if (s == "8 bits")
        b[28] = 8;
    else if (s == "negative height")
        Put32(&b, 22, (uint32_t)-h);
    else if (s == "rows past the data")
        b.resize(b.size() - (size_t)row * 2);
    return b;
}

void Nap(void)
{
    struct timespec ts = {0, 5000000};
    nanosleep(&ts, nullptr);
}

struct ScreensaverPreviewWindow : ::testing::Test {
    Display *display = nullptr;
    void SetUp() override
    {
        const char *name = getenv("DISPLAY");
        if (!name || !name[0])
            GTEST_SKIP() << "no X server: DISPLAY is not set";
        display = XOpenDisplay(name);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override
    {
        if (display)
            XCloseDisplay(display);
    }
    // Counts the pixels of the window that differ from what the preview
    // should show: the picture (or nothing) at the top-left, black around.
    int Wrong(Window w, int width, int height, bool picture)
    {
        XImage *image = XGetImage(display, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
        if (!image)
            return -1;
        int wrong = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                unsigned long p = XGetPixel(image, x, y);
                uint8_t got[3] = {(uint8_t)(p & 0xFF), (uint8_t)((p >> 8) & 0xFF),
                                  (uint8_t)((p >> 16) & 0xFF)};
                for (int c = 0; c < 3; c++)
                    wrong += got[c] != (picture && x < 100 && y < 50 ? Channel(x, y, c) : 0);
            }
        XDestroyImage(image);
        return wrong;
    }
};

TEST_F(ScreensaverPreviewWindow, ThePictureIsDrawnUnshearedAndTheRunEndsWithItsWindow)
{
    for (const char *spoil : {"", "8 bits", "negative height", "rows past the data"}) {
        SCOPED_TRACE(spoil);
        GameFolder game;
        ASSERT_EQ(MakeGameFolder(&game), 0);
        std::string picture = game.dir + "/saver.bmp", saver = game.dir + "/saver";
        std::vector<uint8_t> bmp = Bmp(100, 50, spoil);
        std::ofstream(picture, std::ios::binary).write((const char *)bmp.data(), (std::streamsize)bmp.size());
        ASSERT_EQ(RunTool({kToolAppend, game.program, saver, "--picture", picture}), 0);

        // Another program's window, white, so a preview that draws nothing shows.
        Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 160, 90, 0, 0,
                                            WhitePixel(display, DefaultScreen(display)));
        XMapWindow(display, parent);
        XSync(display, False);
        RunOptions o;
        o.program = saver;
        o.args = {"-window-id", std::to_string(parent)};
        o.env = {{"KOTAVE_PLATFORM", "sdl"}, {"DISPLAY", getenv("DISPLAY")}};
        int pid = 0;
        ASSERT_EQ(StartEngineProcess(game, o, &pid), 0);
        bool good = false;
        for (int i = 0; i < 4000 && !good; i++) {
            good = Wrong(parent, 160, 90, spoil[0] == 0) == 0;
            if (!good)
                Nap();
        }
        EXPECT_TRUE(good) << Wrong(parent, 160, 90, spoil[0] == 0) << " pixels differ";
        XDestroyWindow(display, parent);
        XSync(display, False);
        EngineRun run;
        ASSERT_EQ(WaitEngineProcess(game, pid, 20000, &run), 0);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        EXPECT_EQ(run.report["windows"].size(), 0u) << run.reportText;
    }
}

}  // namespace screensaver_preview_test
