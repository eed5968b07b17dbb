// Message boxes and the error dialog through SDL's message box.
//
// SDL's box has buttons and a text, no more: it cannot disable a button, has
// no text field, menu or file chooser, and its close box cannot be turned
// off. The input box, popup menus and the choosers answer "unsupported".
#include "platform/sdl/sdl_internal.h"

namespace {

// Button labels as a Japanese system shows them.
const char kOkText[] = "OK";
const char kCancelText[] = "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB";  // キャンセル
const char kYesText[] = "\xE3\x81\xAF\xE3\x81\x84";                                         // はい
const char kNoText[] = "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88";                              // いいえ
// The caption of a box given none, as a Japanese system names it ("エラー").
const char kDefaultCaption[] = "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC";
// The error dialog's buttons, "編集(&E)" and "終了(&X)".
const char kEditText[] = "\xE7\xB7\xA8\xE9\x9B\x86(&E)";
const char kExitText[] = "\xE7\xB5\x82\xE4\xBA\x86(&X)";

// A button label without the "&" that marks its access key.
std::string WithoutAccessMark(const char *label)
{
    std::string out;
    for (const char *p = label; *p; p++) {
        if (*p == '&' && p[1] == '&') {
            out.push_back('&');
            p++;
        } else if (*p != '&') {
            out.push_back(*p);
        }
    }
    return out;
}

SDL_Window *OwnerWindow(int owner)
{
    if (owner < 0 || owner >= PLAT_WINDOW_COUNT)
        return nullptr;
    return gSdlWindows[owner].window;
}

uint32_t IconFlags(uint32_t type)
{
    switch (type & PLAT_MB_ICON_MASK) {
    case PLAT_MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case PLAT_MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    default: return SDL_MESSAGEBOX_INFORMATION;
    }
}

struct ButtonSet {
    SDL_MessageBoxButtonData buttons[3];
    int count;
    int closeAnswer;  // the answer when the box is closed without a button
};

// The buttons of a box type, left to right, with Windows' keys: Enter
// presses the first button; Escape presses Cancel, or OK when OK is alone;
// a Yes/No box cannot be escaped on Windows, and closing it here answers No.
void ButtonsFor(uint32_t type, ButtonSet *set)
{
    const uint32_t ret = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const uint32_t esc = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    switch (type & PLAT_MB_BUTTONS_MASK) {
    case PLAT_MB_OKCANCEL:
        set->buttons[0] = {ret, PLAT_IDOK, kOkText};
        set->buttons[1] = {esc, PLAT_IDCANCEL, kCancelText};
        set->count = 2;
        set->closeAnswer = PLAT_IDCANCEL;
        break;
    case PLAT_MB_YESNOCANCEL:
        set->buttons[0] = {ret, PLAT_IDYES, kYesText};
        set->buttons[1] = {0, PLAT_IDNO, kNoText};
        set->buttons[2] = {esc, PLAT_IDCANCEL, kCancelText};
        set->count = 3;
        set->closeAnswer = PLAT_IDCANCEL;
        break;
    case PLAT_MB_YESNO:
        set->buttons[0] = {ret, PLAT_IDYES, kYesText};
        set->buttons[1] = {0, PLAT_IDNO, kNoText};
        set->count = 2;
        set->closeAnswer = PLAT_IDNO;
        break;
    default:
        set->buttons[0] = {ret | esc, PLAT_IDOK, kOkText};
        set->count = 1;
        set->closeAnswer = PLAT_IDOK;
        break;
    }
}

// SDL's box opens a display connection of its own, which the X server can
// drop while setting it up, as at start (sdl_backend.cpp).
int ShowBox(const SDL_MessageBoxData *data, int *pressed)
{
    const int kAttempts = 3;
    for (int i = 0; i < kAttempts; i++)
        if (SDL_ShowMessageBox(data, pressed) == 0)
            return 0;
    return PLAT_ERR;
}

int MessageBoxMain(int owner, const char *caption, const char *text, uint32_t type)
{
    ButtonSet set;
    ButtonsFor(type, &set);
    SDL_MessageBoxData data;
    SDL_zero(data);
    data.flags = IconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = OwnerWindow(owner);
    data.title = caption ? caption : kDefaultCaption;
    data.message = text ? text : "";
    data.numbuttons = set.count;
    data.buttons = set.buttons;
    int pressed = -1;
    if (ShowBox(&data, &pressed) < 0)
        return PLAT_ERR;
    return pressed < 0 ? set.closeAnswer : pressed;
}

}  // namespace

int SdlMessageBox(int owner, const char *caption, const char *text, uint32_t type)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = MessageBoxMain(owner, caption, text, type); });
    return rc;
}

// The error dialog as a message box with "編集(&E)" (when enabled) and
// "終了(&X)". Edit runs the callback and shows the box again; only Exit, or
// closing the box (SDL cannot disable its close box), ends it. A disabled
// Edit button is left out, as SDL cannot grey one.
int SdlErrorDialog(const PlatErrorDialogDesc *desc)
{
    std::string edit = WithoutAccessMark(kEditText);
    std::string exit = WithoutAccessMark(kExitText);
    int withEdit = desc->editButton == PLAT_EDIT_ENABLED;
    for (;;) {
        SDL_MessageBoxButtonData buttons[2];
        int n = 0;
        if (withEdit)
            buttons[n++] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_ERRDLG_EDIT, edit.c_str()};
        buttons[n++] = {withEdit ? 0u : (uint32_t)SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, PLAT_ERRDLG_EXIT,
                        exit.c_str()};
        int pressed = -1;
        int rc = 0;
        SdlOnMain([&] {
            SDL_MessageBoxData data;
            SDL_zero(data);
            data.flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
            data.window = OwnerWindow(desc->owner);
            data.title = desc->caption ? desc->caption : "";
            data.message = desc->text ? desc->text : "";
            data.numbuttons = n;
            data.buttons = buttons;
            rc = ShowBox(&data, &pressed);
        });
        if (rc < 0)
            return PLAT_ERR;
        if (pressed != PLAT_ERRDLG_EDIT)
            return PLAT_ERRDLG_EXIT;
        if (desc->onEdit)
            desc->onEdit(desc->user);
    }
}

int SdlInputBox(int, const char *, const char *, const char *, int, std::string *)
{
    return PLAT_ERR_UNSUPPORTED;
}

int SdlPopupMenu(int, const PlatMenuItem *, int, int, int) { return PLAT_ERR_UNSUPPORTED; }

int SdlChooseFile(int, int, const char *, const char *, const char *, std::string *)
{
    return PLAT_ERR_UNSUPPORTED;
}

int SdlChooseFolder(int, const char *, std::string *) { return PLAT_ERR_UNSUPPORTED; }
