// Modal boxes and dialogs: message boxes, the error dialog, the input box,
// popup menus and file choosers. Text arguments are code page 932; `owner`
// is a window index or -1 for none. Every box shown is also recorded for the
// run report (caption and text in UTF-8).
#pragma once
#include <cstdint>
#include <string>

// Message box type: buttons | icon | modality, as the Windows MB_* values.
enum : uint32_t {
    PLAT_MB_OK = 0x0,
    PLAT_MB_OKCANCEL = 0x1,
    PLAT_MB_YESNOCANCEL = 0x3,
    PLAT_MB_YESNO = 0x4,
    PLAT_MB_BUTTONS_MASK = 0xF,
    PLAT_MB_ICONERROR = 0x10,
    PLAT_MB_ICONQUESTION = 0x20,
    PLAT_MB_ICONWARNING = 0x30,
    PLAT_MB_ICONINFORMATION = 0x40,
    PLAT_MB_ICON_MASK = 0xF0,
    PLAT_MB_SYSTEMMODAL = 0x1000,
};
// Answers, as the Windows ID* values.
enum { PLAT_IDOK = 1, PLAT_IDCANCEL = 2, PLAT_IDYES = 6, PLAT_IDNO = 7 };

// Shows a box and returns the button pressed (PLAT_ID*). A nullptr caption
// gives the system's default caption.
int PlatMessageBox(int owner, const char *captionCp932, const char *textCp932, uint32_t type);

// The error dialog: a read-only text, an Edit button that may be enabled,
// disabled or absent, and an Exit button that alone ends it. Pressing Edit
// calls onEdit and the dialog stays open. Returns PLAT_ERRDLG_EXIT.
enum { PLAT_EDIT_ABSENT = 0, PLAT_EDIT_DISABLED = 1, PLAT_EDIT_ENABLED = 2 };
enum { PLAT_ERRDLG_EDIT = 1033, PLAT_ERRDLG_EXIT = 1034 };
typedef void (*PlatErrorEditFn)(void *user);
struct PlatErrorDialogDesc {
    int owner;
    const char *caption;  // code page 932 (UTF-8 when handed to a backend)
    const char *text;     // code page 932, lines end in "\n" (UTF-8 for a backend)
    int editButton;       // PLAT_EDIT_*
    PlatErrorEditFn onEdit;
    void *user;
};
int PlatErrorDialog(const PlatErrorDialogDesc *desc);

// A one-line text input whose only way out is its OK button (or Enter):
// Escape and the close box leave it open. maxChars above 0 limits the text
// to that many characters; the answer never exceeds PLAT_INPUT_MAX bytes,
// cut at a character boundary. Returns PLAT_IDOK with the answer, or a
// negative number when the box cannot be shown (answer left untouched).
enum { PLAT_INPUT_MAX = 4095 };
int PlatInputBox(int owner, const char *captionCp932, const char *promptCp932, const char *initialCp932,
                 int maxChars, std::string *answerCp932);

// A popup menu at a screen position. Items are listed in order; a submenu
// item is followed by its items one level deeper. Returns the chosen id, or
// 0 when the menu was dismissed.
enum {
    PLAT_MENU_SEPARATOR = 0x01,
    PLAT_MENU_DISABLED = 0x02,
    PLAT_MENU_CHECKED = 0x04,
    PLAT_MENU_SUBMENU = 0x08
};
struct PlatMenuItem {
    const char *text;  // code page 932 (UTF-8 when handed to a backend)
    uint32_t id;
    uint32_t flags;  // PLAT_MENU_*
    int depth;       // 0 top level
};
int PlatPopupMenu(int owner, const PlatMenuItem *items, int count, int screenX, int screenY);

// File and folder choosers. `filter` is a list of "name\0pattern\0...\0\0"
// pairs like the Windows ones (may be nullptr); the folder chooser starts in
// the folder of an engine path (none when it names nothing). Return
// PLAT_IDOK with the chosen path or PLAT_IDCANCEL. A backend without
// choosers of its own (SDL2) asks the desktop's (platform/desktop_chooser.h).
int PlatChooseFile(int owner, int save, const char *titleCp932, const char *filterCp932,
                   const char *initialCp932, std::string *pathCp932);
int PlatChooseFolder(int owner, const char *titleCp932, const char *initialCp932, std::string *pathCp932);
