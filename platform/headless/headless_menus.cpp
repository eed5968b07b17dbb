// The headless menu strip, the tray icon and the menu models the backend
// keeps, with the player's choices and clicks that tests make.
#include "platform/headless/headless.h"

#include <mutex>

#include "platform/menu_bar.h"

// This one mutex guards both the menu strip and the tray.
static std::mutex sStripMutex;
static HeadlessMenuStrip sStrip;
static HeadlessTray sTray;

void HeadlessCopyMenu(const PlatMenuItem *items, int count, std::vector<HeadlessMenuItem> *out)
{
    out->clear();
    // Null item text is stored as ""; a null item array gives an empty menu.
    for (int i = 0; items && i < count; i++)
        out->push_back({items[i].text ? items[i].text : "", items[i].id, items[i].flags, items[i].depth});
}

void HeadlessMenusReset(void)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    sStrip = HeadlessMenuStrip{};
    sTray = HeadlessTray{};
}

int HeadlessMenuStripCreate(int owner, int width, int height)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    // A new strip replaces any earlier one, including its menu.
    sStrip = HeadlessMenuStrip{};
    sStrip.exists = 1;
    sStrip.owner = owner;
    sStrip.width = width;
    sStrip.height = height;
    return 0;
}

int HeadlessMenuStripSetMenu(const PlatMenuItem *items, int count)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    HeadlessCopyMenu(items, count, &sStrip.menu);
    return 0;
}

int HeadlessMenuStripShow(int on)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    sStrip.shown = on;
    return 0;
}

void HeadlessMenuStripDestroy(void)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    sStrip = HeadlessMenuStrip{};
}

int PlatHeadlessGetMenuStrip(HeadlessMenuStrip *out)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    *out = sStrip;
    return sStrip.exists ? 0 : PLAT_ERR_NO_WINDOW;
}

// An item the player can choose: enabled, neither a separator nor a submenu.
static int Choosable(const std::vector<HeadlessMenuItem> &items, uint32_t id)
{
    // Returns 1 if any item with this id is choosable, so a disabled duplicate does not hide an
    // enabled one with the same id.
    for (const HeadlessMenuItem &it : items)
        if (it.id == id && !(it.flags & (PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED | PLAT_MENU_SUBMENU)))
            return 1;
    return 0;
}

int PlatHeadlessChooseMenuItem(int window, uint32_t id)
{
    // A negative window means the menu strip, which must exist and be shown. No lock is taken here
    // because PlatHeadlessGetMenuStrip takes its own.
    if (window < 0) {
        HeadlessMenuStrip strip;
        if (PlatHeadlessGetMenuStrip(&strip) != 0 || !strip.shown || !Choosable(strip.menu, id))
            return PLAT_ERR;
        PlatMenuStripMessage(PLAT_MSG_COMMAND, id, 0);
        return 0;
    }
    HeadlessWindow w;
    // For an engine window, the item must be choosable in that window's menu bar; the command is
    // posted to the window, and the post's result is returned.
    if (PlatHeadlessGetWindow(window, &w) != 0 || !w.hasMenuBar || !Choosable(w.menuBar, id))
        return PLAT_ERR;
    return PlatPostMessage(window, PLAT_MSG_COMMAND, id, 0);
}

std::string PlatHeadlessMenuText(const std::vector<HeadlessMenuItem> &items)
{
    std::string out;
    for (const HeadlessMenuItem &it : items) {
        // Each line is indented two spaces per depth level. An item at depth 1, "Open" with id 3
        // and checked, gives "  Open #3 [check]". A separator prints "---" with no id, but its
        // other flag tags are still added.
        out.append((size_t)it.depth * 2, ' ');
        out += (it.flags & PLAT_MENU_SEPARATOR) ? "---" : it.text;
        if (!(it.flags & PLAT_MENU_SEPARATOR))
            out += " #" + std::to_string(it.id);
        if (it.flags & PLAT_MENU_SUBMENU)
            out += " [sub]";
        if (it.flags & PLAT_MENU_DISABLED)
            out += " [grey]";
        if (it.flags & PLAT_MENU_CHECKED)
            out += " [check]";
        out += "\n";
    }
    return out;
}

int HeadlessTrayIconSet(int owner, uint32_t iconId, uint32_t callbackMessage, const PlatPicture *icon,
                        const char *tip, int add)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    // As the system's tray: an add of a shown icon and a change of a missing
    // one are refused.
    if (add == sTray.shown)
        return PLAT_ERR;
    sTray.shown = 1;
    sTray.owner = owner;
    sTray.iconId = iconId;
    sTray.callbackMessage = callbackMessage;
    // A null icon marks the program's own icon. Otherwise pixels are copied row by row, width*4
    // bytes per row, which drops any stride padding.
    sTray.programIcon = icon == nullptr;
    sTray.icon.clear();
    for (int y = 0; icon && y < icon->height; y++) {
        const uint8_t *row = icon->pixels + (size_t)y * (size_t)icon->stride;
        sTray.icon.insert(sTray.icon.end(), row, row + (size_t)icon->width * 4);
    }
    sTray.tip = tip ? tip : "";
    (add ? sTray.adds : sTray.modifies)++;
    return 0;
}

int HeadlessTrayIconRemove(void)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    if (!sTray.shown)
        return PLAT_ERR;
    // Removing the icon clears everything else but keeps the tray menu.
    std::vector<HeadlessMenuItem> menu = sTray.menu;
    sTray = HeadlessTray{};
    sTray.menu = menu;
    return 0;
}

int HeadlessTraySetMenu(const PlatMenuItem *items, int count)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    HeadlessCopyMenu(items, count, &sTray.menu);
    return 0;
}

void PlatHeadlessGetTray(HeadlessTray *out)
{
    std::lock_guard<std::mutex> g(sStripMutex);
    *out = sTray;
}

int PlatHeadlessTrayClick(uint32_t mouseMessage)
{
    HeadlessTray tray;
    // The tray is copied under the lock, and the message is posted after the lock is released.
    PlatHeadlessGetTray(&tray);
    if (!tray.shown)
        return PLAT_ERR;
    return PlatPostMessage(tray.owner, tray.callbackMessage, tray.iconId, (int64_t)mouseMessage);
}
