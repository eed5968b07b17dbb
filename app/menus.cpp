// The menu sets: built from the menu tree into numbered entries, handed to
// the platform as models, shown as window bars, on the fullscreen strip and
// as context menus; and the removal of menu nodes.
#include "app/menus.h"

#include <cstdlib>
#include <cstring>

#include "app/frame_loop.h"
#include "app/window_proc.h"
#include "base/alloc.h"
#include "base/cp932.h"
#include "core/display_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/shared_settings.h"
#include "core/window_events.h"
#include "core/window_records.h"
#include "graphics/layer_object.h"
#include "platform/input.h"
#include "platform/menu_bar.h"
#include "script/machine/arg_decoder.h"

// Items store their submenus as entry numbers into their own set, so each set owns its entries,
// and only DestroyMenuSet frees them.
BuiltMenu *gMenuSets[kMenuSetCount][kMenuSetEntries];
// This is both the next free entry and the count of entries taken. BuildMenuBar and
// BuildContextMenuSet reset it before a build, and one counter serves all three sets, so only one
// set can be built at a time.
int32_t gMenuBuildCount;
// CreateMenuBarWindow sets it to 1 only when the platform made the strip. In fullscreen,
// AttachMenuBar hands the bar to the strip only while it is nonzero.
int32_t gMenuBarWindow;
int32_t gMenuStripHeight;

namespace {

// BuildMenuBar puts this slot's command name at the head of the error it reports for an unknown
// node.
constexpr int kWindowCommandSlot = 105;
// Who shows set 0: bit w for window w's bar, kStripHolder for the strip.
constexpr uint32_t kStripHolder = 1u << 4;
// A bit is set only after the platform call succeeded, so DetachMenuBar tells exactly those
// holders to drop the bar.
uint32_t sBarHolders;

// The menu is zero-filled, so it starts with no items and capacity 0. On allocation failure the
// fatal error is reported and null returned, and every caller checks for null.
BuiltMenu *NewMenu(void)
{
    BuiltMenu *m = (BuiltMenu *)KtCalloc(1, sizeof(BuiltMenu));
    if (!m)
        ReportError(kErrOutOfMemory, kFatal);
    return m;
}

// Null is accepted because DestroyMenuSet passes every entry, unused ones included.
void FreeMenu(BuiltMenu *m)
{
    if (m) {
        std::free(m->items);
        std::free(m);
    }
}

// Appends an item; -1 after error 100010.
int AppendItem(BuiltMenu *m, const char *label, uint32_t id, uint32_t flags, int32_t submenu)
{
    // Capacity doubles from 8: the 9th item grows it to 16, the 17th to 32. On failure the old
    // items and count stay as they were.
    if (m->count == m->capacity) {
        int32_t capacity = m->capacity ? m->capacity * 2 : 8;
        BuiltMenuItem *items = (BuiltMenuItem *)KtRealloc(m->items, sizeof(BuiltMenuItem) * (size_t)capacity);
        if (!items) {
            ReportError(kErrOutOfMemory, kFatal);
            return -1;
        }
        m->items = items;
        m->capacity = capacity;
    }
    BuiltMenuItem &it = m->items[m->count++];
    // BoundedCopyCp932 cuts the label to the item's fixed buffer.
    BoundedCopyCp932(it.label, sizeof it.label, label);
    it.commandId = id;
    it.flags = flags;
    it.submenu = submenu;
    return 0;
}

// Flattens a menu and its submenus in pre-order, each item tagged with its depth. A top menu [A
// with submenu (B, C), D] gives A 0, B 1, C 1, D 0. The depth cap stops recursion even when a
// submenu index leads back to an earlier entry.
void AppendModel(int set, int entry, int depth, std::vector<PlatMenuItem> *out)
{
    // An entry of -1 or out of range yields nothing instead of reading outside the set.
    const BuiltMenu *m = entry >= 0 && entry < kMenuSetEntries ? gMenuSets[set][entry] : nullptr;
    if (!m || depth >= kMenuSetEntries)
        return;
    for (int i = 0; i < m->count; i++) {
        const BuiltMenuItem &it = m->items[i];
        out->push_back({it.label, it.commandId, it.flags, depth});
        if (it.flags & PLAT_MENU_SUBMENU)
            AppendModel(set, it.submenu, depth + 1, out);
    }
}

// Takes set 0 off whatever shows it.
void DetachMenuBar(void)
{
    // Only the holders recorded in sBarHolders are called; other windows are left untouched.
    for (int w = 0; w < PLAT_WINDOW_COUNT; w++)
        if (sBarHolders & (1u << w))
            PlatWindowSetMenuBar(w, nullptr, 0);
    if (sBarHolders & kStripHolder)
        PlatMenuStripSetMenu(nullptr, 0);
    sBarHolders = 0;
}

}  // namespace

