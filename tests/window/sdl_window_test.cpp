// The SDL2 backend under a real X server: pictures reach the renderer,
// SDL events arrive as the engine's window messages, input state follows
// them, and calls from another thread are carried out on the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/report.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sync.h"

namespace sdl_window_test {

// Each test brings up the SDL backend on its own and shuts it down after, so window slots, the
// message queue and input state do not carry over from one test to the next.
class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only a real X server counts: SDL would otherwise fall back to its
        // off-screen driver.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (PlatInitWith(PlatSdlBackend()) < 0)
            GTEST_SKIP() << "no X server can be reached: SDL_Init(SDL_INIT_VIDEO) failed: " << SDL_GetError();
        // Drops the messages left by start-up, so Drain returns only what the test itself caused.
        PlatClearMessages();
    }

    void TearDown() override { PlatShutdown(); }

    // Creates window `index` with a client area of w x h and shows it.
    void OpenWindow(int index, int w, int h, const char *title = "kotave")
    {
        // Value-initialised, so position and flags are zero unless a test sets them.
        PlatWindowDesc d{};
        d.index = index;
        d.title = title;
        d.clientWidth = w;
        d.clientHeight = h;
        // A fatal assertion in this helper ends only the helper; the calling test goes on.
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        ASSERT_EQ(PlatWindowShow(index, PLAT_SHOW_NORMAL), 0);
        // Consumes the creation and showing messages, so a later Find sees only the events the
        // test pushes.
        Drain();
    }

    // The window's SDL id; pushed events carry it so the backend can map them back to the engine's
    // window index.
    uint32_t WindowId(int index) { return SDL_GetWindowID(gSdlWindows[index].window); }

    // Every message queued so far, after SDL's events have been collected.
    std::vector<PlatMessage> Drain()
    {
        // Takes messages until the queue reports none; the vector keeps their order, which Find
        // and the pointer comparison in the mouse test rely on.
        std::vector<PlatMessage> out;
        PlatMessage m;
        while (PlatPeekMessage(&m, 1))
            out.push_back(m);
        return out;
    }

    // The first drained message of one of the given kinds.
    static const PlatMessage *Find(const std::vector<PlatMessage> &msgs,
                                   std::initializer_list<uint32_t> kinds)
    {
        // Messages form the outer loop, so the result is the earliest message matching any listed
        // kind, not the first kind listed; the pointer points into msgs and is valid only while
        // that vector lives unchanged.
        for (const PlatMessage &m : msgs)
            for (uint32_t k : kinds)
                if (m.message == k)
                    return &m;
        return nullptr;
    }

    // Builds a keyboard event for window 0 and puts it on SDL's queue; the backend turns it into
    // messages on the next Drain. The pressed state follows from the type.
    void PushKey(uint32_t type, SDL_Scancode sc, SDL_Keycode sym, uint16_t mod)
    {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        ev.key.windowID = WindowId(0);
        ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ev.key.keysym.scancode = sc;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }

    // data1 and data2 carry the new size or position for resized and moved events; other kinds
    // leave them zero.
    void PushWindowEvent(int index, uint8_t event, int data1 = 0, int data2 = 0)
    {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_WINDOWEVENT;
        ev.window.windowID = WindowId(index);
        ev.window.event = event;
        ev.window.data1 = data1;
        ev.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
    }
};

// A picture whose every pixel differs from its neighbours in each channel.
struct TestPicture {
    // Picture size; bytes holds w * h pixels of 4 bytes each, rows packed with no padding.
    int w, h;
    std::vector<uint8_t> bytes;
    // Refers to bytes' buffer with a stride of w * 4; it is set in the constructor, after bytes is
    // filled.
    PlatPicture pic;

    TestPicture(int width, int height) : w(width), h(height), bytes((size_t)width * height * 4)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Worked example: pixel (2, 1) gets 7, 7 and (14 ^ 11) = 5 in bytes 0 to 2; the
                // values wrap modulo 256 on wide pictures.
                uint8_t *p = &bytes[((size_t)y * w + x) * 4];
                p[0] = (uint8_t)(x * 3 + 1);
                p[1] = (uint8_t)(y * 5 + 2);
                p[2] = (uint8_t)((x * 7) ^ (y * 11));
                // Opaque, though ExpectSameColours never compares this byte.
                p[3] = 255;
            }
        pic = PlatPicture{bytes.data(), w, h, w * 4};
    }
    // The 4 bytes of pixel (x, y), in the same layout the read-back and expected buffers use.
    const uint8_t *At(int x, int y) const { return &bytes[((size_t)y * w + x) * 4]; }
};

