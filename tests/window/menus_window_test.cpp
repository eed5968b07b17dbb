// The SDL backend's popup menu, menu bar, fullscreen strip, input box, text
// dialog and edit field on a real X server, driven by synthetic input: the
// menu drawn over window 0's picture answers the mouse and the keys as the
// widget does and leaves the picture as it was; a choice on the drawn bar or
// strip posts the id the headless backend posts for it; the input box keeps
// typed text until OK or Enter, whatever else happens; the text dialog ends
// with OK or Cancel only and keeps Enter as a line end in its answer; the edit field over window 0 takes the window's
// typing only while it has the focus.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/menu_bar.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/text.h"
#include "platform/text_entry.h"
#include "platform/ui/input_dialog.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/popup_menu.h"

namespace menus_window_test {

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
                         // The level may open only once the main thread
                         // has caught up with the events pushed before.
                         if (s.what != KEY && s.what != PRESS_OUTSIDE) {
                             ASSERT_TRUE(WaitShown([&] {
                                 if ((int)m->levels.size() <= s.level)
                                     return false;
                                 RowCentre(m, s.level, s.row, &x, &y);
                                 return true;
                             }));
                         }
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

TEST_F(MenusWindowTest, TextDialogEndsWithOkOrCancelOnly)
{
    enum { CLICK_OK, TAB_ENTER, ESCAPE, CLICK_CANCEL };
    struct Case {
        const char *what;
        const char *initial;
        std::vector<const char *> typed;  // "\n" Enter, "\r" Ctrl+Enter
        int end;
        int rc;
        const char *answerUtf8;  // nullptr: left as it was
    } cases[] = {
        // Enter (and Ctrl+Enter) in the field is a line end; the answer
        // holds both lines, ended with CR LF.
        {"two lines with Enter and Ctrl+Enter between, then OK",
         "x",
         {"y", "\n", "\xE3\x81\x82", "\r", "z"},
         CLICK_OK,
         PLAT_IDOK,
         "xy\r\n\xE3\x81\x82\r\nz"},
        {"a click on OK", "", {"abc"}, CLICK_OK, PLAT_IDOK, "abc"},
        {"Tab to OK, then Enter presses it", "", {"a", "\n", "b"}, TAB_ENTER, PLAT_IDOK, "a\r\nb"},
        {"Escape cancels", "x", {"y"}, ESCAPE, PLAT_IDCANCEL, nullptr},
        {"a click on Cancel", "", {"abc"}, CLICK_CANCEL, PLAT_IDCANCEL, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer = "untouched", caption, initial;
        PlatUtf8ToCp932("\xE7\xB7\xA8\xE9\x9B\x86", &caption);  // 編集
        PlatUtf8ToCp932(c.initial, &initial);
        int rc = 0;
        RunModal([&] { rc = PlatTextDialog(0, caption.c_str(), initial.c_str(), 256, &answer); },
                 [&] {
                     uint32_t window = 0;
                     UiRect ok{}, cancel{};
                     ASSERT_TRUE(WaitShown([&] {
                         const UiInputDialog *d = SdlShownInputDialog();
                         if (d && SdlBoxWindow()) {
                             window = SDL_GetWindowID(SdlBoxWindow());
                             ok = d->okRect;
                             cancel = d->cancelRect;
                         }
                         return d != nullptr;
                     }));
                     for (const char *t : c.typed) {
                         SDL_Event ev = Text(window, t);
                         if (t[0] == '\n' || t[0] == '\r') {
                             ev = Key(window, SDLK_RETURN);
                             if (t[0] == '\r')
                                 ev.key.keysym.mod = KMOD_LCTRL;
                         }
                         Push(ev);
                     }
                     // The close box does nothing: the dialog has no Close.
                     SDL_Event close;
                     SDL_zero(close);
                     close.type = SDL_WINDOWEVENT;
                     close.window.windowID = window;
                     close.window.event = SDL_WINDOWEVENT_CLOSE;
                     Push(close);
                     SdlOnMain([] {});
                     bool stillUp = false;
                     SdlOnMain([&] {
                         stillUp = SdlShownInputDialog() != nullptr &&
                             SDL_GetWindowTitle(SdlBoxWindow()) == std::string("\xE7\xB7\xA8\xE9\x9B\x86");
                     });
                     EXPECT_TRUE(stillUp);
                     const UiRect &b = c.end == CLICK_OK ? ok : cancel;
                     switch (c.end) {
                     case TAB_ENTER:
                         Push(Key(window, SDLK_TAB));
                         Push(Key(window, SDLK_RETURN));
                         break;
                     case ESCAPE: Push(Key(window, SDLK_ESCAPE)); break;
                     default:
                         Push(Mouse(SDL_MOUSEBUTTONDOWN, window, b.x + b.w / 2, b.y + b.h / 2));
                         Push(Mouse(SDL_MOUSEBUTTONUP, window, b.x + b.w / 2, b.y + b.h / 2));
                         break;
                     }
                 });
        EXPECT_EQ(rc, c.rc);
        std::string expected = "untouched";
        if (c.answerUtf8)
            PlatUtf8ToCp932(c.answerUtf8, &expected);
        EXPECT_EQ(answer, expected);
    }
}

// The engine's messages queued for window 0 so far, of one kind.
std::vector<PlatMessage> TakeMessages(uint32_t kind)
{
    std::vector<PlatMessage> out;
    PlatMessage m;
    while (PlatPeekMessage(&m, 1))
        if (m.window == 0 && m.message == kind)
            out.push_back(m);
    return out;
}

TEST_F(MenusWindowTest, EditFieldTakesTheWindowsTypingOnlyWithTheFocus)
{
    const UiRect field = {40, 50, 200, 26};
    uint32_t window = SDL_GetWindowID(gSdlWindows[0].window);
    auto pixel = [](int x, int y) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        uint32_t v = 0;
        if (SdlReadBackClient(0, &px, &w, &h) == 0 && x < w && y < h)
            memcpy(&v, &px[((size_t)y * w + x) * 4], 4);
        return v & 0xFFFFFF;
    };
    auto text = [] {
        std::string cp932, utf8;
        if (PlatEditFieldGetText(&cp932) != 0)
            return std::string("(no field)");
        PlatCp932ToUtf8(cp932.c_str(), &utf8);
        return utf8;
    };
    auto inside = [&](uint32_t type) {
        return Mouse(type, window, field.x + field.w - 10, field.y + field.h / 2);
    };
    ASSERT_EQ(PlatEditFieldCreate(0, "ab", field.x, field.y, field.w, field.h, 6), 0);
    // Drawn over the window's picture: white inside, the picture around.
    EXPECT_EQ(pixel(field.x + field.w - 10, field.y + field.h / 2), 0xFFFFFFu);
    EXPECT_EQ(pixel(field.x - 10, field.y), kBackground & 0xFFFFFF);

    // Without the focus, typing is the window's.
    Push(Text(window, "q"));
    std::vector<PlatMessage> chars = TakeMessages(PLAT_MSG_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wParam, (uint64_t)'q');
    EXPECT_EQ(text(), "ab");

    // A click inside gives it the focus, and the window sees neither the
    // click nor the typing: "あ" then Backspace, Hangul refused, Left and
    // a character before the last, the limit of 6 characters kept.
    Push(inside(SDL_MOUSEBUTTONDOWN));
    Push(inside(SDL_MOUSEBUTTONUP));
    EXPECT_TRUE(TakeMessages(PLAT_MSG_LBUTTONDOWN).empty());
    Push(Text(window, "c\xE3\x81\x82"));
    Push(Key(window, SDLK_BACKSPACE));
    Push(Text(window, "\xED\x95\x9C"));
    Push(Key(window, SDLK_LEFT));
    Push(Text(window, "XYZW"));
    EXPECT_TRUE(TakeMessages(PLAT_MSG_CHAR).empty());
    EXPECT_EQ(text(), "abXYZc");

    // A click elsewhere in the window takes the focus away.
    Push(Mouse(SDL_MOUSEBUTTONDOWN, window, 400, 300));
    Push(Mouse(SDL_MOUSEBUTTONUP, window, 400, 300));
    EXPECT_EQ(TakeMessages(PLAT_MSG_LBUTTONDOWN).size(), 1u);
    Push(Text(window, "r"));
    EXPECT_EQ(TakeMessages(PLAT_MSG_CHAR).size(), 1u);

    // The engine gives it the focus, and sets its text.
    ASSERT_EQ(PlatEditFieldFocus(1), 0);
    ASSERT_EQ(PlatEditFieldSetText("k"), 0);
    Push(Text(window, "m"));
    EXPECT_TRUE(TakeMessages(PLAT_MSG_CHAR).empty());
    EXPECT_EQ(text(), "km");

    // Gone, it leaves the picture as it was.
    ASSERT_EQ(PlatEditFieldDestroy(), 0);
    EXPECT_EQ(pixel(field.x + field.w - 10, field.y + field.h / 2), kBackground & 0xFFFFFF);
    EXPECT_EQ(text(), "(no field)");
    EXPECT_NE(PlatEditFieldDestroy(), 0);
}

// The bar's model (code page 932): "ファイル(&F)" holding Open and a Recent
// submenu with an id over 16 bits, a separator, a greyed title, and "&Help",
// a title without items.
std::vector<PlatMenuItem> BarModel()
{
    return {
        {"\x83\x74\x83\x40\x83\x43\x83\x8B(&F)", 0, PLAT_MENU_SUBMENU, 0},
        {"&Open", 11, 0, 1},
        {"Recent", 0, PLAT_MENU_SUBMENU, 1},
        {"One", 70000, 0, 2},
        {"", 0, PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED, 0},
        {"Grey", 3, PLAT_MENU_DISABLED, 0},
        {"&Help", 4, 0, 0},
    };
}
enum { TITLE_FILE = 0, TITLE_GREY = 1, TITLE_HELP = 2 };

// The bar as the backend lays it out, from the same model in UTF-8.
struct LaidOutBar {
    std::vector<std::string> texts;
    std::vector<PlatMenuItem> items;
    UiMenuBar bar;
};
void LayOut(LaidOutBar *out, int width)
{
    std::vector<PlatMenuItem> model = BarModel();
    out->texts.resize(model.size());
    for (size_t i = 0; i < model.size(); i++)
        PlatCp932ToUtf8(model[i].text, &out->texts[i]);
    out->items = model;
    for (size_t i = 0; i < model.size(); i++)
        out->items[i].text = out->texts[i].c_str();
    UiBarLayout(&out->bar, out->items.data(), (int)out->items.size(), width, PLAT_MENU_BAR_HEIGHT);
}

class MenuBarWindowTest : public MenusWindowTest {
protected:
    // Runs `drive` on another thread while this one, the main thread, takes
    // the window's events and keeps every message they post.
    std::vector<PlatMessage> RunDriven(const std::function<void()> &drive)
    {
        std::vector<PlatMessage> posted;
        std::atomic<bool> done{false};
        std::thread driver([&] {
            drive();
            done = true;
        });
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        PlatMessage m;
        while (!done && std::chrono::steady_clock::now() < until) {
            while (PlatPeekMessage(&m, 1))
                posted.push_back(m);
            PlatWaitMessage(20);
        }
        driver.join();
        while (PlatPeekMessage(&m, 1))
            posted.push_back(m);
        return posted;
    }

