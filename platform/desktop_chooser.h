// The desktop's file and folder choosers, for a backend without its own:
// the FileChooser of xdg-desktop-portal over the session bus
// (platform/dbus_chooser.h); without a portal, zenity or else kdialog
// found in PATH and started with an argument list; without either, the
// answer is cancelled. Each waits modally for the answer, collecting the
// window system's events meanwhile so that the engine's windows keep their
// pictures (a termination signal gives up, cancelled). Texts and paths
// UTF-8.
//
// The save chooser asks before overwriting, as the engine's flags do, and
// never changes the current folder; "file must exist" has no counterpart
// in the portal or the chooser programs.
#pragma once
#include <string>

// PLAT_IDOK with the path, or PLAT_IDCANCEL. owner: the engine window the
// chooser is modal for (the portal's parent window under X11); filter as in
// dialogs.h; initial the proposed name (a save) of which only the last part
// counts.
int PlatDesktopChooseFile(int owner, int save, const char *title, const char *filter, const char *initial,
                          std::string *path);
// initial: a native folder to start in, or "".
int PlatDesktopChooseFolder(int owner, const char *title, const char *initial, std::string *path);