// Compares blue, green and red of a read-back client area with an expected
// one; the alpha the renderer gives back is not the picture's.
static void ExpectSameColours(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want, int w, int h)
{
    // Checked first so the indexing below stays inside got.
    ASSERT_EQ(got.size(), want.size());
    int mismatches = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *g = &got[((size_t)y * w + x) * 4];
            const uint8_t *e = &want[((size_t)y * w + x) * 4];
            // The increment runs only for a differing pixel, so all mismatches are counted but
            // only the first five are described: 12 bad pixels give 5 messages and a final count
            // of 12.
            if (memcmp(g, e, 3) != 0 && mismatches++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": got " << (int)g[0] << "," << (int)g[1] << ","
                              << (int)g[2] << " want " << (int)e[0] << "," << (int)e[1] << "," << (int)e[2];
        }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(SdlWindowTest, BlittedPictureReadsBackFromTheRenderer)
{
    const int w = 64, h = 48;
    OpenWindow(0, w, h);
    TestPicture p(w, h);
    // A null source rectangle blits the whole picture at the destination point.
    ASSERT_EQ(PlatWindowBlit(0, &p.pic, nullptr, 0, 0), 0);
    ASSERT_EQ(PlatWindowPresent(0, 1), 0);

    std::vector<uint8_t> got;
    int gw = 0, gh = 0;
    // Reads the client area back from the renderer into got, w * h pixels of 4 bytes, and reports
    // its size.
    ASSERT_EQ(SdlReadBackClient(0, &got, &gw, &gh), 0);
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    ExpectSameColours(got, p.bytes, w, h);
}

// One blit of the 40 x 30 picture into the 64 x 48 client area; src counts only when wholePicture
// is false.
struct BlitCase {
    const char *name;
    PlatRect src;
    bool wholePicture;
    int dstX, dstY;
};

TEST_F(SdlWindowTest, BlitsAreCutToPictureAndClientArea)
{
    const int w = 64, h = 48;
    OpenWindow(0, w, h);
    TestPicture p(40, 30);
    const BlitCase cases[] = {
        {"whole picture at the origin", {0, 0, 0, 0}, true, 0, 0},
        {"above and left of the client area", {0, 0, 0, 0}, true, -5, -7},
        {"part of the picture", {10, 5, 20, 10}, false, 30, 30},
        {"past the right and bottom edges", {0, 0, 0, 0}, true, 50, 40},
        {"source reaching outside the picture", {-4, -4, 20, 20}, false, 0, 0},
        {"source past the far corner", {30, 20, 20, 20}, false, 10, 10},
        {"wholly outside", {0, 0, 0, 0}, true, 100, 100},
    };
    for (const BlitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case so no pixel of the previous blit remains; the reference below
        // starts all zero to match.
        ASSERT_EQ(PlatWindowFillBlack(0), 0);
        ASSERT_EQ(PlatWindowBlit(0, &p.pic, c.wholePicture ? nullptr : &c.src, c.dstX, c.dstY), 0);

        // A null source in the blit call stands for the whole picture here.
        PlatRect s = c.wholePicture ? PlatRect{0, 0, p.w, p.h} : c.src;
        std::vector<uint8_t> want((size_t)w * h * 4, 0);
        // Builds the reference by clipping each source pixel twice: against the picture, then
        // against the client area at its shifted place.
        for (int y = s.y; y < s.y + s.h; y++)
            for (int x = s.x; x < s.x + s.w; x++) {
                // Source pixels outside the picture are dropped without moving the rest: for {-4,
                // -4, 20, 20} at (0, 0), picture pixel (0, 0) lands at (4, 4), not at (0, 0).
                if (x < 0 || y < 0 || x >= p.w || y >= p.h)
                    continue;
                // Destination follows the offset within the source: at (-5, -7), picture pixel (5,
                // 7) lands on the client corner (0, 0).
                int dx = c.dstX + x - s.x, dy = c.dstY + y - s.y;
                if (dx < 0 || dy < 0 || dx >= w || dy >= h)
                    continue;
                memcpy(&want[((size_t)dy * w + dx) * 4], p.At(x, y), 4);
            }
        std::vector<uint8_t> got;
        int gw = 0, gh = 0;
        ASSERT_EQ(SdlReadBackClient(0, &got, &gw, &gh), 0);
        ExpectSameColours(got, want, w, h);
    }
}

TEST_F(SdlWindowTest, StretchAndFillReachTheRenderer)
{
    const int w = 64, h = 48;
    OpenWindow(0, w, h);
    TestPicture p(w, h);
    ASSERT_EQ(PlatWindowFillBlack(0), 0);
    // The top-left quarter, 32 x 24, as destination; the source is the whole 64 x 48 picture.
    PlatRect half = {0, 0, w / 2, h / 2};
    ASSERT_EQ(PlatWindowStretchBlit(0, &p.pic, nullptr, &half), 0);
    PlatRect box = {40, 30, 10, 6};
    // The colour's low byte is blue: 0xFF3366CC gives blue 0xCC, green 0x66, red 0x33 below; the
    // top byte is not compared.
    ASSERT_EQ(PlatWindowFillRect(0, &box, 0xFF3366CCu), 0);

    std::vector<uint8_t> want((size_t)w * h * 4, 0);
    // The reference expects an exact two-to-one pick with no blending: destination (3, 1) shows
    // picture pixel (6, 2).
    for (int y = 0; y < h / 2; y++)
        for (int x = 0; x < w / 2; x++)
            memcpy(&want[((size_t)y * w + x) * 4], p.At(2 * x, 2 * y), 4);
    // The box at 40..49 by 30..35 lies outside the stretched quarter, so the two writes never
    // overlap.
    for (int y = box.y; y < box.y + box.h; y++)
        for (int x = box.x; x < box.x + box.w; x++) {
            uint8_t *q = &want[((size_t)y * w + x) * 4];
            q[0] = 0xCC;
            q[1] = 0x66;
            q[2] = 0x33;
        }
    std::vector<uint8_t> got;
    int gw = 0, gh = 0;
    ASSERT_EQ(SdlReadBackClient(0, &got, &gw, &gh), 0);
    ExpectSameColours(got, want, w, h);
}

TEST_F(SdlWindowTest, TitleIsShownAsUtf8)
{
    // "テスト" in code page 932.
    OpenWindow(0, 32, 32, "\x83\x65\x83\x58\x83\x67");
    // Creation converts the title to UTF-8; the ASCII title set next passes through unchanged.
    EXPECT_STREQ(SDL_GetWindowTitle(gSdlWindows[0].window), "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    ASSERT_EQ(PlatWindowSetTitle(0, "abc"), 0);
    EXPECT_STREQ(SDL_GetWindowTitle(gSdlWindows[0].window), "abc");
}

TEST_F(SdlWindowTest, RunReportAndSavedFramesCoverSdlWindows)
{
    // Clears earlier windows from the run report, so the JSON below describes only this one.
    PlatReportReset();
    // mkdtemp replaces the X characters in place, so dir then names the created folder.
    char dir[] = "/tmp/kotave-sdl-frames-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Frame saving must be on before the present; it is turned off again so later presents write
    // nothing here.
    PlatFramesSetDir(dir);
    OpenWindow(0, 64, 48, "\x83\x65\x83\x58\x83\x67");  // "テスト"
    TestPicture p(64, 48);
    ASSERT_EQ(PlatWindowBlit(0, &p.pic, nullptr, 0, 0), 0);
    // The frame number given to the present appears in the file name: window 0, frame 7 becomes
    // w0-000007.png.
    ASSERT_EQ(PlatWindowPresent(0, 7), 0);
    PlatFramesSetDir(nullptr);

    std::string json = PlatReportJson();
    // Substring search, so it depends on the exact spacing and field order of the report writer.
    EXPECT_NE(json.find("{\"index\": 0, \"title\": \"\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\", \"x\": "),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"width\": 64, \"height\": 48, \"shown\": true, \"regionRects\": -1}"),
              std::string::npos)
        << json;

    std::string file = std::string(dir) + "/w0-000007.png";
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str())) << file;
    // Set after the header is read and before the pixels, so libpng delivers BGRA, the layout
    // TestPicture uses.
    image.format = PNG_FORMAT_BGRA;
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 48u);
    // 64 * 48 * 4 bytes for this format.
    std::vector<uint8_t> saved(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, saved.data(), 0, nullptr));
    ExpectSameColours(saved, p.bytes, 64, 48);
    // The folder holds only this file, so rmdir can remove it once the file is gone.
    unlink(file.c_str());
    rmdir(dir);
}

