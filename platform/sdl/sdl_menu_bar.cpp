// Menu bars in SDL windows, drawn by the engine's own widget
// (platform/ui/menu_bar.h): a window's bar takes the top of the window, which
// keeps its size while its client area shrinks below the bar; the fullscreen
// strip is the same bar drawn over the top of its owner's picture while it is
// shown. A press on a title opens its items as a popup menu below it (or
// chooses a title that has none) and runs a modal loop on the main thread,
// as Windows' menu mode does: the pointer moving to another title opens
// that one's menu, Left and Right step through the titles, and a choice
// posts PLAT_MSG_COMMAND with the item's id, to the window or to the strip.
#include "platform/sdl/sdl_internal.h"

#include "platform/menu_bar.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/popup_menu.h"

namespace {

UiMenuBar sBars[PLAT_WINDOW_COUNT];

struct Strip {
    int exists, owner, width, height, shown;
    UiMenuBar bar;
};
Strip sStrip;

// Counts every change of a bar or of the strip: a menu loop whose bar
// changed under it (a call run from inside the loop) ends.
uint64_t sBarChanges;
int sInMenuLoop;
// Counts every change of what a window's bar shows (its layout, the title
// under the mouse, the open title): the presentation draws the bar anew
// only after one.
uint64_t sBarLooks[PLAT_WINDOW_COUNT];

void SetHot(UiMenuBar *bar, int index, int hot, int open)
{
    if (bar->hot == hot && bar->open == open)
        return;
    bar->hot = hot;
    bar->open = open;
    sBarLooks[index]++;
}

// Lays the bar out again for another width, from its own model.
void Relayout(UiMenuBar *bar, int width, int height)
{
    std::vector<std::string> texts = bar->texts;
    std::vector<PlatMenuItem> model = bar->model;
    for (size_t i = 0; i < model.size(); i++)
        model[i].text = texts[i].c_str();
    UiBarLayout(bar, model.data(), (int)model.size(), width, height);
}

// Takes or gives back the top of the window: SDL's window keeps its size,
// the client surface is what the bar leaves, and the window is painted anew.
void SetBarHeight(int index, int height)
{
    SdlWindow &w = gSdlWindows[index];
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w.window, &ww, &wh);
    w.barHeight = height;
    SdlSurfaceResize(index, ww, wh - height);
    SdlRefreshInfo(index);
    PlatPostMessage(index, PLAT_MSG_ERASEBKGND, 0, 0);
    PlatPostMessage(index, PLAT_MSG_PAINT, 0, 0);
}

// The bar a window shows at its top, or the strip shown over it; null for
// none. *stripped tells which.
UiMenuBar *BarOf(int index, bool *stripped)
{
    *stripped = false;
    if (gSdlWindows[index].barHeight > 0)
        return &sBars[index];
    if (sStrip.exists && sStrip.shown && sStrip.owner == index) {
        *stripped = true;
        return &sStrip.bar;
    }
    return nullptr;
}

void PostChoice(int index, bool stripped, uint32_t id)
{
    if (stripped)
        PlatPostMessage(PLAT_MENU_STRIP_WINDOW, PLAT_MSG_COMMAND, id, 0);
    else
        PlatPostMessage(index, PLAT_MSG_COMMAND, id, 0);
}

bool HasItems(const UiMenuBar *bar, int title)
{
    return (bar->titles[(size_t)title].flags & PLAT_MENU_SUBMENU) != 0;
}

// The next title from `title` in direction step that can be opened.
int StepTitle(const UiMenuBar *bar, int title, int step)
{
    int n = (int)bar->titles.size();
    for (int k = 1; k <= n; k++) {
        int t = ((title + step * k) % n + n) % n;
        if (UiBarTitleEnabled(bar, t))
            return t;
    }
    return title;
}

// The menu loop of a bar, entered with a press on an enabled title.
struct MenuLoop {
    int index;
    bool stripped;
    UiMenuBar *bar;
    int top;  // the client surface's top in the window (below a window's bar)
    UiPopupMenu menu;
    bool menuOpen;
    uint32_t chosen;
};

