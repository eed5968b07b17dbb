// Screensaver mode: the command lines a desktop starts a screen saver with,
// the preview of the picture a single-file game carries, and pictures the
// preview cannot show.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/process_entry.h"
#include "app/screensaver.h"
#include "core/process_state.h"
#include "platform/headless/headless.h"
#include "platform/process.h"
#include "platform/window.h"
#include "tests/support/temp_dir.h"

namespace screensaver_test {

// Writes v little-endian at byte `at`; the vector must already reach at + 1, and Put32 needs at +
// 3.
void Put16(std::vector<uint8_t> *b, size_t at, uint16_t v)
{
    (*b)[at] = (uint8_t)v;
    (*b)[at + 1] = (uint8_t)(v >> 8);
}

void Put32(std::vector<uint8_t> *b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

// The colour of picture pixel (x, y), top-down, as blue, green, red.
uint8_t Channel(int x, int y, int c)
{
    // Blue is x * 2 + 1 (always odd), green y * 4 + 2 (2 mod 4) and red has bit 0x80 set, so no
    // channel is ever 0 and each pixel differs by position; a drawn pixel can never pass as black,
    // and a shifted or flipped row shows.
    return (uint8_t)(c == 0 ? x * 2 + 1 : c == 1 ? y * 4 + 2 : (x + y) | 0x80);
}

// A BMP file of 24-bit rows, bottom-up, each padded to 4 bytes.
std::vector<uint8_t> Bmp(int w, int h)
{
    // Rows round up to a multiple of 4: 100 pixels give 300 bytes, 101 give 303, rounded to 304.
    int row = (w * 3 + 3) & ~3;
    // The 54 bytes hold a 14-byte file header and a 40-byte info header: total size at 2, pixel
    // offset at 10, info size at 14, width at 18, height at 22, planes at 26 and bit count at 28.
    std::vector<uint8_t> b(54 + (size_t)row * h);
    b[0] = 'B';
    b[1] = 'M';
    Put32(&b, 2, (uint32_t)b.size());
    Put32(&b, 10, 54);
    Put32(&b, 14, 40);
    Put32(&b, 18, (uint32_t)w);
    Put32(&b, 22, (uint32_t)h);
    Put16(&b, 26, 1);
    Put16(&b, 28, 24);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                b[54 + (size_t)(h - 1 - y) * row + x * 3 + c] = Channel(x, y, c);
    return b;
}

struct ScreensaverTest : ::testing::Test {
    PosixTempDir dir;
    // argv points into `words`, which the fixture keeps alive for the whole run; its four slots
    // fit every command line used here.
    char *argv[4] = {};
    std::vector<std::string> words;

    void SetUp() override
    {
        PlatHeadlessReset();
        ReleaseScreensaverPreview();
    }
    void TearDown() override
    {
        // The fake program's appended-data record is cleared so that no later test reads a file
        // that no longer exists.
        ReleaseMutexes();
        gAppendedData = AppendedDataInfo{};
        ReleaseScreensaverPreview();
        PlatHeadlessReset();
    }
    // A program file whose appended data holds the picture at O + 16.
    void Program(const std::vector<uint8_t> &picture, uint32_t pictureSize)
    {
        // 64 filler bytes stand for the program, followed by a 16-byte header with a fixed mark at
        // 0 and the picture size at 8, then the picture; with offset O = 64 the picture starts at
        // byte 80.
        std::vector<uint8_t> file(64, 'x');
        std::vector<uint8_t> header(16, 0);
        Put32(&header, 0, 0x5245544Bu);
        Put32(&header, 8, pictureSize);
        file.insert(file.end(), header.begin(), header.end());
        file.insert(file.end(), picture.begin(), picture.end());
        std::string path = dir.Sub("saver");
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(file.data(), 1, file.size(), f);
        fclose(f);
        // The program path points at this file, so the preview reads the picture from it.
        snprintf(gExePathNative, sizeof gExePathNative, "%s", path.c_str());
        gAppendedData = AppendedDataInfo{1, 64, file.size(), 0, pictureSize};
    }
    int Run(std::vector<std::string> w)
    {
        words = std::move(w);
        for (size_t i = 0; i < words.size(); i++)
            argv[i] = words[i].data();
        return RunScreensaverCommandLine((int)words.size(), argv);
    }
    // Runs "/p 1234" until the preview is drawn, then closes its parent.
    HeadlessPreview PreviewInParent(int w, int h)
    {
        // The preview blocks until its parent window goes, so it runs on a thread; the loop waits
        // for at least one draw, then the parent is destroyed and the run must end with -1 and the
        // preview marked ended.
        PlatHeadlessAddForeignWindow(1234, w, h);
        int rc = 0;
        std::thread run([&] { rc = Run({"x", "/p", "1234"}); });
        HeadlessPreview p;
        while (PlatHeadlessGetPreview(&p) != 0 || p.draws == 0)
            std::this_thread::yield();
        PlatHeadlessDestroyForeignWindow(1234);
        run.join();
        EXPECT_EQ(rc, -1);
        PlatHeadlessGetPreview(&p);
        EXPECT_TRUE(p.ended);
        return p;
    }
};

TEST_F(ScreensaverTest, CommandLinesAreAnsweredOrGoOnToTheGame)
{
    struct Case {
        std::vector<std::string> words;
        int rc;
        bool box;
    } cases[] = {
        {{"x"}, -1, true},
        {{"x", "-C:12"}, -1, true},
        {{"x", "/c"}, -1, true},
        {{"x", "/a", "5"}, -1, false},
        {{"x", "/p"}, 0, false},
        {{"x", "/s"}, 0, false},
        {{"x", "/S", "7"}, 0, false},
        {{"x", "p"}, 0, false},
        {{"x", "/p", "99"}, -1, false},
    };
    // From the table: no argument, "-C:12" and "/c" show the information box and return -1; "/a 5"
    // returns -1 without a box; "/p" without a window, "/s", "/S 7" and a bare "p" return 0 and go
    // on to the game; "/p 99" names no existing window and returns -1.
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &w : c.words)
            line += w + " ";
        PlatHeadlessReset();
        // The lock is taken before each run so the check below can show whether the run let it go.
        ASSERT_EQ(TakeInstanceMutex(1, "kotave-screensaver-test", 0), kLockTaken) << line;
        EXPECT_EQ(Run(c.words), c.rc) << line;
        ASSERT_EQ(PlatHeadlessBoxCount(), c.box ? 1 : 0) << line;
        if (c.box) {
            HeadlessBox box;
            PlatHeadlessGetBox(0, &box);
            EXPECT_EQ(box.caption, "情報");
            EXPECT_EQ(box.text, "スクリーンセーバー\n\nVersion 1.00");
        }
        // An answered command line lets every lock go; a game start keeps them.
        EXPECT_EQ(gInstanceMutexes[1] == nullptr, c.rc == -1) << line;
        HeadlessPreview p;
        // A non-zero result means no preview exists, which holds for every case here, including
        // "/p 99".
        EXPECT_NE(PlatHeadlessGetPreview(&p), 0) << line << "made a preview";
        ReleaseMutexes();
    }
}