TEST_F(SdlWindowTest, OuterRectangleMovesAndSizesTheWindow)
{
    // Index 1, so window slots other than 0 are covered.
    OpenWindow(1, 64, 48);
    PlatFrameExtents ext;
    // Frame borders are zero on a bare server; with a window manager, client sizes shrink by them.
    // With borders 4, 24, 4, 4 (left, top, right, bottom), {100, 50, 200, 150} gives a 192 x 122
    // client at SDL position (104, 74).
    ASSERT_EQ(PlatWindowGetFrameExtents(1, &ext), 0);
    const PlatRect rects[] = {{100, 50, 200, 150}, {0, 0, 64, 48}, {300, 200, 33, 21}};
    for (const PlatRect &r : rects) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
                     std::to_string(r.h));
        ASSERT_EQ(PlatWindowSetRect(1, &r), 0);
        Drain();
        PlatWindowInfo info;
        ASSERT_EQ(PlatWindowGetInfo(1, &info), 0);
        EXPECT_EQ(info.outer.w, r.w);
        EXPECT_EQ(info.outer.h, r.h);
        EXPECT_EQ(info.client.w, r.w - ext.left - ext.right);
        EXPECT_EQ(info.client.h, r.h - ext.top - ext.bottom);
        EXPECT_EQ(info.clientWidth, info.client.w);
        int x = 0, y = 0;
        SDL_GetWindowPosition(gSdlWindows[1].window, &x, &y);
        EXPECT_EQ(x, r.x + ext.left);
        EXPECT_EQ(y, r.y + ext.top);
        // The surface follows the client size at once.
        PlatPicture surface{};
        // The backend's drawing surface matches the new client size right after SetRect, with no
        // event needed in between.
        ASSERT_EQ(gPlatBackend->windowSurface(1, &surface), 0);
        EXPECT_EQ(surface.width, info.client.w);
        EXPECT_EQ(surface.height, info.client.h);
    }
}

TEST_F(SdlWindowTest, CentredWindowSitsInTheMiddleOfTheWorkArea)
{
    SDL_Rect work;
    // Usable bounds of the first display, against which centring is computed.
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &work), 0);
    const struct {
        int w, h;
    } sizes[] = {{100, 80}, {101, 79}, {32, 32}};
    for (const auto &sz : sizes) {
        PlatWindowDesc d{};
        d.index = 0;
        d.title = "centred";
        d.clientWidth = sz.w;
        d.clientHeight = sz.h;
        // Non-zero on purpose, to show the centred flag wins over the given position.
        d.x = 5;  // ignored when centred
        d.y = 5;
        d.flags = PLAT_WINDOW_CENTERED;
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        PlatWindowInfo info;
        ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
        // Integer halves on each term: a 101 x 79 client on a work area at (0, 0) of 1024 x 768
        // gives x = 512 - 50 = 462 and y = 384 - 39 = 345.
        EXPECT_EQ(info.outer.x, work.x + work.w / 2 - sz.w / 2) << sz.w;
        EXPECT_EQ(info.outer.y, work.y + work.h / 2 - sz.h / 2) << sz.h;
        EXPECT_EQ(info.clientWidth, sz.w);
        EXPECT_EQ(info.clientHeight, sz.h);
        // Nothing shows it in this test, and creating it does not.
        EXPECT_EQ(info.shown, 0);  // created hidden
    }
}

TEST_F(SdlWindowTest, CursorShapesByWindowsNumber)
{
    OpenWindow(0, 32, 32);
    const struct {
        int shape;
        int rc;
    } shapes[] = {
        {32512, 0}, {32513, 0}, {32514, 0}, {32649, 0}, {32650, 0}, {0, PLAT_ERR_ARG}, {12345, PLAT_ERR_ARG},
    };
    // The listed numbers are accepted; 0 and 12345 are refused with PLAT_ERR_ARG.
    for (const auto &c : shapes)
        EXPECT_EQ(PlatCursorSetSystem(0, c.shape), c.rc) << c.shape;
    // A valid shape on an index that holds no window gives the window error, not the argument
    // error.
    EXPECT_EQ(PlatCursorSetSystem(3, 32512), PLAT_ERR_NO_WINDOW);
    std::vector<uint8_t> px(16 * 16 * 4, 0xFF);
    // 16 x 16 opaque white pixels, stride 16 * 4 = 64 bytes.
    PlatPicture pic{px.data(), 16, 16, 64};
    EXPECT_EQ(PlatCursorSetPicture(0, &pic, 3, 4), 0);
}

// One SDL key and the numbers the backend must give it; heldVk differs from vk only for the
// side-specific modifiers, where the message carries the shared number and the snapshot also marks
// the side's own.
struct KeyCase {
    const char *name;
    SDL_Scancode scancode;
    SDL_Keycode keycode;
    uint16_t mod;
    uint32_t downMessage;  // the up message is the next number
    int vk;                // in the message
    int heldVk;            // in the keyboard snapshot (besides vk)
};

