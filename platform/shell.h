// The desktop shell: opening a document with the application the desktop
// gives its content type, starting a program with parameters written the
// Windows way, and naming the program that opens a file. Through GIO: the
// content type from the shared MIME database, the default application from
// mimeapps.list and the desktop entries, as XDG_CONFIG_HOME, XDG_DATA_HOME
// and XDG_DATA_DIRS place them.
//
// The GIO part is a library of ours, "libkotave_gio.so" beside the program
// (platform/gio), opened the first time a document is opened or its program
// named: GIO and what it brings (GLib, D-Bus, the MIME database) are never
// loaded by a run that does neither. Without the library, opening a document
// fails (PLAT_PROC_ERR), no document has a program, and standard error says
// once why the library could not be loaded.
//
// Paths are native paths (see platform/fs.h); parameters are UTF-8. Every
// function returns 0 or one of the PLAT_PROC_ERR_* codes of
// platform/process.h.
#pragma once
#include <string>
#include <vector>

// Opens target. A regular file its owner may execute is started as a
// program, with params split by PlatSplitCommandLine as its arguments and
// never through a shell; any other file or folder is handed to the default
// application of its content type (params are not passed). With pid null the
// started process is reaped by the platform; otherwise *pid receives it for
// PlatProcessWait, or 0 when no process of ours was started (an application
// that the desktop starts over D-Bus). PLAT_PROC_ERR_NOT_FOUND when target is
// missing or no application takes its type, PLAT_PROC_ERR when starting
// failed.
int PlatShellOpen(const char *target, const char *params, int *pid);

// The program PlatShellOpen would start for target: target itself (as a full
// path) for a program, else the default application's executable (a full path
// when it is found on PATH). PLAT_PROC_ERR_NOT_FOUND and an empty *out when there is
// none.
int PlatShellFindProgram(const char *target, std::string *out);

// The user's text editor: the first word of $VISUAL, else of $EDITOR (UTF-8).
// PLAT_PROC_ERR_NOT_FOUND and an empty *out when neither names one.
int PlatShellFindEditor(std::string *out);

// Splits a parameter text into arguments by the rules of the Windows C
// runtime: spaces and tabs separate arguments outside double quotes; a double
// quote starts or ends a quoted part, and inside one two double quotes give
// one; backslashes are plain characters except before a double quote, where
// 2n of them give n and the quote keeps its meaning, and 2n + 1 give n and a
// plain double quote.
void PlatSplitCommandLine(const char *text, std::vector<std::string> *out);

// Opens an address (a URI such as "https://..." or "mailto:...") with the
// application the desktop names for its scheme, handing it the address as
// one argument. 0, PLAT_PROC_ERR_NOT_FOUND when no application takes the
// scheme, PLAT_PROC_ERR when it cannot be started or the library is missing.
int PlatShellOpenUri(const char *uri);

constexpr char kShellGioLibrary[] = "libkotave_gio.so";
// The library's entries: PlatShellOpen's work for a document, and
// PlatShellFindProgram's for a file that is not a program (*out empty).
extern "C" int KotaveGioOpenDocument(const char *path, int *pid);
extern "C" int KotaveGioFindProgram(const char *path, std::string *out);
extern "C" int KotaveGioOpenUri(const char *uri);
