// The engine's menus: the payload of the menu nodes under "M0", the three
// menu sets built from them (0 the menu bar, 1 the context menu, 2 the tray
// icon's menu), each a copy handed to the platform as a model, the menu
// strip that carries the bar in fullscreen, and the removal of nodes.
#pragma once
#include <cstdint>
#include <vector>

#include "script/object_records.h"

struct ObjectNode;
struct PlatMessage;
struct PlatMenuItem;

enum { MENU_SET_BAR = 0, MENU_SET_CONTEXT = 1, MENU_SET_TRAY = 2 };
constexpr int kMenuSetCount = 3;
constexpr int kMenuSetEntries = 128;
// The command id of the one item of a context or tray set's top menu, whose
// submenu is the menu that opens.
constexpr uint32_t kMenuSetItemId = 1;

// One item of a built menu. `submenu` is the set's entry that holds the
// item's submenu, or -1.
struct BuiltMenuItem {
    char label[kLabelBufferSize];
    uint32_t commandId;
    uint32_t flags;  // PLAT_MENU_SEPARATOR, _DISABLED, _CHECKED, _SUBMENU
    int32_t submenu;
};
struct BuiltMenu {
    int32_t count;
    int32_t capacity;
    BuiltMenuItem *items;
};

// Entry 0 of a set is its top menu, entries 1 to 127 the submenus in the
// order they were made; null where unused.
extern BuiltMenu *gMenuSets[kMenuSetCount][kMenuSetEntries];
// The entries taken in the set being built (one counter for the three sets).
extern int32_t gMenuBuildCount;
// 1 while the menu strip exists (made at start-up after window 0).
extern int32_t gMenuBarWindow;
extern int32_t gMenuStripHeight;

// The payload of a new node: label copied (cut at a character boundary to
// 260 bytes), shown, enabled 256. Null for a null node; null after error
// 100010 when memory runs out.
MenuObject *CreateMenuObject(ObjectNode *node, const char *label);

// Builds set 0 from the node with the full path `name` and shows it as the
// window's bar (in fullscreen, the strip's). The empty name removes the bar.
// 0, or -1 after error 101250 (no such node).
int BuildMenuBar(const char *name, int window);
// Takes set 0 off the window that shows it (window 0: also off the strip),
// keeping the set.
void DetachWindowMenuBar(int window);
// Frees every menu of the set. Set 0 is first taken off the window or strip
// that shows it, so nothing goes on showing a destroyed bar.
void DestroyMenuSet(int set);
void DestroyAllMenuSets(void);
// Fills entry gMenuBuildCount of the set with the node's shown children, and
// their submenus after it. 0, or -1 when the set would need a 128th menu.
int BuildMenuFromObjects(int set, ObjectNode *node);
// The context or tray set: a top menu whose one item "MENUSET" (id 1) has the
// node's children as its submenu (entry 1). A build stopped by the limit
// keeps what was built.
void BuildContextMenuSet(int set, ObjectNode *node);
// Shows the menu (null: none) as the window's bar, or in fullscreen as the
// strip's menu.
void AttachMenuBar(int window, const BuiltMenu *menu);

// The model of a built menu with its submenus, for the platform: the texts
// point into the set, valid until it is destroyed.
void MenuModelOf(int set, int entry, std::vector<PlatMenuItem> *out);

// The strip: made once after window 0 (start-up), shown in fullscreen while
// the mouse is at the top edge (UpdateMenuStrip, every frame).
int CreateMenuBarWindow(void);
int MenuBarWindowProc(const PlatMessage *msg, int64_t *result, void *user);
void UpdateMenuStrip(void);
// The frame step's context menu: opens the "MENUSET" submenu of the set at
// the position; the chosen command id, or 0.
int RunPopupMenu(int set, int x, int y);

// Node removal: a group's whole subtree, a group's children, one node.
void DeleteMenuSubtree(ObjectNode *node);
void DeleteMenuChildren(ObjectNode *node);
void DestroyMenuNode(ObjectNode *node);

// Fills the frame and window-procedure hooks of the menus (start-up).
void InstallMenuHooks(void);
// Start-of-run state: the sets freed, the strip gone (tests, shutdown).
void ResetMenuState(void);
