// The SDL backend's message boxes on a real X server, seen as a player sees
// them: a screenshot of the box shows its Japanese text in real glyphs (the
// same text drawn by FreeType with the installed font, no missing-glyph
// boxes), and the licence box of "/info" fits a 1280 x 800 screen.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"

namespace message_box_window_test {

// "ゲームのデータが見つかりません。" in UTF-8.
const char kText[] = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x81\xAE\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF"
                     "\xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B"
                     "\xE3\x82\x93\xE3\x80\x82";

struct Shot {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> grey;  // luminance, top-down
    std::string fontFile;       // of the widget text
    int pixelSize = 0, ascent = 0;
    UiRect textArea{};
    std::string firstLine;
};

// Windows come and go while the tree is walked: an error about one that is
// gone is no failure of the test.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

// A top-level window of the X server whose name is `name`, or 0.
Window FindWindow(Display *d, const char *name)
{
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
        return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        XWindowAttributes a;
        char *title = nullptr;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
            XFetchName(d, children[i], &title) && title) {
            if (std::strcmp(title, name) == 0)
                found = children[i];
        }
        if (title)
            XFree(title);
    }
    if (children)
        XFree(children);
    return found;
}

// The window's pixels as luminance, top-down.
void Grab(Display *d, Window w, int width, int height, std::vector<uint8_t> *grey)
{
    grey->clear();
    XImage *img = XGetImage(d, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!img)
        return;
    grey->resize((size_t)width * height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            unsigned long p = XGetPixel(img, x, y);
            int r = (int)((p >> 16) & 0xFF), g = (int)((p >> 8) & 0xFF), b = (int)(p & 0xFF);
            (*grey)[(size_t)y * width + x] = (uint8_t)((r * 30 + g * 59 + b * 11) / 100);
        }
    }
    XDestroyImage(img);
}

bool Drawn(const Shot &s)
{
    if (s.grey.size() != (size_t)s.width * s.height || s.height < 8)
        return false;
    int top = s.grey[(size_t)4 * s.width + 4], bottom = s.grey[(size_t)(s.height - 4) * s.width + 4];
    return top == 255 && bottom > 200 && bottom < 250;
}

class MessageBoxWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (PlatInitWith(PlatSdlBackend()) < 0)
            GTEST_SKIP() << "no X server can be reached: " << SDL_GetError();
    }
    void TearDown() override { PlatShutdown(); }

    // Shows a box (caption in ASCII, text in UTF-8) from another thread while
    // this one, the main thread, runs it; screenshots it through a display
    // connection of its own once it has been drawn, then presses Enter.
    // Returns the box's answer.
    // The box's window is looked for by its title: the caption, or
    // windowTitle when the backend shows another.
    int ShowAndShoot(const char *caption, const std::string &textUtf8, Shot *shot,
                     const char *windowTitle = nullptr)
    {
        std::string text;
        PlatUtf8ToCp932(textUtf8.c_str(), &text);
        std::atomic<int> answer{-1};
        std::atomic<bool> done{false};
        std::thread shower([&] {
            answer = PlatMessageBox(-1, caption, text.c_str(), PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
            done = true;
        });
        std::thread shooter([&] { Shoot(windowTitle ? windowTitle : caption, shot); });
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < until)
            PlatWaitMessage(20);
        shooter.join();
        if (!done) {
            ADD_FAILURE() << "the box did not end";
            std::_Exit(1);
        }
        shower.join();
        return answer;
    }

    void Shoot(const char *caption, Shot *shot)
    {
        Display *d = XOpenDisplay(nullptr);
        if (!d)
            return;
        XSetErrorHandler(IgnoreXError);
        Window w = 0;
        for (int i = 0; i < 400 && !w; i++) {
            w = FindWindow(d, caption);
            if (!w)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (w) {
            XWindowAttributes a;
            XGetWindowAttributes(d, w, &a);
            Window child;
            XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &shot->x, &shot->y, &child);
            shot->width = a.width;
            shot->height = a.height;
            // Until the box has been drawn: white above, its grey button
            // strip below.
            for (int tries = 0; tries < 100; tries++) {
                Grab(d, w, a.width, a.height, &shot->grey);
                if (Drawn(*shot))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            const UiMessageBox *box = SdlShownBox();
            if (box) {
                shot->fontFile = UiTextFontFile();
                shot->pixelSize = box->pixelSize;
                shot->ascent = UiTextAscent();
                shot->textArea = box->textArea;
                shot->firstLine = box->lines.empty() ? "" : box->lines[0];
            }
            SDL_Window *sw = SdlBoxWindow();
            SDL_Event ev;
            SDL_zero(ev);
            ev.type = SDL_KEYDOWN;
            ev.key.windowID = sw ? SDL_GetWindowID(sw) : 0;
            ev.key.state = SDL_PRESSED;
            ev.key.keysym.scancode = SDL_SCANCODE_RETURN;
            ev.key.keysym.sym = SDLK_RETURN;
            SDL_PushEvent(&ev);
        }
        XCloseDisplay(d);
    }
};

