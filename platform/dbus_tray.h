// The tray icon on a Linux desktop: a StatusNotifierItem on the session bus,
// with its menu exported as com.canonical.dbusmenu for hosts that show only
// exported menus. It lives in libkotave_dbus.so (platform/dbus/), opened the
// first time a backend without a tray of its own shows the icon, so a run
// that never does loads no libdbus.
//
// A host activating the item posts the tray message with the left button
// down, its context menu request the right button up (the engine's
// procedure then opens set 2 itself), and a click on an exported item
// PLAT_MSG_COMMAND with the id's low 16 bits. Without a
// StatusNotifierWatcher on the bus the icon is absent, and the item
// registers when a watcher appears.
#pragma once
#include <cstdint>

#include "platform/dialogs.h"
#include "platform/window.h"

constexpr char kDbusLibrary[] = "libkotave_dbus.so";

// What the library calls in the program (any thread).
struct PlatDbusHost {
    int (*postMessage)(int window, uint32_t message, uint64_t wParam, int64_t lParam);
};

// The library's tray entries (texts UTF-8; icon 16 x 16 BGRA or null for the
// program's icon). set: 0 when a watcher took the item, PLAT_ERR when there
// is none or no session bus (the icon is then absent, as a refused tray call
// leaves it).
struct PlatDbusTray {
    int (*set)(int owner, uint32_t iconId, uint32_t callbackMessage, const PlatPicture *icon, const char *tip,
               int add);
    int (*remove)(void);
    int (*setMenu)(const PlatMenuItem *items, int count);
};

// The library's one entry, "KotaveDbusTrayOpen".
typedef const PlatDbusTray *(*PlatDbusTrayOpenFn)(const PlatDbusHost *host);
extern "C" const PlatDbusTray *KotaveDbusTrayOpen(const PlatDbusHost *host);

// The library's entries, the library opened on the first call; nullptr when
// it cannot be loaded (standard error says why, once).
const PlatDbusTray *PlatDbusTrayOpen(void);