void DetachWindowMenuBar(int window)
{
    // The bits of other windows are kept, and so is the strip's bit unless the window is 0.
    if (window >= 0 && window < PLAT_WINDOW_COUNT && (sBarHolders & (1u << window))) {
        PlatWindowSetMenuBar(window, nullptr, 0);
        sBarHolders &= ~(1u << window);
    }
    if (window == 0 && (sBarHolders & kStripHolder)) {
        PlatMenuStripSetMenu(nullptr, 0);
        sBarHolders &= ~kStripHolder;
    }
}

namespace {

// The window's root layer node carries its LayerObject as payload. A missing record or node gives
// null.
LayerObject *RootLayerOf(WindowRecord *rec)
{
    return rec && rec->rootLayer ? (LayerObject *)rec->rootLayer->payload : nullptr;
}

}  // namespace

MenuObject *CreateMenuObject(ObjectNode *node, const char *label)
{
    if (!node)
        return nullptr;
    // Both buffers are freed if either allocation fails. On success the label buffer belongs to
    // the MenuObject, and DestroyMenuNode frees it.
    MenuObject *m = (MenuObject *)KtCalloc(1, sizeof(MenuObject));
    char *text = (char *)KtCalloc(kLabelBufferSize, 1);
    if (!m || !text) {
        std::free(m);
        std::free(text);
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return nullptr;
    }
    BoundedCopyCp932(text, kLabelBufferSize, label);
    m->label = text;
    m->shown = 1;
    // Building treats any nonzero value as enabled; only 0 greys the item.
    m->enabled = 256;
    node->payload = m;
    return m;
}

// ---- Building --------------------------------------------------------------------------

void MenuModelOf(int set, int entry, std::vector<PlatMenuItem> *out)
{
    // The model is cleared first, so a set or entry out of range returns an empty model.
    out->clear();
    if (set >= 0 && set < kMenuSetCount)
        AppendModel(set, entry, 0, out);
}

void DestroyMenuSet(int set)
{
    if (set < 0 || set >= kMenuSetCount)
        return;
    if (set == MENU_SET_BAR)
        DetachMenuBar();
    for (int i = 0; i < kMenuSetEntries; i++) {
        FreeMenu(gMenuSets[set][i]);
        // The entry is nulled so that later builds and AppendModel see it as unused.
        gMenuSets[set][i] = nullptr;
    }
}

void DestroyAllMenuSets(void)
{
    for (int set = 0; set < kMenuSetCount; set++)
        DestroyMenuSet(set);
}

int BuildMenuFromObjects(int set, ObjectNode *node)
{
    // The entry is taken even if the build then fails. Entries go depth first: if the top menu at
    // 0 has a submenu on its second item, that submenu gets 1 and its own first submenu gets 2.
    int entry = gMenuBuildCount++;
    // With 128 entries, entry 127 is refused here, because the counter then reaches 128.
    if (gMenuBuildCount >= kMenuSetEntries || !node)
        return -1;
    // The caller makes this entry. BuildMenuBar and BuildContextMenuSet make the first one, and
    // the loop below makes each submenu's entry before recursing.
    BuiltMenu *menu = gMenuSets[set][entry];
    if (!menu)
        return -1;
    // GetNthChild numbers children from 1.
    for (int64_t n = 1; n <= node->childCount; n++) {
        ObjectNode *child = GetNthChild(node, n);
        const MenuObject *m = child ? (const MenuObject *)child->payload : nullptr;
        // A hidden node, or one without a payload, adds no item and takes no entry.
        if (!m || m->shown == 0)
            continue;
        // Only a kind 1 node that has children gets a submenu. An empty group becomes an ordinary
        // item.
        int hasSubmenu = child->kind == 1 && child->childCount > 0;
        int rc;
        if (!m->label || m->label[0] == 0) {
            // A separator: always greyed, never a submenu.
            rc = AppendItem(menu, "", (uint32_t)m->commandId, PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED, -1);
            hasSubmenu = 0;
        } else {
            // Any checkMark other than 1 leaves the item unchecked.
            uint32_t flags = (m->enabled == 0 ? (uint32_t)PLAT_MENU_DISABLED : 0u) |
                (m->checkMark == 1 ? (uint32_t)PLAT_MENU_CHECKED : 0u);
            int32_t submenu = -1;
            if (hasSubmenu) {
                // The submenu gets the current counter value. Nothing advances the counter before
                // the recursive call below, so that call fills exactly this entry.
                submenu = gMenuBuildCount;
                gMenuSets[set][submenu] = NewMenu();
                if (!gMenuSets[set][submenu])
                    return -1;
                flags |= PLAT_MENU_SUBMENU;
            }
            rc = AppendItem(menu, m->label, (uint32_t)m->commandId, flags, submenu);
        }
        // Any failure aborts the whole build. Menus already made stay in the set until
        // DestroyMenuSet frees them.
        if (rc != 0)
            return -1;
        if (hasSubmenu && BuildMenuFromObjects(set, child) != 0)
            return -1;
    }
    return 0;
}