TEST_F(SdlWindowTest, KeyEventsArriveWithWindowsKeyNumbers)
{
    OpenWindow(0, 32, 32);
    // The key number follows the keycode where there is one: scancode Q with keycode a still gives
    // 0x41; the SDLK_UNKNOWN cases depend on the scancode alone.
    const KeyCase cases[] = {
        {"letter", SDL_SCANCODE_A, SDLK_a, 0, PLAT_MSG_KEYDOWN, 0x41, 0x41},
        {"letter of another layout", SDL_SCANCODE_Q, SDLK_a, 0, PLAT_MSG_KEYDOWN, 0x41, 0x41},
        {"digit", SDL_SCANCODE_7, SDLK_7, 0, PLAT_MSG_KEYDOWN, 0x37, 0x37},
        {"enter", SDL_SCANCODE_RETURN, SDLK_RETURN, 0, PLAT_MSG_KEYDOWN, 0x0D, 0x0D},
        {"escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0, PLAT_MSG_KEYDOWN, 0x1B, 0x1B},
        {"arrow", SDL_SCANCODE_LEFT, SDLK_LEFT, 0, PLAT_MSG_KEYDOWN, 0x25, 0x25},
        {"keypad 5", SDL_SCANCODE_KP_5, SDLK_KP_5, 0, PLAT_MSG_KEYDOWN, 0x65, 0x65},
        {"left shift", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, PLAT_MSG_KEYDOWN, 0x10, 0xA0},
        {"right control", SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL, PLAT_MSG_KEYDOWN, 0x11, 0xA3},
        {"left alt", SDL_SCANCODE_LALT, SDLK_LALT, KMOD_LALT, PLAT_MSG_SYSKEYDOWN, 0x12, 0xA4},
        {"F10", SDL_SCANCODE_F10, SDLK_F10, 0, PLAT_MSG_SYSKEYDOWN, 0x79, 0x79},
        {"alt and a letter", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, PLAT_MSG_SYSKEYDOWN, 0x58, 0x58},
        {"F24", SDL_SCANCODE_F24, SDLK_F24, 0, PLAT_MSG_KEYDOWN, 0x87, 0x87},
        {"semicolon", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, 0, PLAT_MSG_KEYDOWN, 0xBA, 0xBA},
        {"slash", SDL_SCANCODE_SLASH, SDLK_SLASH, 0, PLAT_MSG_KEYDOWN, 0xBF, 0xBF},
        {"grave", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 0, PLAT_MSG_KEYDOWN, 0xC0, 0xC0},
        {"yen", SDL_SCANCODE_INTERNATIONAL3, SDLK_UNKNOWN, 0, PLAT_MSG_KEYDOWN, 0xDC, 0xDC},
        {"ro", SDL_SCANCODE_INTERNATIONAL1, SDLK_UNKNOWN, 0, PLAT_MSG_KEYDOWN, 0xE2, 0xE2},
        {"henkan", SDL_SCANCODE_INTERNATIONAL4, SDLK_UNKNOWN, 0, PLAT_MSG_KEYDOWN, 0x1C, 0x1C},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Press and release are pushed and drained separately, so each Find sees only its own
        // half.
        PushKey(SDL_KEYDOWN, c.scancode, c.keycode, c.mod);
        std::vector<PlatMessage> msgs = Drain();
        const PlatMessage *down = Find(msgs, {PLAT_MSG_KEYDOWN, PLAT_MSG_SYSKEYDOWN});
        ASSERT_NE(down, nullptr);
        EXPECT_EQ(down->window, 0);
        EXPECT_EQ(down->message, c.downMessage);
        EXPECT_EQ(down->wParam, (uint64_t)c.vk);
        // Bit 31 of lParam is 0 on the press and set on the release, checked below.
        EXPECT_EQ(down->lParam & (1u << 31), 0);
        uint8_t keys[256];
        ASSERT_EQ(PlatKeyboardSnapshot(keys), 0);
        // The snapshot marks a held key with 0x80 and a released one with 0.
        EXPECT_EQ(keys[c.vk], 0x80);
        EXPECT_EQ(keys[c.heldVk], 0x80);

        PushKey(SDL_KEYUP, c.scancode, c.keycode, c.mod);
        msgs = Drain();
        const PlatMessage *up = Find(msgs, {PLAT_MSG_KEYUP, PLAT_MSG_SYSKEYUP});
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up->message, c.downMessage + 1);
        EXPECT_EQ(up->wParam, (uint64_t)c.vk);
        EXPECT_NE(up->lParam & (1u << 31), 0);
        ASSERT_EQ(PlatKeyboardSnapshot(keys), 0);
        EXPECT_EQ(keys[c.vk], 0);
        EXPECT_EQ(keys[c.heldVk], 0);
    }
}

TEST_F(SdlWindowTest, ShiftStaysDownWhileEitherSideIsHeld)
{
    OpenWindow(0, 32, 32);
    // The mod values are those SDL would report: both shifts while both are down, only the right
    // one after the left is released.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, KMOD_SHIFT);
    PushKey(SDL_KEYUP, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_RSHIFT);
    Drain();
    uint8_t keys[256];
    ASSERT_EQ(PlatKeyboardSnapshot(keys), 0);
    // The left side is up and the right still down, yet the shared shift number stays held.
    EXPECT_EQ(keys[0xA0], 0);
    EXPECT_EQ(keys[0xA1], 0x80);
    EXPECT_EQ(keys[0x10], 0x80);
    PushKey(SDL_KEYUP, SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, 0);
    Drain();
    ASSERT_EQ(PlatKeyboardSnapshot(keys), 0);
    EXPECT_EQ(keys[0x10], 0);
}