    // Steps of a player at a bar whose top is at window y 0: a press on a
    // title, a click or a move on a row of the open menu, or a key.
    enum { PRESS_TITLE, MOVE_ROW, CLICK_ROW, KEY };
    struct Step {
        int what, a, b;  // title, or level and row
        SDL_Keycode key;
    };
    // Carries the steps out; `clientTop` is the menu area's top in the window.
    void Play(const std::vector<Step> &steps, const UiMenuBar &bar, int clientTop)
    {
        uint32_t window = SDL_GetWindowID(gSdlWindows[0].window);
        for (const Step &s : steps) {
            if (s.what == PRESS_TITLE) {
                const UiBarTitle &t = bar.titles[(size_t)s.a];
                int x = t.x + t.w / 2, y = PLAT_MENU_BAR_HEIGHT / 2;
                Push(Mouse(SDL_MOUSEMOTION, window, x, y));
                Push(Mouse(SDL_MOUSEBUTTONDOWN, window, x, y));
                Push(Mouse(SDL_MOUSEBUTTONUP, window, x, y));
            } else if (s.what == KEY) {
                Push(Key(window, s.key));
            } else {
                int x = 0, y = 0;
                ASSERT_TRUE(WaitShown([&] {
                    int w;
                    const UiPopupMenu *m = SdlShownPopup(&w);
                    if (!m || (int)m->levels.size() <= s.a)
                        return false;
                    RowCentre(m, s.a, s.b, &x, &y);
                    return true;
                }));
                y += clientTop;
                Push(Mouse(SDL_MOUSEMOTION, window, x, y));
                if (s.what == CLICK_ROW) {
                    Push(Mouse(SDL_MOUSEBUTTONDOWN, window, x, y));
                    Push(Mouse(SDL_MOUSEBUTTONUP, window, x, y));
                }
            }
            // Handled in order before the main thread runs this.
            SdlOnMain([] {});
        }
    }