// The line as FreeType draws it with the font file: coverage per pixel of a
// w x h area whose baseline is at `ascent`; false when a character has no
// glyph of its own in the font.
bool DrawWithFreeType(const Shot &s, int w, int h, std::vector<uint8_t> *cover)
{
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0)
        return false;
    bool ok = FT_New_Face(lib, s.fontFile.c_str(), 0, &face) == 0;
    if (ok) {
        FT_Set_Pixel_Sizes(face, 0, (FT_UInt)s.pixelSize);
        cover->assign((size_t)w * h, 0);
        int pen = 0;
        const uint8_t *p = (const uint8_t *)s.firstLine.c_str();
        while (*p && ok) {
            uint32_t ch = *p < 0x80   ? *p
                : (*p & 0xF0) == 0xE0 ? (uint32_t)(*p & 0x0F)
                                      : (uint32_t)(*p & 0x1F);
            int more = *p < 0x80 ? 0 : (*p & 0xF0) == 0xE0 ? 2 : 1;
            p++;
            for (int k = 0; k < more; k++)
                ch = (ch << 6) | (*p++ & 0x3F);
            FT_UInt index = FT_Get_Char_Index(face, ch);
            ok = index != 0 && FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0;
            if (!ok)
                break;
            FT_GlyphSlot g = face->glyph;
            for (unsigned r = 0; r < g->bitmap.rows; r++)
                for (unsigned c = 0; c < g->bitmap.width; c++) {
                    int x = pen + g->bitmap_left + (int)c, y = s.ascent - g->bitmap_top + (int)r;
                    if (x >= 0 && x < w && y >= 0 && y < h)
                        (*cover)[(size_t)y * w + x] = g->bitmap.buffer[r * (unsigned)g->bitmap.pitch + c];
                }
            pen += (int)((g->advance.x + 32) >> 6);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return ok;
}

// A box whose caption is empty (the missing-library box) still has a title
// a window manager can show: the program's name. Its CR LF line ends break
// lines and draw nothing.
TEST_F(MessageBoxWindowTest, EmptyCaptionShowsTheProgramsNameAndCrLfBreaksLines)
{
    Shot shot;
    EXPECT_EQ(ShowAndShoot("", "KTZLB.DLL error\r\n\r\nnumber = 2", &shot, "kotave"), PLAT_IDOK);
    EXPECT_GT(shot.width, 0) << "no box window titled kotave";
    EXPECT_EQ(shot.firstLine, "KTZLB.DLL error");
}

TEST_F(MessageBoxWindowTest, JapaneseTextShowsInRealGlyphs)
{
    Shot shot;
    EXPECT_EQ(ShowAndShoot("kotave box test", kText, &shot), PLAT_IDOK);
    ASSERT_FALSE(shot.grey.empty()) << "no box appeared on the X server";
    ASSERT_FALSE(shot.fontFile.empty());
    EXPECT_EQ(shot.firstLine, kText);
    // The text's first line, from the screenshot (dark on white) and from
    // FreeType; they must agree pixel for pixel, near enough.
    int w = shot.textArea.w, h = shot.ascent + shot.pixelSize / 2;
    std::vector<uint8_t> cover;
    ASSERT_TRUE(DrawWithFreeType(shot, w, h, &cover)) << "a character has no glyph in " << shot.fontFile;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int n = 0, ink = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int gx = shot.textArea.x + x, gy = shot.textArea.y + y;
            ASSERT_LT(gx, shot.width);
            ASSERT_LT(gy, shot.height);
            double a = 255 - shot.grey[(size_t)gy * shot.width + gx], b = cover[(size_t)y * w + x];
            sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b;
            n++;
            ink += a > 128;
        }
    }
    double corr = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
    EXPECT_GT(corr, 0.95) << "the screenshot's text differs from FreeType's drawing of it";
    EXPECT_GT(ink, 200) << "too little ink for sixteen Japanese characters";
}

TEST_F(MessageBoxWindowTest, LicenceBoxFitsA1280x800Screen)
{
    Shot shot;
    EXPECT_EQ(ShowAndShoot("kotave licence test", std::string(kLicenceText), &shot), PLAT_IDOK);
    ASSERT_GT(shot.width, 0) << "no box appeared on the X server";
    EXPECT_LE(shot.width, 1280);
    EXPECT_LE(shot.height, 800);
    EXPECT_GE(shot.x, 0);
    EXPECT_GE(shot.y, 0);
}

}  // namespace message_box_window_test
