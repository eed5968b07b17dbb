// The desktop's file chooser over the session bus: the FileChooser of
// xdg-desktop-portal (org.freedesktop.portal.Desktop). It lives in
// libkotave_dbus.so (platform/dbus/), opened the first time a backend
// without choosers of its own asks for one, so a run that never does loads
// no libdbus. platform/desktop_chooser.h picks it, or a chooser program.
#pragma once
#include <string>

// One question to the portal. Texts UTF-8; nullptr or "" where not given.
struct PlatPortalRequest {
    int save;       // SaveFile, else OpenFile
    int directory;  // OpenFile for a folder
    const char *title;
    const char *filter;         // "name\0pattern;pattern\0...\0\0" like the Windows lists, or nullptr
    const char *currentName;    // SaveFile: the name it proposes
    const char *currentFolder;  // the folder it starts in, when it exists
    const char *parentWindow;   // "x11:<hex>" of the window it is modal for, or ""
};

// The library's chooser entry. choose asks and waits for the portal's
// answer, calling idle about every 20 ms meanwhile (a non-zero return from
// idle gives up: the portal's request is closed and the answer is
// cancelled). PLAT_IDOK with the chosen local path; PLAT_IDCANCEL, also
// for a choice that is no local file or a portal that went away; PLAT_ERR
// when there is no portal to ask (no session bus, no portal, a refused
// question).
struct PlatDbusChooser {
    int (*choose)(const PlatPortalRequest *request, int (*idle)(void), std::string *path);
};

// The library's entry, "KotaveDbusChooserOpen".
typedef const PlatDbusChooser *(*PlatDbusChooserOpenFn)(void);
extern "C" const PlatDbusChooser *KotaveDbusChooserOpen(void);