TEST_F(ScreensaverTest, ThePreviewShowsThePictureUnshearedUntilItsParentGoes)
{
    // 100 x 50: rows of 300 bytes, no padding to hide a wrong row length.
    std::vector<uint8_t> bmp = Bmp(100, 50);
    Program(bmp, (uint32_t)bmp.size());
    for (const char *spelling : {"/p", "-P", "-window-id", "--window-id"}) {
        SCOPED_TRACE(spelling);
        // The 160 x 90 parent is larger than the picture, which is drawn unscaled at the top-left,
        // leaving the rest black.
        PlatHeadlessAddForeignWindow(1234, 160, 90);
        int rc = 0;
        std::thread run([&] { rc = Run({"x", spelling, "1234"}); });
        HeadlessPreview p;
        while (PlatHeadlessGetPreview(&p) != 0 || p.draws == 0)
            std::this_thread::yield();
        PlatHeadlessDestroyForeignWindow(1234);
        run.join();
        EXPECT_EQ(rc, -1);
        PlatHeadlessGetPreview(&p);
        EXPECT_EQ(p.parent, 1234u);
        ASSERT_EQ(p.width, 160);
        int wrong = 0;
        for (int y = 0; y < 90; y++)
            for (int x = 0; x < 160; x++)
                for (int c = 0; c < 3; c++) {
                    // The surface is top-down at 4 bytes a pixel and only the three colour bytes
                    // are compared; a wrong row length would shift every later row and raise
                    // `wrong`.
                    uint8_t want = x < 100 && y < 50 ? Channel(x, y, c) : 0;
                    wrong += p.surface[((size_t)y * 160 + x) * 4 + c] != want;
                }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(gInstanceMutexes[1], nullptr);
    }
}