TEST_F(SdlWindowTest, MouseButtonsAndWheelArriveAsMessages)
{
    OpenWindow(0, 64, 48);
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.windowID = WindowId(0);
    ev.button.button = SDL_BUTTON_LEFT;
    ev.button.state = SDL_PRESSED;
    // Two clicks make the backend queue a double-click message as well as the press.
    ev.button.clicks = 2;
    ev.button.x = 10;
    ev.button.y = 20;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    std::vector<PlatMessage> msgs = Drain();
    const PlatMessage *down = Find(msgs, {PLAT_MSG_LBUTTONDOWN});
    ASSERT_NE(down, nullptr);
    // x sits in the low half of lParam and y in the high half, each read as signed.
    EXPECT_EQ(PlatSignedLo((uint64_t)down->lParam), 10);
    EXPECT_EQ(PlatSignedHi((uint64_t)down->lParam), 20);
    EXPECT_NE(down->wParam & PLAT_MK_LBUTTON, 0u);
    const PlatMessage *dbl = Find(msgs, {PLAT_MSG_LBUTTONDBLCLK});
    ASSERT_NE(dbl, nullptr);
    // Both pointers point into msgs, so comparing them checks queue order: the double-click comes
    // after the press.
    EXPECT_GT(dbl, down);
    EXPECT_EQ(PlatMouseButtons(), (uint32_t)PLAT_MOUSE_LEFT);
    uint8_t keys[256];
    ASSERT_EQ(PlatKeyboardSnapshot(keys), 0);
    // Snapshot entry 1 stands for the left button; the focus test uses entry 2 for the right.
    EXPECT_EQ(keys[1], 0x80);

    ev.type = SDL_MOUSEBUTTONUP;
    ev.button.state = SDL_RELEASED;
    ev.button.clicks = 1;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    msgs = Drain();
    ASSERT_NE(Find(msgs, {PLAT_MSG_LBUTTONUP}), nullptr);
    EXPECT_EQ(PlatMouseButtons(), 0u);

    // One wheel notch is 120 in the high half of wParam; y = -2 gives -240, and the flipped
    // direction negates the sign.
    const struct {
        int y;
        uint32_t direction;
        int delta;
    } wheels[] = {
        {1, SDL_MOUSEWHEEL_NORMAL, 120},
        {-2, SDL_MOUSEWHEEL_NORMAL, -240},
        {1, SDL_MOUSEWHEEL_FLIPPED, -120},
    };
    for (const auto &wc : wheels) {
        SDL_Event wev;
        SDL_zero(wev);
        wev.type = SDL_MOUSEWHEEL;
        wev.wheel.windowID = WindowId(0);
        wev.wheel.y = wc.y;
        wev.wheel.direction = wc.direction;
        ASSERT_EQ(SDL_PushEvent(&wev), 1);
        msgs = Drain();
        const PlatMessage *wheel = Find(msgs, {PLAT_MSG_MOUSEWHEEL});
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(PlatSignedHi(wheel->wParam), wc.delta);
    }
}

TEST_F(SdlWindowTest, InputGoesToTheWindowItHappenedIn)
{
    OpenWindow(0, 32, 32);
    OpenWindow(2, 48, 40);
    const struct {
        int window;
        int x, y;
    } moves[] = {{2, 5, 6}, {0, 7, 8}, {2, -3, 50}};
    for (const auto &mv : moves) {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_MOUSEMOTION;
        ev.motion.windowID = WindowId(mv.window);
        ev.motion.x = mv.x;
        ev.motion.y = mv.y;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
        std::vector<PlatMessage> msgs = Drain();
        const PlatMessage *move = Find(msgs, {PLAT_MSG_MOUSEMOVE});
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->window, mv.window);
        EXPECT_EQ(PlatSignedLo((uint64_t)move->lParam), mv.x);
        EXPECT_EQ(PlatSignedHi((uint64_t)move->lParam), mv.y);
    }
    // The close box arrives as a system command for the window it was pressed on.
    PushWindowEvent(2, SDL_WINDOWEVENT_CLOSE);
    std::vector<PlatMessage> msgs = Drain();
    const PlatMessage *close = Find(msgs, {PLAT_MSG_SYSCOMMAND});
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->window, 2);
}

// Records the messages a window procedure receives and swallows the system
// commands when asked to.
struct ProcLog {
    // Every message kind the procedure saw, in order; swallowSysCommands decides whether system
    // commands reach the default handling.
    std::vector<uint32_t> messages;
    bool swallowSysCommands;
};

// Returning PLAT_PROC_HANDLED with result 0 stops the backend's default handling;
// PLAT_PROC_DEFAULT lets it run.
static int LoggingProc(const PlatMessage *msg, int64_t *result, void *user)
{
    ProcLog *log = static_cast<ProcLog *>(user);
    log->messages.push_back(msg->message);
    if (msg->message == PLAT_MSG_SYSCOMMAND && log->swallowSysCommands) {
        *result = 0;
        return PLAT_PROC_HANDLED;
    }
    return PLAT_PROC_DEFAULT;
}

TEST_F(SdlWindowTest, CloseBoxAsksTheProcedureFirst)
{
    OpenWindow(0, 32, 32);
    ProcLog log{{}, true};
    ASSERT_EQ(PlatSetWindowProc(0, LoggingProc, &log), 0);

    PushWindowEvent(0, SDL_WINDOWEVENT_CLOSE);
    std::vector<PlatMessage> msgs = Drain();
    const PlatMessage *close = Find(msgs, {PLAT_MSG_SYSCOMMAND});
    ASSERT_NE(close, nullptr);
    // The system command carries PLAT_SC_CLOSE in wParam.
    EXPECT_EQ(close->wParam, (uint64_t)PLAT_SC_CLOSE);
    // The close box alone does nothing: the window stays while the
    // procedure swallows the command.
    EXPECT_EQ(PlatWindowExists(0), 1);
    // Dispatching while the procedure swallows system commands leaves the window in place.
    PlatDispatchMessage(close);
    EXPECT_EQ(PlatWindowExists(0), 1);

    // Let through, the default closes and destroys the window.
    log.swallowSysCommands = false;
    // The same message again, now let through: the default handling sends close and destroy to the
    // procedure and clears the window's slot.
    PlatDispatchMessage(close);
    EXPECT_EQ(PlatWindowExists(0), 0);
    EXPECT_EQ(gSdlWindows[0].window, nullptr);
    bool sawClose = false, sawDestroy = false;
    for (uint32_t m : log.messages) {
        sawClose |= m == PLAT_MSG_CLOSE;
        sawDestroy |= m == PLAT_MSG_DESTROY;
    }
    EXPECT_TRUE(sawClose);
    EXPECT_TRUE(sawDestroy);
    // log lives on this test's stack, so the procedure is removed before the test returns.
    PlatSetWindowProc(0, nullptr, nullptr);
}