void Present(const MenuLoop &m) { SdlPresentNow(m.index); }

// Opens a title: its items as a popup menu below it. A title that has none
// is chosen by a press, and only highlighted when the keys step onto it.
// UI_POPUP_GOING_ON or UI_POPUP_CHOSEN.
int OpenTitle(MenuLoop *m, int title, bool pressed)
{
    UiMenuBar *bar = m->bar;
    SdlSetShownPopup(nullptr, -1);
    m->menuOpen = false;
    SetHot(bar, m->index, title, title);
    if (!HasItems(bar, title)) {
        if (!pressed)
            return UI_POPUP_GOING_ON;
        m->chosen = bar->titles[(size_t)title].id;
        return UI_POPUP_CHOSEN;
    }
    std::vector<PlatMenuItem> items;
    UiBarSubmenu(bar, title, &items);
    SdlWindow &w = gSdlWindows[m->index];
    int areaW, areaH;
    {
        std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
        areaW = w.shadowW;
        areaH = w.shadowH;
    }
    // Right below the title: the client area's top, or below the strip.
    int y = m->stripped ? bar->height : 0;
    if (!items.empty() &&
        UiPopupOpen(&m->menu, items.data(), (int)items.size(), bar->titles[(size_t)title].x, y, areaW,
                    areaH) == 0) {
        m->menuOpen = true;
        SdlSetShownPopup(&m->menu, m->index);
    }
    return UI_POPUP_GOING_ON;
}

int MouseOnBar(MenuLoop *m, const SDL_Event &ev, int x, int y)
{
    int title = UiBarHit(m->bar, x, y);
    bool enabled = UiBarTitleEnabled(m->bar, title);
    if (ev.type == SDL_MOUSEMOTION) {
        // Only another title with items takes over, as on Windows.
        if (enabled && title != m->bar->open && HasItems(m->bar, title))
            return OpenTitle(m, title, false);
        return UI_POPUP_GOING_ON;
    }
    if (ev.type != SDL_MOUSEBUTTONDOWN)
        return UI_POPUP_GOING_ON;
    if ((title == m->bar->open && m->menuOpen) || !enabled)
        return UI_POPUP_DISMISSED;
    return OpenTitle(m, title, true);
}

int KeyEvent(MenuLoop *m, const SDL_Event &ev)
{
    uint32_t ch;
    int key = SdlUiKeyOf(ev.key.keysym, &ch);
    bool topLevel = !m->menuOpen || m->menu.levels.size() <= 1;
    if (topLevel && key == UI_KEY_LEFT)
        return OpenTitle(m, StepTitle(m->bar, m->bar->open, -1), false);
    if (topLevel && key == UI_KEY_RIGHT) {
        const UiMenuLevel *lv = m->menuOpen ? &m->menu.levels.back() : nullptr;
        bool intoSubmenu = lv && lv->hot >= 0 && (lv->rows[(size_t)lv->hot].flags & PLAT_MENU_SUBMENU) &&
            !(lv->rows[(size_t)lv->hot].flags & PLAT_MENU_DISABLED);
        if (!intoSubmenu)
            return OpenTitle(m, StepTitle(m->bar, m->bar->open, 1), false);
    }
    if (!m->menuOpen) {
        // A highlighted title without items: Enter chooses it.
        if (key == UI_KEY_ENTER || key == UI_KEY_SPACE)
            return OpenTitle(m, m->bar->open, true);
        return key == UI_KEY_ESCAPE ? UI_POPUP_DISMISSED : UI_POPUP_GOING_ON;
    }
    if (key == 0)
        return UI_POPUP_GOING_ON;
    return UiPopupKey(&m->menu, key, ch, &m->chosen);
}