    static std::vector<PlatMessage> Commands(const std::vector<PlatMessage> &posted)
    {
        std::vector<PlatMessage> out;
        for (const PlatMessage &m : posted)
            if (m.message == PLAT_MSG_COMMAND)
                out.push_back(m);
        return out;
    }

    static uint32_t Pixel(const std::vector<uint8_t> &px, int w, int x, int y)
    {
        uint32_t v;
        memcpy(&v, &px[((size_t)y * w + x) * 4], 4);
        return v & 0xFFFFFF;
    }
};

const uint32_t kBarFace = 0xF2F2F2;

TEST_F(MenuBarWindowTest, BarTakesTheTopOfTheWindowAndItsClicks)
{
    PlatWindowInfo before, with, after;
    ASSERT_EQ(PlatWindowGetInfo(0, &before), 0);
    std::vector<PlatMenuItem> model = BarModel();
    ASSERT_EQ(PlatWindowSetMenuBar(0, model.data(), (int)model.size()), 0);
    ASSERT_EQ(PlatWindowGetInfo(0, &with), 0);
    // The window keeps its size; the client area shrinks below the bar.
    EXPECT_EQ(with.clientWidth, before.clientWidth);
    EXPECT_EQ(with.clientHeight, before.clientHeight - PLAT_MENU_BAR_HEIGHT);
    EXPECT_EQ(with.client.y, before.client.y + PLAT_MENU_BAR_HEIGHT);
    EXPECT_EQ(with.outer.w, before.outer.w);
    EXPECT_EQ(with.outer.h, before.outer.h);
    int ww = 0, wh = 0;
    SdlOnMain([&] { SDL_GetWindowSize(gSdlWindows[0].window, &ww, &wh); });
    EXPECT_EQ(wh, 360);

    // The bar is drawn above the picture, its labels in anti-aliased ink.
    ASSERT_EQ(PlatWindowFillRect(0, nullptr, kBackground), 0);
    ASSERT_EQ(PlatWindowPresent(0, 2), 0);
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_EQ(SdlReadBackWindow(0, &px, &w, &h), 0);
    ASSERT_EQ(h, 360);
    EXPECT_EQ(Pixel(px, w, 1, 1), kBarFace);
    EXPECT_EQ(Pixel(px, w, 1, PLAT_MENU_BAR_HEIGHT), kBackground & 0xFFFFFF);
    EXPECT_EQ(Pixel(px, w, 1, h - 1), kBackground & 0xFFFFFF);
    LaidOutBar laid;
    LayOut(&laid, 480);
    ASSERT_EQ(laid.bar.titles.size(), 3u);
    std::set<uint32_t> inks;
    const UiBarTitle &file = laid.bar.titles[TITLE_FILE];
    for (int y = 0; y < PLAT_MENU_BAR_HEIGHT - 1; y++)
        for (int x = file.x; x < file.x + file.w; x++)
            inks.insert(Pixel(px, w, x, y));
    EXPECT_TRUE(inks.count(0x1A1A1A));
    EXPECT_GT(inks.size(), 4u);  // shades between the ink and the face

    // A click below the bar reaches the engine in client coordinates; one on
    // the bar's gap does not.
    uint32_t window = SDL_GetWindowID(gSdlWindows[0].window);
    std::vector<PlatMessage> posted = RunDriven([&] {
        Push(Mouse(SDL_MOUSEBUTTONDOWN, window, 470, 5));
        Push(Mouse(SDL_MOUSEBUTTONDOWN, window, 100, 119));
        SdlOnMain([] {});
    });
    int presses = 0;
    for (const PlatMessage &m : posted)
        if (m.message == PLAT_MSG_LBUTTONDOWN) {
            presses++;
            EXPECT_EQ(PlatSignedLo((uint64_t)m.lParam), 100);
            EXPECT_EQ(PlatSignedHi((uint64_t)m.lParam), 100);
        }
    EXPECT_EQ(presses, 1);

    ASSERT_EQ(PlatWindowSetMenuBar(0, nullptr, 0), 0);
    ASSERT_EQ(PlatWindowGetInfo(0, &after), 0);
    EXPECT_EQ(after.clientHeight, before.clientHeight);
    EXPECT_EQ(after.client.y, before.client.y);
}

// What the player does on the drawn bar, and the id it posts (0: none); the
// headless backend posts the same message for a choice of that id.
TEST_F(MenuBarWindowTest, ChoiceOnTheDrawnBarPostsTheIdHeadlessPosts)
{
    struct Case {
        const char *what;
        std::vector<Step> steps;
        uint32_t id;
    } cases[] = {
        {"a title's item", {{PRESS_TITLE, TITLE_FILE, 0, 0}, {CLICK_ROW, 0, 0, 0}}, 11},
        {"into a submenu, an id over 16 bits",
         {{PRESS_TITLE, TITLE_FILE, 0, 0}, {MOVE_ROW, 0, 1, 0}, {CLICK_ROW, 1, 0, 0}},
         70000},
        {"a title without items", {{PRESS_TITLE, TITLE_HELP, 0, 0}}, 4},
        {"a greyed title opens nothing", {{PRESS_TITLE, TITLE_GREY, 0, 0}}, 0},
        {"a second press on the open title closes it",
         {{PRESS_TITLE, TITLE_FILE, 0, 0}, {MOVE_ROW, 0, 0, 0}, {PRESS_TITLE, TITLE_FILE, 0, 0}},
         0},
        {"Right steps to the next title, Enter chooses it",
         {{PRESS_TITLE, TITLE_FILE, 0, 0}, {KEY, 0, 0, SDLK_RIGHT}, {KEY, 0, 0, SDLK_RETURN}},
         4},
        {"arrows and Enter in the menu",
         {{PRESS_TITLE, TITLE_FILE, 0, 0}, {MOVE_ROW, 0, 0, 0}, {KEY, 0, 0, SDLK_RETURN}},
         11},
        {"Escape", {{PRESS_TITLE, TITLE_FILE, 0, 0}, {MOVE_ROW, 0, 0, 0}, {KEY, 0, 0, SDLK_ESCAPE}}, 0},
    };
    std::vector<PlatMenuItem> model = BarModel();
    ASSERT_EQ(PlatWindowSetMenuBar(0, model.data(), (int)model.size()), 0);
    LaidOutBar laid;
    LayOut(&laid, 480);
    ASSERT_EQ(laid.bar.titles.size(), 3u);
    std::vector<PlatMessage> sdlChoices;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlatMessage> posted = RunDriven([&] { Play(c.steps, laid.bar, PLAT_MENU_BAR_HEIGHT); });
        std::vector<PlatMessage> commands = Commands(posted);
        for (const PlatMessage &m : posted)
            EXPECT_NE(m.message, (uint32_t)PLAT_MSG_LBUTTONDOWN);  // the bar's clicks are its own
        bool closed = false;
        SdlOnMain([&] {
            int pw;
            closed = SdlShownPopup(&pw) == nullptr;
        });
        EXPECT_TRUE(closed);
        // The loop's own clicks leave no button held down.
        EXPECT_EQ(PlatMouseButtons() & PLAT_MOUSE_LEFT, 0u);
        if (c.id == 0) {
            EXPECT_TRUE(commands.empty());
            continue;
        }
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_EQ(commands[0].window, 0);
        EXPECT_EQ(commands[0].wParam, c.id);
        sdlChoices.push_back(commands[0]);
    }