TEST_F(SdlWindowTest, SizeChangeResizesTheSurfaceAndIsReported)
{
    OpenWindow(0, 64, 48);
    // data1 and data2 are the new client width and height; the backend answers with size,
    // position-changed and paint messages.
    PushWindowEvent(0, SDL_WINDOWEVENT_SIZE_CHANGED, 100, 80);
    std::vector<PlatMessage> msgs = Drain();
    const PlatMessage *size = Find(msgs, {PLAT_MSG_SIZE});
    ASSERT_NE(size, nullptr);
    // The size message holds width in the low word and height in the high word, both unsigned.
    EXPECT_EQ(PlatLoWord((uint64_t)size->lParam), 100u);
    EXPECT_EQ(PlatHiWord((uint64_t)size->lParam), 80u);
    EXPECT_NE(Find(msgs, {PLAT_MSG_WINDOWPOSCHANGED}), nullptr);
    EXPECT_NE(Find(msgs, {PLAT_MSG_PAINT}), nullptr);
    PlatPicture surface{};
    ASSERT_EQ(gPlatBackend->windowSurface(0, &surface), 0);
    EXPECT_EQ(surface.width, 100);
    EXPECT_EQ(surface.height, 80);
}

TEST_F(SdlWindowTest, DroppedFilesReachOnlyAWindowThatAcceptsThem)
{
    OpenWindow(0, 32, 32);
    for (int accept = 0; accept < 2; accept++) {
        SCOPED_TRACE(accept ? "accepting" : "not accepting");
        // Refused on the first pass and accepted on the second, with the same drop sequence both
        // times.
        ASSERT_EQ(PlatWindowAcceptDrops(0, accept), 0);
        SDL_Event ev;
        SDL_zero(ev);
        ev.drop.windowID = WindowId(0);
        ev.type = SDL_DROPBEGIN;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
        const char *names[] = {"/tmp/a.txt", "/tmp/\xE3\x83\x86.png"};
        for (const char *n : names) {
            ev.type = SDL_DROPFILE;
            // Each name is a copy made with SDL's allocator, as SDL's own drop events carry.
            ev.drop.file = SDL_strdup(n);
            ASSERT_EQ(SDL_PushEvent(&ev), 1);
        }
        ev.type = SDL_DROPCOMPLETE;
        ev.drop.file = nullptr;
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
        std::vector<PlatMessage> msgs = Drain();
        const PlatMessage *drop = Find(msgs, {PLAT_MSG_DROPFILES});
        // A window that refuses drops gets no drop message at all.
        if (!accept) {
            EXPECT_EQ(drop, nullptr);
            continue;
        }
        ASSERT_NE(drop, nullptr);
        // wParam is a handle for the whole drop; the count covers every file between begin and
        // complete.
        ASSERT_EQ(PlatDropCount(drop->wParam), 2);
        std::string name;
        // The native name is the UTF-8 string as dropped.
        ASSERT_EQ(PlatDropNativeName(drop->wParam, 1, &name), 0);
        EXPECT_EQ(name, names[1]);
        // PlatDropName gives the same name converted to the engine's multibyte form; the ASCII
        // part is unchanged.
        ASSERT_EQ(PlatDropName(drop->wParam, 1, &name), 0);
        EXPECT_EQ(name, "/tmp/\x83\x65.png");
        // Releases the drop handle once its names have been read.
        PlatDropFinish(drop->wParam);
    }
}

TEST_F(SdlWindowTest, LosingTheFocusDeactivatesAndReleasesEveryKey)
{
    OpenWindow(0, 32, 32);
    PushWindowEvent(0, SDL_WINDOWEVENT_FOCUS_GAINED);
    std::vector<PlatMessage> msgs = Drain();
    const PlatMessage *activate = Find(msgs, {PLAT_MSG_ACTIVATE});
    ASSERT_NE(activate, nullptr);
    // The activation state sits in the low word of wParam.
    EXPECT_EQ(PlatLoWord(activate->wParam), (uint32_t)PLAT_WA_ACTIVE);
    // (The application may have become active already when it was shown.)
    PlatWindowInfo info;
    ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
    EXPECT_EQ(info.active, 1);

    // A key and the right button are held, so the focus loss has something to release.
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_Z, SDLK_z, 0);
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.windowID = WindowId(0);
    ev.button.button = SDL_BUTTON_RIGHT;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
    Drain();
    uint8_t keys[256];
    ASSERT_EQ(PlatKeyboardSnapshot(keys), 0);
    // 0x5A is Z; entry 2 is the right mouse button.
    ASSERT_EQ(keys[0x5A], 0x80);
    ASSERT_EQ(keys[2], 0x80);

    // No key-up or button-up is pushed: every release below must come from losing the focus alone.
    PushWindowEvent(0, SDL_WINDOWEVENT_FOCUS_LOST);
    msgs = Drain();
    activate = Find(msgs, {PLAT_MSG_ACTIVATE});
    ASSERT_NE(activate, nullptr);
    EXPECT_EQ(PlatLoWord(activate->wParam), (uint32_t)PLAT_WA_INACTIVE);
    const PlatMessage *app = Find(msgs, {PLAT_MSG_ACTIVATEAPP});
    ASSERT_NE(app, nullptr);
    // wParam 0 on the application message means the application is no longer active.
    EXPECT_EQ(app->wParam, 0u);
    ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
    EXPECT_EQ(info.active, 0);
    ASSERT_EQ(PlatKeyboardSnapshot(keys), 0);
    for (int k = 0; k < 256; k++)
        EXPECT_EQ(keys[k], 0) << "key " << k;
    EXPECT_EQ(PlatMouseButtons(), 0u);
}

// A procedure that keeps a 4:3 client area while the right edge is dragged
// and limits the window's size, as the main window's procedure does.
struct SizingLog {
    // Message kinds in order, and the edge the sizing message named in its wParam.
    std::vector<uint32_t> messages;
    uint64_t edge;
};