void BuildContextMenuSet(int set, ObjectNode *node)
{
    // Entry 0 becomes the top menu and entry 1 the submenu. The counter is 1 when
    // BuildMenuFromObjects is called, so that call fills entry 1.
    DestroyMenuSet(set);
    gMenuBuildCount = 0;
    gMenuSets[set][0] = NewMenu();
    if (!gMenuSets[set][0])
        return;
    gMenuBuildCount = 1;
    gMenuSets[set][1] = NewMenu();
    if (!gMenuSets[set][1] ||
        AppendItem(gMenuSets[set][0], "MENUSET", kMenuSetItemId, PLAT_MENU_SUBMENU, 1) != 0)
        return;
    // The result is ignored, so a build stopped at the entry limit still leaves a truncated set
    // that can be shown.
    BuildMenuFromObjects(set, node);
}

void AttachMenuBar(int window, const BuiltMenu *menu)
{
    std::vector<PlatMenuItem> model;
    if (menu)
        MenuModelOf(MENU_SET_BAR, 0, &model);
    // A null menu passes null with count 0, which removes the bar.
    const PlatMenuItem *items = menu ? (model.empty() ? nullptr : model.data()) : nullptr;
    static const PlatMenuItem kNoItem = {"", 0, 0, 0};
    if (menu && !items)
        items = &kNoItem;  // an empty bar, not none
    if (!gFullscreen) {
        // The window's bit changes only for a valid window index and a successful call.
        if (PlatWindowSetMenuBar(window, items, (int)model.size()) == 0 && window >= 0 &&
            window < PLAT_WINDOW_COUNT)
            sBarHolders = menu ? (sBarHolders | 1u << window) : (sBarHolders & ~(1u << window));
    } else if (gMenuBarWindow && PlatMenuStripSetMenu(items, (int)model.size()) == 0) {
        // In fullscreen the strip carries the bar, but only if it was made; without the strip
        // nothing changes.
        sBarHolders = menu ? (sBarHolders | kStripHolder) : (sBarHolders & ~kStripHolder);
    }
}

int BuildMenuBar(const char *name, int window)
{
    // An empty or null name frees set 0 and removes the bar.
    if (!name || !name[0]) {
        DestroyMenuSet(MENU_SET_BAR);
        gMenuBuildCount = 0;
        AttachMenuBar(window, nullptr);
        return 0;
    }
    ObjectNode *node = gMenuRoot ? FindObjectByPath(gMenuRoot, name, LookupAny) : nullptr;
    if (!node) {
        // Nothing has been destroyed at this point, so an unknown name keeps the current bar.
        ReportScriptError(kErrLayerNotFound, kFatal, CommandNameOf(kWindowCommandSlot), name);
        return -1;
    }
    DestroyMenuSet(MENU_SET_BAR);
    gMenuBuildCount = 0;
    gMenuSets[MENU_SET_BAR][0] = NewMenu();
    // If the build fails, the bar stays detached, set 0 keeps what was built, and 0 is still
    // returned.
    if (gMenuSets[MENU_SET_BAR][0] && BuildMenuFromObjects(MENU_SET_BAR, node) == 0)
        AttachMenuBar(window, gMenuSets[MENU_SET_BAR][0]);
    return 0;
}

// ---- The strip and the context menu -----------------------------------------------------

int MenuBarWindowProc(const PlatMessage *msg, int64_t *result, void *)
{
    if (msg->message == PLAT_MSG_COMMAND) {
        // The chosen item's command id is the low word of wParam. It is stored in gWindowEvents,
        // and the message still goes on to default handling.
        gWindowEvents.lastCommandId = PlatLoWord(msg->wParam);
        return PLAT_PROC_DEFAULT;
    }
    // The low four bits of the system command are masked off before the compare. A close request
    // is reported handled with result 0, so it does not close the strip.
    if (msg->message == PLAT_MSG_SYSCOMMAND && (msg->wParam & ~(uint64_t)0xF) == PLAT_SC_CLOSE) {
        *result = 0;
        return PLAT_PROC_HANDLED;
    }
    return PLAT_PROC_DEFAULT;
}

