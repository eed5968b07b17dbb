// The SDL backend's popup menu and input box on a real X server, driven by
// synthetic input: the menu drawn over window 0's picture answers the mouse
// and the keys as the widget does and leaves the picture as it was, and the
// input box keeps typed text until OK or Enter, whatever else happens.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/text.h"
#include "platform/ui/input_dialog.h"
#include "platform/ui/popup_menu.h"

namespace {

const uint32_t kBackground = 0xFF204060u;  // BGRA word of the window's picture

class MenusWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (PlatInitWith(PlatSdlBackend()) < 0)
            GTEST_SKIP() << "no X server can be reached: " << SDL_GetError();
        if (UiTextInit(15) < 0)
            GTEST_SKIP() << "no font: scripts/setup.sh installs the IPA fonts";
        PlatWindowDesc d{};
        d.index = 0;
        d.title = "menus";
        d.clientWidth = 480;
        d.clientHeight = 360;
        ASSERT_EQ(PlatWindowCreate(&d), 0);
        ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_NORMAL), 0);
        ASSERT_EQ(PlatWindowFillRect(0, nullptr, kBackground), 0);
        ASSERT_EQ(PlatWindowPresent(0, 1), 0);
        PlatMessage m;
        while (PlatPeekMessage(&m, 1)) {
        }
    }
    void TearDown() override { PlatShutdown(); }

    // Runs `show` on another thread while this one, the main thread, runs
    // the modal loop it starts; `drive` runs on a third thread meanwhile.
    void RunModal(const std::function<void()> &show, const std::function<void()> &drive)
    {
        std::atomic<bool> done{false};
        std::thread shower([&] {
            show();
            done = true;
        });
        std::thread driver(drive);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < until)
            PlatWaitMessage(20);
        driver.join();
        if (!done) {
            ADD_FAILURE() << "the modal loop did not end";
            std::_Exit(1);
        }
        shower.join();
    }

    // Waits (on the driving thread) until `shown` says, on the main thread,
    // that the menu or dialog is up.
    static bool WaitShown(const std::function<bool()> &shown)
    {
        for (int i = 0; i < 500; i++) {
            bool up = false;
            SdlOnMain([&] { up = shown(); });
            if (up)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static void Push(SDL_Event ev) { SDL_PushEvent(&ev); }
    static SDL_Event Mouse(uint32_t type, uint32_t window, int x, int y)
    {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = type;
        if (type == SDL_MOUSEMOTION) {
            ev.motion.windowID = window;
            ev.motion.x = x;
            ev.motion.y = y;
        } else {
            ev.button.windowID = window;
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            ev.button.x = x;
            ev.button.y = y;
        }
        return ev;
    }
    static SDL_Event Key(uint32_t window, SDL_Keycode sym)
    {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_KEYDOWN;
        ev.key.windowID = window;
        ev.key.state = SDL_PRESSED;
        ev.key.keysym.sym = sym;
        ev.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
        return ev;
    }
    static SDL_Event Text(uint32_t window, const char *utf8)
    {
        SDL_Event ev;
        SDL_zero(ev);
        ev.type = SDL_TEXTINPUT;
        ev.text.windowID = window;
        SDL_strlcpy(ev.text.text, utf8, sizeof ev.text.text);
        return ev;
    }
};

// File (submenu: Open), a checked "A && B", a greyed item, "&Help".
std::vector<PlatMenuItem> Model()
{
    return {
        {"&File", 0, PLAT_MENU_SUBMENU, 0},  {"&Open", 11, 0, 1}, {"A && B", 2, PLAT_MENU_CHECKED, 0},
        {"&Grey", 3, PLAT_MENU_DISABLED, 0}, {"&Help", 4, 0, 0},
    };
}

// The centre of row r of level l, in the window.
void RowCentre(const UiPopupMenu *m, int l, int r, int *x, int *y)
{
    const UiMenuLevel &lv = m->levels[(size_t)l];
    *x = lv.rect.x + lv.rect.w / 2;
    *y = lv.rect.y + lv.rows[(size_t)r].y + lv.rows[(size_t)r].h / 2;
}

TEST_F(MenusWindowTest, PopupMenuAnswersTheMouseAndTheKeys)
{
    // Each step: a row to move to (level, row) and what the mouse does
    // there, or a key.
    enum { MOVE, CLICK, RELEASE_ONLY, PRESS_OUTSIDE, KEY };
    struct Step {
        int what, level, row;
        SDL_Keycode key;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
        int id;
    } cases[] = {
        {"a click on an item", {{CLICK, 0, 3, 0}}, 4},
        {"into a submenu and a click there", {{MOVE, 0, 0, 0}, {CLICK, 1, 0, 0}}, 11},
        {"a greyed item does nothing; Escape dismisses", {{CLICK, 0, 2, 0}, {KEY, 0, 0, SDLK_ESCAPE}}, 0},
        {"the release of the opening click is no choice",
         {{RELEASE_ONLY, 0, 3, 0}, {KEY, 0, 0, SDLK_ESCAPE}},
         0},
        {"a press outside dismisses", {{PRESS_OUTSIDE, 0, 0, 0}}, 0},
        {"an access letter", {{KEY, 0, 0, SDLK_h}}, 4},
        {"arrows and Enter", {{KEY, 0, 0, SDLK_UP}, {KEY, 0, 0, SDLK_RETURN}}, 4},
    };
    std::vector<PlatMenuItem> utf8 = Model();
    uint32_t window = SDL_GetWindowID(gSdlWindows[0].window);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(gSdlWindows[0].window, &wx, &wy);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int id = -1;
        bool drawn = false;
        RunModal([&] { id = PlatPopupMenu(0, utf8.data(), (int)utf8.size(), wx + 20, wy + 30); },
                 [&] {
                     const UiPopupMenu *m = nullptr;
                     ASSERT_TRUE(WaitShown([&] {
                         int w;
                         m = SdlShownPopup(&w);
                         return m != nullptr && w == 0;
                     }));
                     // The menu is in the picture, over the window's own.
                     SdlOnMain([&] {
                         std::vector<uint8_t> px;
                         int w = 0, h = 0;
                         const UiRect &r = m->levels[0].rect;
                         if (SdlReadBackClient(0, &px, &w, &h) == 0 && w == 480) {
                             auto at = [&](int x, int y) {
                                 uint32_t v;
                                 memcpy(&v, &px[((size_t)y * w + x) * 4], 4);
                                 return v & 0xFFFFFF;
                             };
                             drawn = r.x == 20 && r.y == 30 && at(r.x + r.w - 4, r.y + 1) == 0xF2F2F2u &&
                                 at(r.x + r.w + 4, r.y + 4) == (kBackground & 0xFFFFFF);
                         }
                     });
                     for (const Step &s : c.steps) {
                         int x = 0, y = 0;
                         SdlOnMain([&] {
                             if (s.what != KEY && s.what != PRESS_OUTSIDE)
                                 RowCentre(m, s.level, s.row, &x, &y);
                         });
                         switch (s.what) {
                         case MOVE: Push(Mouse(SDL_MOUSEMOTION, window, x, y)); break;
                         case CLICK:
                             Push(Mouse(SDL_MOUSEMOTION, window, x, y));
                             Push(Mouse(SDL_MOUSEBUTTONDOWN, window, x, y));
                             Push(Mouse(SDL_MOUSEBUTTONUP, window, x, y));
                             break;
                         case RELEASE_ONLY: Push(Mouse(SDL_MOUSEBUTTONUP, window, x, y)); break;
                         case PRESS_OUTSIDE: Push(Mouse(SDL_MOUSEBUTTONDOWN, window, 470, 350)); break;
                         case KEY: Push(Key(window, s.key)); break;
                         }
                         // Handled in order before the main thread runs this.
                         SdlOnMain([] {});
                     }
                 });
        EXPECT_EQ(id, c.id);
        EXPECT_TRUE(drawn);
    }
    // Closed, the menu leaves the window's picture as it was.
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_EQ(SdlReadBackClient(0, &px, &w, &h), 0);
    uint32_t v;
    memcpy(&v, &px[((size_t)40 * w + 40) * 4], 4);
    EXPECT_EQ(v & 0xFFFFFF, kBackground & 0xFFFFFF);
}