// xscreensaver's full run: the game goes on with window 0 in the window
// xscreensaver names, and a run without that window ends with status 1.
TEST_F(ScreensaverTest, TheRootSwitchLendsWindowZeroOrEnds)
{
    struct Case {
        const char *word;
        const char *window;  // $XSCREENSAVER_WINDOW, null: not set
        int rc;
    } cases[] = {
        {"-root", "4660", 0},  // 0x1234, a window of another program
        {"--root", "0x1234", 0}, {"-root", nullptr, -1},
        {"-root", "", -1},       {"--root", "0x999", -1},  // no such window
        {"-root", "-4660", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.word) + " " + (c.window ? c.window : "(not set)"));
        PlatHeadlessReset();
        // Window 0x1234 is 4660 in decimal, so the decimal and hex spellings both name it; "0x999"
        // names no window, while an unset, empty or negative value ends the run.
        PlatHeadlessAddForeignWindow(0x1234, 320, 240);
        gExitCode = 0;
        if (c.window)
            setenv("XSCREENSAVER_WINDOW", c.window, 1);
        else
            unsetenv("XSCREENSAVER_WINDOW");
        ASSERT_EQ(TakeInstanceMutex(1, "kotave-screensaver-test", 0), kLockTaken);
        EXPECT_EQ(Run({"x", c.word}), c.rc);
        // The game going on leaves exit code 0 and keeps the lock; an ended run sets exit code 1
        // and lets the lock go.
        EXPECT_EQ(gExitCode, c.rc == 0 ? 0 : 1);
        EXPECT_EQ(gInstanceMutexes[1] == nullptr, c.rc == -1);
        EXPECT_EQ(PlatHeadlessBoxCount(), 0);
        // Window 0 is created after the run to show where it draws: into 0x1234 when the root
        // switch took effect, and 0 otherwise.
        PlatWindowDesc d{};
        d.index = 0;
        d.title = "game";
        d.clientWidth = 640;
        d.clientHeight = 480;
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        HeadlessWindow w;
        ASSERT_EQ(PlatHeadlessGetWindow(0, &w), 0);
        EXPECT_EQ(w.drawnInto, c.rc == 0 ? 0x1234u : 0u);
        PlatWindowDestroy(0);
        ReleaseMutexes();
    }
    // The variable and the exit code are restored so later tests do not inherit the last case.
    unsetenv("XSCREENSAVER_WINDOW");
    gExitCode = 0;
}

TEST_F(ScreensaverTest, APictureThePreviewCannotShowLeavesItBlack)
{
    // Each case spoils one thing in a valid 100 x 50 picture: the bit count at 28, the height at
    // 22, the width at 18, the header size at 14, the compression at 30, the row data, the
    // declared size, or the length, cut to 30 of the 54 header bytes.
    struct Case {
        const char *what;
        void (*spoil)(std::vector<uint8_t> *b, uint32_t *size);
    } cases[] = {
        {"8 bits", [](std::vector<uint8_t> *b, uint32_t *) { Put16(b, 28, 8); }},
        {"negative height", [](std::vector<uint8_t> *b, uint32_t *) { Put32(b, 22, (uint32_t)-50); }},
        {"zero width", [](std::vector<uint8_t> *b, uint32_t *) { Put32(b, 18, 0); }},
        {"rows past the data",
         [](std::vector<uint8_t> *b, uint32_t *s) {
             // Cut off the last row (erase: GCC's ASan build sees a resize
             // below 300 bytes as a huge fill and refuses it).
             b->erase(b->end() - 300, b->end());
             *s -= 300;
         }},
        {"another header", [](std::vector<uint8_t> *b, uint32_t *) { Put32(b, 14, 108); }},
        {"compressed", [](std::vector<uint8_t> *b, uint32_t *) { Put32(b, 30, 1); }},
        {"size past the file", [](std::vector<uint8_t> *, uint32_t *s) { *s += 1000; }},
        {"huge width", [](std::vector<uint8_t> *b, uint32_t *) { Put32(b, 18, 0x7FFFFFFF); }},
        {"shorter than its headers",
         [](std::vector<uint8_t> *b, uint32_t *s) {
             b->resize(30);
             *s = 30;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlatHeadlessReset();
        std::vector<uint8_t> bmp = Bmp(100, 50);
        uint32_t size = (uint32_t)bmp.size();
        c.spoil(&bmp, &size);
        Program(bmp, size);
        // The 120 x 60 parent has room for the whole picture, so any lit pixel would mean the
        // spoiled picture was drawn.
        HeadlessPreview p = PreviewInParent(120, 60);
        ASSERT_EQ(p.surface.size(), (size_t)120 * 60 * 4);
        int lit = 0;
        // Because Channel never yields 0, any pixel of the picture that was drawn would count
        // here.
        for (size_t i = 0; i < p.surface.size(); i += 4)
            lit += p.surface[i] || p.surface[i + 1] || p.surface[i + 2];
        EXPECT_EQ(lit, 0);
    }
}

}  // namespace screensaver_test