// One event of the loop's window.
int LoopEvent(MenuLoop *m, const SDL_Event &ev)
{
    int x = 0, y = 0;
    switch (ev.type) {
    case SDL_WINDOWEVENT: return SdlWindowEventEndsMenu(ev) ? UI_POPUP_DISMISSED : UI_POPUP_GOING_ON;
    case SDL_KEYDOWN: return KeyEvent(m, ev);
    case SDL_MOUSEMOTION:
        x = ev.motion.x;
        y = ev.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        x = ev.button.x;
        y = ev.button.y;
        break;
    default: return UI_POPUP_GOING_ON;
    }
    if (y >= 0 && y < m->bar->height)
        return MouseOnBar(m, ev, x, y);
    int kind = ev.type == SDL_MOUSEMOTION ? UI_MOUSE_MOVE
        : ev.type == SDL_MOUSEBUTTONDOWN  ? UI_MOUSE_DOWN
                                          : UI_MOUSE_UP;
    if (!m->menuOpen)
        return kind == UI_MOUSE_DOWN ? UI_POPUP_DISMISSED : UI_POPUP_GOING_ON;
    return UiPopupMouse(&m->menu, kind, x, y - m->top, &m->chosen);
}

// Runs the menu loop from a press on a title. Other windows' events go on
// to the engine; the window's own input is the menu's.
void RunMenuLoop(int index, bool stripped, UiMenuBar *bar, int title)
{
    MenuLoop m{};
    m.index = index;
    m.stripped = stripped;
    m.bar = bar;
    m.top = stripped ? 0 : gSdlWindows[index].barHeight;
    uint32_t windowId = gSdlWindows[index].id;
    sInMenuLoop = 1;
    uint64_t changes = sBarChanges;
    int state = OpenTitle(&m, title, true);
    SDL_CaptureMouse(SDL_TRUE);
    Present(m);
    while (state == UI_POPUP_GOING_ON && !PlatTerminationSignalled()) {
        SDL_Event ev;
        if (!SDL_WaitEventTimeout(&ev, 100)) {
            SdlRunPendingCalls();
        } else if (ev.type == SdlWakeEventType()) {
            SdlRunPendingCalls();
            SdlRunPendingPresents();
        } else if (SdlEventWindow(ev) != windowId) {
            // Typing goes nowhere else while a menu is open.
            if (ev.type != SDL_KEYDOWN && ev.type != SDL_KEYUP && ev.type != SDL_TEXTINPUT &&
                ev.type != SDL_TEXTEDITING)
                SdlHandleEvent(&ev);
            continue;
        } else {
            SdlNoteMouseButton(&ev);
            state = LoopEvent(&m, ev);
            if (ev.type == SDL_WINDOWEVENT)
                SdlHandleEvent(&ev);
        }
        // The bar was rebuilt, taken away or hidden meanwhile, or the window
        // went: the menu closes with nothing chosen.
        if (sBarChanges != changes || !gSdlWindows[index].window) {
            state = UI_POPUP_DISMISSED;
            break;
        }
        if (state == UI_POPUP_GOING_ON)
            Present(m);
    }
    SDL_CaptureMouse(SDL_FALSE);
    SdlSetShownPopup(nullptr, -1);
    sInMenuLoop = 0;
    if (sBarChanges == changes) {
        SetHot(bar, index, -1, -1);
        if (gSdlWindows[index].window)
            Present(m);
    }
    if (state == UI_POPUP_CHOSEN)
        PostChoice(index, stripped, m.chosen);
}

}  // namespace

int SdlBarMouse(int index, const SDL_Event *ev)
{
    bool stripped;
    UiMenuBar *bar = BarOf(index, &stripped);
    if (!bar)
        return 0;
    bool motion = ev->type == SDL_MOUSEMOTION;
    int x = motion ? ev->motion.x : ev->button.x, y = motion ? ev->motion.y : ev->button.y;
    int title = y >= 0 && y < bar->height ? UiBarHit(bar, x, y) : -1;
    if (title != bar->hot) {
        SetHot(bar, index, title, bar->open);
        SdlPresentNow(index);
    }
    if (y < 0 || y >= bar->height)
        return 0;
    int popupWindow;
    // One modal loop at a time: a press while a box or a menu is up opens
    // nothing.
    if (ev->type == SDL_MOUSEBUTTONDOWN && ev->button.button == SDL_BUTTON_LEFT &&
        UiBarTitleEnabled(bar, title) && !sInMenuLoop && !SdlShownPopup(&popupWindow) && !SdlBoxWindow())
        RunMenuLoop(index, stripped, bar, title);
    return 1;
}