int CreateMenuBarWindow(void)
{
    // The strip is as wide as window 0, or 0 wide if that record is missing. The function always
    // returns 0; a failure shows only in gMenuBarWindow.
    gMenuStripHeight = PLAT_MENU_BAR_HEIGHT;
    WindowRecord *w0 = gWindows[0];
    int width = w0 ? w0->width : 0;
    gMenuBarWindow = PlatMenuStripCreate(0, width, gMenuStripHeight, MenuBarWindowProc, nullptr) == 0 ? 1 : 0;
    return 0;
}

void UpdateMenuStrip(void)
{
    if (!gFullscreen) {
        // Outside fullscreen the strip is never shown, and one still open is hidden.
        if (gMenuStripOpen == 1) {
            PlatMenuStripShow(0);
            gMenuStripOpen = 0;
        }
        return;
    }
    WindowRecord *w0 = gWindows[0];
    if (!w0)
        return;
    int y = w0->mouseY;
    // At the top edge the strip opens only if set 0 has a top menu. The platform's cursor
    // position, when it can be read, then replaces the recorded y for the hide test below.
    if (y < gMenuStripHeight) {
        if (!PlatMenuStripShown() && gMenuSets[MENU_SET_BAR][0] && PlatMenuStripShow(1) == 0)
            gMenuStripOpen = 1;
        int cx, cy;
        if (PlatCursorClientPos(0, &cx, &cy) == 0)
            y = cy;
    }
    // Once y is at or below the strip's height, the strip is hidden and window 0's whole root
    // layer is marked dirty, so the area the strip covered is drawn again.
    if (y >= gMenuStripHeight && PlatMenuStripShown()) {
        PlatMenuStripShow(0);
        gMenuStripOpen = 0;
        if (LayerObject *root = RootLayerOf(w0))
            MarkLayerWhollyDirty(root);
    }
}

int RunPopupMenu(int set, int x, int y)
{
    // A missing set or top menu returns 0, the same as no choice.
    if (set < 0 || set >= kMenuSetCount || !gMenuSets[set][0])
        return 0;
    // The top menu's first submenu is the one that opens.
    const BuiltMenu *top = gMenuSets[set][0];
    for (int i = 0; i < top->count; i++) {
        if (top->items[i].flags & PLAT_MENU_SUBMENU) {
            // The model is built on each call, so it reflects the set as it is now.
            std::vector<PlatMenuItem> model;
            MenuModelOf(set, top->items[i].submenu, &model);
            return PlatPopupMenu(0, model.data(), (int)model.size(), x, y);
        }
    }
    return 0;
}

// ---- Node removal ------------------------------------------------------------------------

void DestroyMenuNode(ObjectNode *node)
{
    if (!node)
        return;
    // The node is unlinked first, so the tree no longer reaches it once it is freed.
    UnlinkObjectNode(node);
    MenuObject *m = (MenuObject *)node->payload;
    if (m) {
        std::free(m->label);
        std::free(m);
    }
    node->payload = nullptr;
    FreeObjectNode(node);
}

void DeleteMenuChildren(ObjectNode *node)
{
    ObjectNode *child = node ? node->firstChild : nullptr;
    while (child) {
        // Groups are emptied depth first; children of nodes that are not kind 1 are not visited.
        if (child->kind == 1)
            DeleteMenuChildren(child);
        // The next sibling is read before DestroyMenuNode unlinks and frees the child.
        ObjectNode *next = child->nextSibling;
        DestroyMenuNode(child);
        child = next;
    }
}

void DeleteMenuSubtree(ObjectNode *node)
{
    DeleteMenuChildren(node);
    DestroyMenuNode(node);
}

// ---- Hooks and state ------------------------------------------------------------------------

static void DestroyMenuBarSet(void) { DestroyMenuSet(MENU_SET_BAR); }

// DestroyMenuBarSet fits DestroyMenuSet to the hook's form, which takes no argument.
void InstallMenuHooks(void)
{
    gFrameHooks.updateMenuStrip = UpdateMenuStrip;
    gFrameHooks.runPopupMenu = RunPopupMenu;
    gWindowProcHooks.destroyMenuSet0 = DestroyMenuBarSet;
}

void ResetMenuState(void)
{
    // The sets are freed before the strip is destroyed, so detaching set 0 can still reach the
    // strip.
    DestroyAllMenuSets();
    PlatMenuStripDestroy();
    gMenuBuildCount = 0;
    gMenuBarWindow = 0;
    gMenuStripHeight = 0;
    sBarHolders = 0;
}