// On GETMINMAXINFO lParam points to the limits to fill; on SIZING it points to the proposed
// rectangle, whose height is set from its width, so a 100 wide rectangle gets 75.
static int AspectProc(const PlatMessage *msg, int64_t *result, void *user)
{
    SizingLog *log = static_cast<SizingLog *>(user);
    log->messages.push_back(msg->message);
    if (msg->message == PLAT_MSG_GETMINMAXINFO) {
        PlatMinMaxInfo *mm = (PlatMinMaxInfo *)(intptr_t)msg->lParam;
        mm->minTrackSize = PlatPoint{40, 30};
        mm->maxTrackSize = PlatPoint{400, 300};
    } else if (msg->message == PLAT_MSG_SIZING) {
        log->edge = msg->wParam;
        PlatRect *r = (PlatRect *)(intptr_t)msg->lParam;
        r->h = r->w * 3 / 4;
        *result = 1;
        return PLAT_PROC_HANDLED;
    }
    return PLAT_PROC_DEFAULT;
}

// One drag from the start rectangle; the dragged edge follows from which sides moved.
struct DragCase {
    const char *name;
    int x, y, w, h;  // the outer rectangle the user dragged to
    bool moved;      // the window manager reports a move first
    int edge;
};

TEST_F(SdlWindowTest, ResizeByTheUserIsAdjustedOnTheFollowingEvent)
{
    OpenWindow(0, 64, 48);
    PlatFrameExtents ext;
    ASSERT_EQ(PlatWindowGetFrameExtents(0, &ext), 0);
    // With a frame, the outer and client rectangles differ and the expected sizes below would not
    // hold.
    if (ext.left || ext.top || ext.right || ext.bottom)
        GTEST_SKIP() << "a window manager frames the window; the test expects a bare X server";
    // Restored before each case, so every drag starts from the same 64 x 48 window at (200, 100).
    const PlatRect start = {200, 100, 64, 48};
    // Left edge: x goes from 200 to 164 while the width grows from 64 to 100, so the right side
    // stays at 264.
    const DragCase cases[] = {
        {"right edge", 200, 100, 100, 48, false, PLAT_WMSZ_RIGHT},
        {"bottom edge", 200, 100, 64, 90, false, PLAT_WMSZ_BOTTOM},
        {"left edge", 164, 100, 100, 48, true, PLAT_WMSZ_LEFT},
        {"top edge", 200, 60, 64, 88, true, PLAT_WMSZ_TOP},
        {"top-left corner", 164, 60, 100, 88, true, PLAT_WMSZ_TOPLEFT},
        {"bottom-right corner", 200, 100, 100, 90, false, PLAT_WMSZ_BOTTOMRIGHT},
    };
    for (const DragCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PlatWindowSetRect(0, &start), 0);
        Drain();
        SizingLog log{{}, 0};
        ASSERT_EQ(PlatSetWindowProc(0, AspectProc, &log), 0);

        // The user has dragged the frame: SDL reports it afterwards.
        if (c.moved)
            PushWindowEvent(0, SDL_WINDOWEVENT_MOVED, c.x, c.y);
        // The events describe the drag, and the calls below make the real window geometry match
        // them.
        PushWindowEvent(0, SDL_WINDOWEVENT_RESIZED, c.w, c.h);
        SDL_SetWindowPosition(gSdlWindows[0].window, c.x, c.y);
        SDL_SetWindowSize(gSdlWindows[0].window, c.w, c.h);
        Drain();

        auto minmax = std::find(log.messages.begin(), log.messages.end(), PLAT_MSG_GETMINMAXINFO);
        auto sizing = std::find(log.messages.begin(), log.messages.end(), PLAT_MSG_SIZING);
        ASSERT_NE(minmax, log.messages.end());
        ASSERT_NE(sizing, log.messages.end());
        // The limits are asked for before the sizing message.
        EXPECT_LT(minmax, sizing);
        EXPECT_EQ(log.edge, (uint64_t)c.edge);
        // The rectangle the procedure gave is applied.
        int w = 0, h = 0;
        ASSERT_EQ(PlatWindowGetClientSize(0, &w, &h), 0);
        EXPECT_EQ(w, c.w);
        // The procedure's rectangle wins over the drag: the top-edge case drags to 88 high but
        // ends at 64 * 3 / 4 = 48.
        EXPECT_EQ(h, c.w * 3 / 4);
        // The limits from GETMINMAXINFO reach SDL's own window limits.
        SDL_GetWindowMaximumSize(gSdlWindows[0].window, &w, &h);
        EXPECT_EQ(w, 400);
        EXPECT_EQ(h, 300);
        SDL_GetWindowMinimumSize(gSdlWindows[0].window, &w, &h);
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 30);
        PlatSetWindowProc(0, nullptr, nullptr);
    }
}

struct ThreadWork {
    // Set last by the worker; the other fields are read only after the join.
    std::atomic<int> done;
    int titleRc, sizeRc, blitRc, presentRc, cursorRc;
    int ranOnMain;
};

static void WorkFromAnotherThread(void *arg)
{
    ThreadWork *work = static_cast<ThreadWork *>(arg);
    // Records whether the worker itself counts as the main thread; it must not.
    work->ranOnMain = SdlIsMainThread();
    work->titleRc = PlatWindowSetTitle(0, "from the logic thread");
    work->sizeRc = PlatWindowSetClientSize(0, 80, 60);
    TestPicture p(80, 60);
    work->blitRc = PlatWindowBlit(0, &p.pic, nullptr, 0, 0);
    work->presentRc = PlatWindowPresent(0, 2);
    work->cursorRc = PlatCursorShow(0);
    // done is set before the message is posted, so once the main thread wakes it sees done set.
    work->done = 1;
    // Without a message the main thread's infinite wait would not return to check done.
    PlatPostMessage(0, PLAT_MSG_USER, 0, 0);  // wakes the main thread's wait
}