uint64_t SdlBarLooks(int index) { return sBarLooks[index]; }

void SdlBarPaint(int index, uint32_t *pixels, int width)
{
    SdlWindow &w = gSdlWindows[index];
    UiCanvas canvas = {pixels, width, w.barHeight};
    UiBarPaint(&sBars[index], &canvas);
}

int SdlStripOver(int index) { return sStrip.exists && sStrip.shown && sStrip.owner == index; }

void SdlStripPaint(UiCanvas *canvas) { UiBarPaint(&sStrip.bar, canvas); }

void SdlBarResized(int index, int width)
{
    if (gSdlWindows[index].barHeight > 0 && sBars[index].width != width) {
        Relayout(&sBars[index], width, gSdlWindows[index].barHeight);
        sBarLooks[index]++;
    }
}

void SdlBarWindowGone(int index)
{
    sBars[index] = UiMenuBar{};
    sBarLooks[index]++;
    sBarChanges++;
}

void SdlMenuBarsShutdown(void)
{
    for (UiMenuBar &bar : sBars)
        bar = UiMenuBar{};
    sStrip = Strip{};
    sBarChanges++;
}

int SdlWindowSetMenuBar(int index, const PlatMenuItem *items, int count)
{
    int rc = PLAT_ERR_NO_WINDOW;
    SdlOnMain([&] {
        SdlWindow &w = gSdlWindows[index];
        if (!w.window)
            return;
        sBarChanges++;
        sBarLooks[index]++;
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w.window, &ww, &wh);
        rc = 0;
        if (!items)
            sBars[index] = UiMenuBar{};
        else if (UiBarLayout(&sBars[index], items, count, ww, PLAT_MENU_BAR_HEIGHT) != 0)
            rc = PLAT_ERR;  // no font to draw it with: no bar
        int height = items && rc == 0 ? PLAT_MENU_BAR_HEIGHT : 0;
        if (height != w.barHeight)
            SetBarHeight(index, height);
        SdlPresentNow(index);
    });
    return rc;
}

int SdlMenuStripCreate(int owner, int width, int height)
{
    SdlOnMain([&] {
        sBarChanges++;
        sStrip = Strip{};
        sStrip.exists = 1;
        sStrip.owner = owner;
        sStrip.width = width;
        sStrip.height = height;
        UiBarLayout(&sStrip.bar, nullptr, 0, width, height);
    });
    return 0;
}

int SdlMenuStripSetMenu(const PlatMenuItem *items, int count)
{
    int rc = 0;
    SdlOnMain([&] {
        sBarChanges++;
        if (UiBarLayout(&sStrip.bar, items, items ? count : 0, sStrip.width, sStrip.height) != 0)
            rc = PLAT_ERR;
        if (sStrip.shown && sStrip.owner >= 0 && sStrip.owner < PLAT_WINDOW_COUNT &&
            gSdlWindows[sStrip.owner].window)
            SdlPresentNow(sStrip.owner);
    });
    return rc;
}

int SdlMenuStripShow(int on)
{
    SdlOnMain([&] {
        if (sStrip.shown == on)
            return;
        sBarChanges++;
        sStrip.shown = on;
        sStrip.bar.hot = sStrip.bar.open = -1;
        if (sStrip.owner >= 0 && sStrip.owner < PLAT_WINDOW_COUNT && gSdlWindows[sStrip.owner].window)
            SdlPresentNow(sStrip.owner);
    });
    return 0;
}

void SdlMenuStripDestroy(void)
{
    SdlOnMain([&] {
        bool wasShown = sStrip.shown;
        int owner = sStrip.owner;
        sBarChanges++;
        sStrip = Strip{};
        if (wasShown && owner >= 0 && owner < PLAT_WINDOW_COUNT && gSdlWindows[owner].window)
            SdlPresentNow(owner);
    });
}