TEST_F(MenusWindowTest, InputBoxKeepsTypedTextUntilOkOrEnter)
{
    struct Case {
        const char *what;
        const char *initial;
        int maxChars;
        std::vector<const char *> typed;
        bool clickOk;  // else Enter
        const char *answerUtf8;
    } cases[] = {
        {"abc and Enter", "", 0, {"a", "b", "c"}, false, "abc"},
        {"after the initial text, OK clicked", "x", 0, {"abc"}, true, "xabc"},
        // "あ" and Hangul: the one kept, the other refused as typed.
        {"a character outside code page 932 is refused",
         "",
         0,
         {"\xE3\x81\x82", "\xED\x95\x9C", "z"},
         false,
         "\xE3\x81\x82z"},
        {"the limit counts characters",
         "",
         2,
         {"\xE3\x81\x82", "bc"},
         false,
         "\xE3\x81\x82"
         "b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer = "untouched";
        int rc = 0;
        std::string initial;
        PlatUtf8ToCp932(c.initial, &initial);
        RunModal([&] { rc = PlatInputBox(0, "Input", "Your name?", initial.c_str(), c.maxChars, &answer); },
                 [&] {
                     uint32_t window = 0;
                     UiRect ok{};
                     ASSERT_TRUE(WaitShown([&] {
                         const UiInputDialog *d = SdlShownInputDialog();
                         if (d && SdlBoxWindow()) {
                             window = SDL_GetWindowID(SdlBoxWindow());
                             ok = d->okRect;
                         }
                         return d != nullptr;
                     }));
                     for (const char *t : c.typed)
                         Push(Text(window, t));
                     // Neither Escape nor the close box ends it.
                     Push(Key(window, SDLK_ESCAPE));
                     SDL_Event close;
                     SDL_zero(close);
                     close.type = SDL_WINDOWEVENT;
                     close.window.windowID = window;
                     close.window.event = SDL_WINDOWEVENT_CLOSE;
                     Push(close);
                     bool stillUp = false;
                     SdlOnMain([&] { stillUp = SdlShownInputDialog() != nullptr; });
                     EXPECT_TRUE(stillUp);
                     if (c.clickOk) {
                         int x = ok.x + ok.w / 2, y = ok.y + ok.h / 2;
                         Push(Mouse(SDL_MOUSEBUTTONDOWN, window, x, y));
                         Push(Mouse(SDL_MOUSEBUTTONUP, window, x, y));
                     } else {
                         Push(Key(window, SDLK_RETURN));
                     }
                 });
        EXPECT_EQ(rc, PLAT_IDOK);
        std::string expected;
        PlatUtf8ToCp932(c.answerUtf8, &expected);
        EXPECT_EQ(answer, expected);
    }
}

}  // namespace