TEST_F(SdlWindowTest, CallsFromAnotherThreadRunOnTheMainThread)
{
    OpenWindow(0, 64, 48);
    ThreadWork work{};
    PlatThread *t = PlatThreadStart(WorkFromAnotherThread, &work);
    ASSERT_NE(t, nullptr);
    // The main thread keeps waiting on messages until the worker's calls are done; the header
    // places their work on this thread.
    while (!work.done)
        PlatWaitMessage(PLAT_WAIT_INFINITE);
    ASSERT_EQ(PlatThreadJoin(t), 0);
    EXPECT_EQ(work.ranOnMain, 0);
    EXPECT_EQ(work.titleRc, 0);
    EXPECT_EQ(work.sizeRc, 0);
    EXPECT_EQ(work.blitRc, 0);
    EXPECT_EQ(work.presentRc, 0);
    Drain();
    // The present asked for by the worker has been carried out by the main thread by now.
    EXPECT_EQ(gSdlWindows[0].presentRequested, 0);  // the main thread has shown it
    EXPECT_EQ(work.cursorRc, 0);
    // The worker hid the cursor; it is shown again here so later tests start with it visible.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    PlatCursorShow(1);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    EXPECT_STREQ(SDL_GetWindowTitle(gSdlWindows[0].window), "from the logic thread");
    int w = 0, h = 0;
    ASSERT_EQ(PlatWindowGetClientSize(0, &w, &h), 0);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    std::vector<uint8_t> got;
    int gw = 0, gh = 0;
    ASSERT_EQ(SdlReadBackClient(0, &got, &gw, &gh), 0);
    ASSERT_EQ(gw, 80);
    // TestPicture is deterministic, so a fresh 80 x 60 one has the worker's bytes.
    ExpectSameColours(got, TestPicture(80, 60).bytes, 80, 60);
}

TEST_F(SdlWindowTest, JoystickAxesButtonsAndHatReadLikeWindows)
{
    // A virtual controller with 2 axes, 8 buttons and 1 hat.
    int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 8, 1);
    if (device < 0)
        GTEST_SKIP() << "SDL has no virtual joysticks here: " << SDL_GetError();
    // The device-added event, handled during Drain, opens the stick.
    Drain();  // the device-added event opens it
    ASSERT_EQ(PlatJoystickCount(), 1);
    SDL_Joystick *j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_NE(j, nullptr);

    // Each value maps as v + 32767, floored at 0: -1 gives 32766, 0 the centre 32767, 32767 gives
    // 65534, and -32768 gives -1, floored to 0.
    const struct {
        int16_t sdl;
        uint32_t engine;
    } axes[] = {
        {-32768, 0}, {-1, 32766}, {0, 32767}, {1, 32768}, {32767, 65534},
    };
    for (const auto &a : axes) {
        SCOPED_TRACE(a.sdl);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 0, a.sdl), 0);
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(j, 1, 0), 0);
        PlatJoystickState s{};
        ASSERT_EQ(PlatJoystickRead(0, &s), 0);
        EXPECT_EQ(s.axes[0], a.engine);
        EXPECT_EQ(s.axes[1], 32767u);
        // Axis 2 is beyond the two the stick has, and reads as the centre.
        EXPECT_EQ(s.axes[2], 32767u);  // an axis the stick lacks reads at rest
    }
    ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 2, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 7, SDL_PRESSED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT), 0);
    PlatJoystickState s{};
    ASSERT_EQ(PlatJoystickRead(0, &s), 0);
    // Buttons form a bit mask: buttons 2 and 7 give 0x84.
    EXPECT_EQ(s.buttons, (1u << 2) | (1u << 7));
    // The hat reads in hundredths of a degree, right being 9000; centred reads 0xFFFF.
    EXPECT_EQ(s.pov, 9000u);
    ASSERT_EQ(SDL_JoystickSetVirtualButton(j, 2, SDL_RELEASED), 0);
    ASSERT_EQ(SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_CENTERED), 0);
    ASSERT_EQ(PlatJoystickRead(0, &s), 0);
    EXPECT_EQ(s.buttons, 1u << 7);
    EXPECT_EQ(s.pov, 0xFFFFu);

    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
    // The device-removed event, handled during Drain, closes it.
    Drain();  // the device-removed event closes it
    EXPECT_EQ(PlatJoystickCount(), 0);
}

TEST_F(SdlWindowTest, GrownWindowsBackgroundIsErasedBlackBeforeItsPicture)
{
    // A frame fills the window; then the window grows as a window manager
    // maximises it, and the next picture stands in the middle with bars
    // beside it. Left to the default, the erase paints the bars black: no
    // pixel of the old frame stays in them.
    OpenWindow(0, 64, 48);
    TestPicture pic(64, 48);
    PlatRect src{0, 0, 64, 48};
    ASSERT_EQ(PlatWindowBlit(0, &pic.pic, &src, 0, 0), 0);
    ASSERT_EQ(PlatWindowPresent(0, 1), 0);
    // Grows from 64 to 160 wide; the picture below goes to x = (160 - 64) / 2 = 48, leaving bars
    // at 0..47 and 112..159, where the checked columns lie.
    ASSERT_EQ(PlatWindowSetClientSize(0, 160, 48), 0);
    bool erased = false;
    // Pumps up to 200 times 5 ms for the erase message, dispatching each message so the default
    // handling paints the background.
    for (int i = 0; i < 200 && !erased; i++) {
        for (const PlatMessage &m : Drain()) {
            erased |= m.message == PLAT_MSG_ERASEBKGND;
            PlatDispatchMessage(&m);
        }
        if (!erased)
            SDL_Delay(5);
    }
    ASSERT_TRUE(erased) << "no erase after the size change";
    ASSERT_EQ(PlatWindowBlit(0, &pic.pic, &src, 48, 0), 0);
    ASSERT_EQ(PlatWindowPresent(0, 2), 0);
    std::vector<uint8_t> got;
    int w = 0, h = 0;
    ASSERT_EQ(SdlReadBackClient(0, &got, &w, &h), 0);
    ASSERT_EQ(w, 160);
    for (int y = 0; y < h; y++)
        for (int x : {0, 20, 47, 112, 159}) {
            const uint8_t *p = &got[((size_t)y * w + x) * 4];
            ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0)
                << "bar pixel " << x << "," << y << " is not black";
        }
    // Pixel (53, 10) of the client area must be picture pixel (5, 10).
    const uint8_t *inside = &got[((size_t)10 * w + 48 + 5) * 4];
    EXPECT_EQ(memcmp(inside, pic.At(5, 10), 3), 0);
}

}  // namespace sdl_window_test