    // The headless backend, given the same bar and the same choices.
    PlatShutdown();
    ASSERT_EQ(PlatInitWith(PlatHeadlessBackend()), 0);
    PlatWindowDesc d{};
    d.index = 0;
    d.title = "menus";
    d.clientWidth = 480;
    d.clientHeight = 360;
    ASSERT_EQ(PlatWindowCreate(&d), 0);
    ASSERT_EQ(PlatWindowSetMenuBar(0, model.data(), (int)model.size()), 0);
    for (const PlatMessage &sdl : sdlChoices) {
        PlatMessage m;
        while (PlatPeekMessage(&m, 1)) {
        }
        ASSERT_EQ(PlatHeadlessChooseMenuItem(0, (uint32_t)sdl.wParam), 0);
        ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
        EXPECT_EQ(m.window, sdl.window);
        EXPECT_EQ(m.message, sdl.message);
        EXPECT_EQ(m.wParam, sdl.wParam);
        EXPECT_EQ(m.lParam, sdl.lParam);
    }
}

TEST_F(MenuBarWindowTest, StripShowsOverThePictureAndPostsToItsProcedure)
{
    struct Got {
        int window;
        uint32_t message;
        uint64_t wParam;
    };
    std::vector<Got> got;
    auto proc = [](const PlatMessage *m, int64_t *, void *user) {
        ((std::vector<Got> *)user)->push_back({m->window, m->message, m->wParam});
        return (int)PLAT_PROC_DEFAULT;
    };
    ASSERT_EQ(PlatMenuStripCreate(0, 480, PLAT_MENU_BAR_HEIGHT, proc, &got), 0);
    std::vector<PlatMenuItem> model = BarModel();
    ASSERT_EQ(PlatMenuStripSetMenu(model.data(), (int)model.size()), 0);
    auto top = [](uint32_t *at) {
        std::vector<uint8_t> px;
        int w = 0, h = 0;
        ASSERT_EQ(SdlReadBackClient(0, &px, &w, &h), 0);
        ASSERT_EQ(h, 360);  // the strip takes nothing from the client area
        *at = Pixel(px, w, 1, 1);
    };
    uint32_t pixel = 0;
    top(&pixel);
    EXPECT_EQ(pixel, kBackground & 0xFFFFFF);  // made hidden
    ASSERT_EQ(PlatMenuStripShow(1), 0);
    top(&pixel);
    EXPECT_EQ(pixel, kBarFace);

    LaidOutBar laid;
    LayOut(&laid, 480);
    uint32_t window = SDL_GetWindowID(gSdlWindows[0].window);
    std::vector<PlatMessage> posted = RunDriven([&] {
        // Over the strip the mouse is the strip's; below it, the window's.
        Push(Mouse(SDL_MOUSEMOTION, window, 100, 5));
        Push(Mouse(SDL_MOUSEMOTION, window, 100, 50));
        Play({{PRESS_TITLE, TITLE_FILE, 0, 0}, {MOVE_ROW, 0, 1, 0}, {CLICK_ROW, 1, 0, 0}}, laid.bar, 0);
    });
    int moves = 0;
    for (const PlatMessage &m : posted)
        if (m.message == PLAT_MSG_MOUSEMOVE) {
            moves++;
            EXPECT_EQ(PlatSignedHi((uint64_t)m.lParam), 50);
        }
    EXPECT_GE(moves, 1);
    std::vector<PlatMessage> commands = Commands(posted);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].window, PLAT_MENU_STRIP_WINDOW);
    PlatDispatchMessage(&commands[0]);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, -1);
    EXPECT_EQ(got[0].message, (uint32_t)PLAT_MSG_COMMAND);
    EXPECT_EQ(got[0].wParam, 70000u);

    // Hidden, it leaves the picture as it was.
    ASSERT_EQ(PlatMenuStripShow(0), 0);
    top(&pixel);
    EXPECT_EQ(pixel, kBackground & 0xFFFFFF);
    PlatMenuStripDestroy();
}

}  // namespace menus_window_test
