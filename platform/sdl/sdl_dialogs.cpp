// Message boxes and the error dialog, drawn by the engine's own widget
// (platform/ui/message_box.h) in a window of their own, so that their
// Japanese texts show with the fonts the engine installs whatever fonts the
// X server has. When the widget font cannot be opened, SDL's own box stands
// in for it.
//
// The input box and the text dialog are the engine's own dialog
// (platform/ui/input_dialog.h) in a window of its own, and a popup menu (platform/ui/popup_menu.h) is drawn
// over the owner window's picture, both with a modal loop on the main thread.
//
// The file choosers are the desktop's (platform/desktop_chooser.h): this
// backend has none of its own.
#include "platform/sdl/sdl_internal.h"
#include "platform/ui/input_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu.h"

#include <algorithm>

namespace {

// Button labels as a Japanese system shows them.
const char kOkText[] = "OK";
const char kCancelText[] = "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB";  // キャンセル
const char kYesText[] = "\xE3\x81\xAF\xE3\x81\x84";                                         // はい
const char kNoText[] = "\xE3\x81\x84\xE3\x81\x84\xE3\x81\x88";                              // いいえ
// The caption of a box given none, as a Japanese system names it ("エラー").
const char kDefaultCaption[] = "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC";
const char kEmptyCaptionTitle[] = "kotave";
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
int ShowSdlBox(const SDL_MessageBoxData *data, int *pressed)
{
    const int kAttempts = 3;
    for (int i = 0; i < kAttempts; i++)
        if (SDL_ShowMessageBox(data, pressed) == 0)
            return 0;
    return PLAT_ERR;
}

// The box or dialog being shown, for the window tests.
SDL_Window *sBoxWindow;
const UiMessageBox *sShownBox;
const UiInputDialog *sShownInput;
// The popup menu open, and its window.
const UiPopupMenu *sShownPopup;
int sPopupWindow = -1;

// Typing for a modal window of ours goes nowhere else: the engine never sees
// the keys of a dialog's text.
bool IsTyping(const SDL_Event &ev)
{
    return ev.type == SDL_KEYUP || ev.type == SDL_TEXTINPUT || ev.type == SDL_TEXTEDITING;
}

// One round of a modal window's loop: waits up to 100 ms for an event, and
// serves meanwhile what must not wait for the dialog (the calls and presents
// other threads queued, the events of the engine's windows but their typing).
// True only with an event for the window id.
bool WaitModalEvent(uint32_t id, SDL_Event *ev)
{
    if (!SDL_WaitEventTimeout(ev, 100)) {
        SdlRunPendingCalls();
        return false;
    }
    if (ev->type == SdlWakeEventType()) {
        SdlRunPendingCalls();
        SdlRunPendingPresents();
        return false;
    }
    if (SdlEventWindow(*ev) != id) {
        if (!IsTyping(*ev))
            SdlHandleEvent(ev);
        return false;
    }
    return true;
}

// A dialog's window: its renderer and a streaming texture of its size.
struct DialogWindow {
    SDL_Window *window;
    SDL_Renderer *renderer;
    SDL_Texture *texture;
    SDL_Window *owner;
    int width, height;
};

void CloseDialogWindow(DialogWindow *d)
{
    if (d->texture)
        SDL_DestroyTexture(d->texture);
    if (d->renderer)
        SDL_DestroyRenderer(d->renderer);
    if (d->window)
        SDL_DestroyWindow(d->window);
    if (d->owner)
        SDL_RaiseWindow(d->owner);
    *d = DialogWindow{};
}

// Opens a window centred on its owner's, modal for it, shown and raised.
int OpenDialogWindow(int owner, const char *caption, int w, int h, DialogWindow *d)
{
    *d = DialogWindow{};
    SDL_Window *ownerWindow = OwnerWindow(owner);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (ownerWindow) {
        int ox, oy, ow, oh;
        SDL_GetWindowPosition(ownerWindow, &ox, &oy);
        SDL_GetWindowSize(ownerWindow, &ow, &oh);
        x = std::max(0, ox + (ow - w) / 2);
        y = std::max(0, oy + (oh - h) / 2);
    }
    d->window = SDL_CreateWindow(caption, x, y, w, h, SDL_WINDOW_HIDDEN);
    if (!d->window)
        return PLAT_ERR;
    d->renderer = SDL_CreateRenderer(d->window, -1, 0);
    if (!d->renderer)
        d->renderer = SDL_CreateRenderer(d->window, -1, SDL_RENDERER_SOFTWARE);
    if (d->renderer)
        d->texture =
            SDL_CreateTexture(d->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!d->texture) {
        CloseDialogWindow(d);
        return PLAT_ERR;
    }
    d->width = w;
    d->height = h;
    d->owner = ownerWindow;
    if (ownerWindow)
        SDL_SetWindowModalFor(d->window, ownerWindow);
    SDL_ShowWindow(d->window);
    SDL_RaiseWindow(d->window);
    return 0;
}

// Shows a picture of the window's size (0xAARRGGBB words).
void ShowDialogPicture(const DialogWindow *d, const std::vector<uint32_t> &pixels)
{
    SDL_UpdateTexture(d->texture, nullptr, pixels.data(), d->width * 4);
    SDL_RenderClear(d->renderer);
    SDL_RenderCopy(d->renderer, d->texture, nullptr, nullptr);
    SDL_RenderPresent(d->renderer);
}

// The largest box the owner's screen takes, leaving room for a frame.
void UsableSize(SDL_Window *owner, int *maxW, int *maxH)
{
    SDL_Rect r = {0, 0, 1280, 800};
    int display = owner ? SDL_GetWindowDisplayIndex(owner) : 0;
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &r) != 0)
        SDL_GetDisplayBounds(0, &r);
    *maxW = std::max(200, r.w - 40);
    *maxH = std::max(120, r.h - 80);
}

void PaintBox(SDL_Renderer *renderer, SDL_Texture *texture, UiMessageBox *box)
{
    std::vector<uint32_t> pixels((size_t)box->width * (size_t)box->height);
    UiCanvas canvas = {pixels.data(), box->width, box->height};
    UiBoxPaint(box, &canvas);
    SDL_UpdateTexture(texture, nullptr, pixels.data(), box->width * 4);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

int UiKeyOf(const SDL_Keysym &k, uint32_t *ch)
{
    *ch = 0;
    switch (k.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return UI_KEY_ENTER;
    case SDLK_SPACE: return UI_KEY_SPACE;
    case SDLK_ESCAPE: return UI_KEY_ESCAPE;
    case SDLK_TAB: return (k.mod & KMOD_SHIFT) ? UI_KEY_BACKTAB : UI_KEY_TAB;
    case SDLK_LEFT: return UI_KEY_LEFT;
    case SDLK_RIGHT: return UI_KEY_RIGHT;
    case SDLK_UP: return UI_KEY_UP;
    case SDLK_DOWN: return UI_KEY_DOWN;
    case SDLK_PAGEUP: return UI_KEY_PAGE_UP;
    case SDLK_PAGEDOWN: return UI_KEY_PAGE_DOWN;
    default:
        if ((k.sym >= SDLK_a && k.sym <= SDLK_z) || (k.sym >= SDLK_0 && k.sym <= SDLK_9)) {
            *ch = (uint32_t)k.sym;
            return UI_KEY_CHAR;
        }
        return 0;
    }
}

// Shows the box modally for the owner window (main thread) until a button
// ends it: each pressed button's id goes to pressed(id), which says whether
// the box ends. Closing the window answers closeAnswer, or does nothing
// when it is 0; a termination signal answers defaultAnswer, as if nobody
// were there to click (the run then shuts down). Events of other windows go
// on to the engine meanwhile. Returns the answer, or PLAT_ERR when no window
// could be made.
template <typename Pressed>
int RunBox(UiMessageBox *box, int owner, const char *caption, int closeAnswer, int defaultAnswer,
           Pressed pressed)
{
    DialogWindow dw;
    if (OpenDialogWindow(owner, caption, box->width, box->height, &dw) < 0)
        return PLAT_ERR;
    SDL_Window *window = dw.window;
    SDL_Renderer *renderer = dw.renderer;
    SDL_Texture *texture = dw.texture;
    uint32_t id = SDL_GetWindowID(window);
    SDL_Window *outerBox = sBoxWindow;
    const UiMessageBox *outerShown = sShownBox;
    sBoxWindow = window;
    sShownBox = box;
    PaintBox(renderer, texture, box);
    int answer = 0;
    while (answer == 0) {
        if (PlatTerminationSignalled()) {
            answer = defaultAnswer;
            break;
        }
        SDL_Event ev;
        if (!WaitModalEvent(id, &ev))
            continue;
        int result = 0;
        uint32_t ch;
        switch (ev.type) {
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
                answer = closeAnswer;
            break;
        case SDL_KEYDOWN: {
            int key = UiKeyOf(ev.key.keysym, &ch);
            if (key)
                result = UiBoxKey(box, key, ch, (ev.key.keysym.mod & KMOD_ALT) != 0);
            break;
        }
        case SDL_MOUSEMOTION: UiBoxMouse(box, UI_MOUSE_MOVE, ev.motion.x, ev.motion.y, 0); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (ev.button.button == SDL_BUTTON_LEFT)
                result = UiBoxMouse(box, ev.type == SDL_MOUSEBUTTONDOWN ? UI_MOUSE_DOWN : UI_MOUSE_UP,
                                    ev.button.x, ev.button.y, 0);
            break;
        case SDL_MOUSEWHEEL: UiBoxMouse(box, UI_MOUSE_WHEEL, 0, 0, ev.wheel.y); break;
        default: break;
        }
        if (result != 0 && pressed(result))
            answer = result;
        PaintBox(renderer, texture, box);
    }
    sBoxWindow = outerBox;
    sShownBox = outerShown;
    CloseDialogWindow(&dw);
    return answer;
}

int IconOf(uint32_t type)
{
    switch (type & PLAT_MB_ICON_MASK) {
    case PLAT_MB_ICONERROR: return UI_ICON_ERROR;
    case PLAT_MB_ICONQUESTION: return UI_ICON_QUESTION;
    case PLAT_MB_ICONWARNING: return UI_ICON_WARNING;
    case PLAT_MB_ICONINFORMATION: return UI_ICON_INFORMATION;
    default: return UI_ICON_NONE;
    }
}

int MessageBoxMain(int owner, const char *caption, const char *text, uint32_t type)
{
    ButtonSet set;
    ButtonsFor(type, &set);
    // An empty caption leaves a window manager's title bar blank, and the
    // box without a name in the task list: it takes the program's name.
    const char *title = !caption ? kDefaultCaption : caption[0] ? caption : kEmptyCaptionTitle;
    UiMessageBox box;
    std::vector<UiButtonSpec> specs;
    for (int i = 0; i < set.count; i++)
        specs.push_back({set.buttons[i].text, set.buttons[i].buttonid, true,
                         (set.buttons[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) != 0});
    int maxW, maxH;
    UsableSize(OwnerWindow(owner), &maxW, &maxH);
    if (UiBoxLayout(&box, text ? text : "", IconOf(type), specs, 0, maxW, maxH) == 0) {
        int answer =
            RunBox(&box, owner, title, set.closeAnswer, set.buttons[0].buttonid, [](int) { return true; });
        if (answer != PLAT_ERR)
            return answer;
    }
    SDL_MessageBoxData data;
    SDL_zero(data);
    data.flags = IconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = OwnerWindow(owner);
    data.title = title;
    data.message = text ? text : "";
    data.numbuttons = set.count;
    data.buttons = set.buttons;
    int pressed = -1;
    if (ShowSdlBox(&data, &pressed) < 0)
        return PLAT_ERR;
    return pressed < 0 ? set.closeAnswer : pressed;
}

// The error dialog: its text, "編集(&E)" (enabled, greyed or absent) and
// "終了(&X)". Edit runs the callback and the dialog stays; only Exit ends it:
// its close box and Escape do nothing, as on Windows.
int ErrorDialogMain(const PlatErrorDialogDesc *desc)
{
    UiMessageBox box;
    std::vector<UiButtonSpec> specs;
    if (desc->editButton != PLAT_EDIT_ABSENT)
        specs.push_back({kEditText, PLAT_ERRDLG_EDIT, desc->editButton == PLAT_EDIT_ENABLED, false});
    specs.push_back({kExitText, PLAT_ERRDLG_EXIT, true, false});
    int maxW, maxH;
    UsableSize(OwnerWindow(desc->owner), &maxW, &maxH);
    const char *caption = desc->caption ? desc->caption : "";
    if (UiBoxLayout(&box, desc->text ? desc->text : "", UI_ICON_ERROR, specs, 0, maxW, maxH) == 0) {
        int answer = RunBox(&box, desc->owner, caption, 0, PLAT_ERRDLG_EXIT, [desc](int id) {
            if (id != PLAT_ERRDLG_EDIT)
                return true;
            if (desc->onEdit)
                desc->onEdit(desc->user);
            return false;
        });
        if (answer != PLAT_ERR)
            return PLAT_ERRDLG_EXIT;
    }
    // SDL's box: Edit shows it again; closing it counts as Exit.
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
        SDL_MessageBoxData data;
        SDL_zero(data);
        data.flags = SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
        data.window = OwnerWindow(desc->owner);
        data.title = caption;
        data.message = desc->text ? desc->text : "";
        data.numbuttons = n;
        data.buttons = buttons;
        int pressed = -1;
        if (ShowSdlBox(&data, &pressed) < 0)
            return PLAT_ERR;
        if (pressed != PLAT_ERRDLG_EDIT)
            return PLAT_ERRDLG_EXIT;
        if (desc->onEdit)
            desc->onEdit(desc->user);
    }
}

// The input dialog's keys: Enter (Ctrl+Enter too), Escape, the editing keys
// and, for the text dialog, Tab and Space for its buttons and Up, Down, Page
// Up, Page Down, Ctrl+Home and Ctrl+End for its lines. Typed characters
// come as text events, through the input method.
int EditKeyOf(const SDL_Keysym &k)
{
    bool ctrl = (k.mod & KMOD_CTRL) != 0;
    switch (k.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return UI_KEY_ENTER;
    case SDLK_ESCAPE: return UI_KEY_ESCAPE;
    case SDLK_TAB: return (k.mod & KMOD_SHIFT) ? UI_KEY_BACKTAB : UI_KEY_TAB;
    case SDLK_SPACE: return UI_KEY_SPACE;
    case SDLK_UP: return UI_KEY_UP;
    case SDLK_DOWN: return UI_KEY_DOWN;
    case SDLK_PAGEUP: return UI_KEY_PAGE_UP;
    case SDLK_PAGEDOWN: return UI_KEY_PAGE_DOWN;
    case SDLK_HOME: return ctrl ? UI_KEY_TEXT_HOME : UI_KEY_HOME;
    case SDLK_END: return ctrl ? UI_KEY_TEXT_END : UI_KEY_END;
    default: return SdlEditKey(k.sym);
    }
}

void PaintInput(const DialogWindow *dw, const UiInputDialog *dialog)
{
    std::vector<uint32_t> pixels((size_t)dialog->width * (size_t)dialog->height);
    UiCanvas canvas = {pixels.data(), dialog->width, dialog->height};
    UiInputPaint(dialog, &canvas);
    ShowDialogPicture(dw, pixels);
}

// One event of the input dialog's own window; UI_INPUT_OK or
// UI_INPUT_CANCEL when it ends.
int InputEvent(UiInputDialog *dialog, const SDL_Event &ev)
{
    switch (ev.type) {
    case SDL_KEYDOWN: {
        // While the input method composes, the keys are its own.
        if (!dialog->field.composing.empty())
            return UI_INPUT_GOING_ON;
        int key = EditKeyOf(ev.key.keysym);
        return key ? UiInputKey(dialog, key) : UI_INPUT_GOING_ON;
    }
    case SDL_TEXTINPUT:
        UiInputCompose(dialog, "");
        UiInputText(dialog, ev.text.text);
        return UI_INPUT_GOING_ON;
    case SDL_TEXTEDITING: UiInputCompose(dialog, ev.edit.text); return UI_INPUT_GOING_ON;
    case SDL_MOUSEWHEEL:
        UiInputWheel(dialog, ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -ev.wheel.y : ev.wheel.y);
        return UI_INPUT_GOING_ON;
    case SDL_MOUSEMOTION: return UiInputMouse(dialog, UI_MOUSE_MOVE, ev.motion.x, ev.motion.y);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (ev.button.button != SDL_BUTTON_LEFT)
            return UI_INPUT_GOING_ON;
        return UiInputMouse(dialog, ev.type == SDL_MOUSEBUTTONDOWN ? UI_MOUSE_DOWN : UI_MOUSE_UP, ev.button.x,
                            ev.button.y);
    default: return UI_INPUT_GOING_ON;  // the close box among them: only the buttons end it
    }
}

// Runs a laid-out input or text dialog modally for its owner until OK, or
// Cancel when it has one. A termination signal ends it as OK would, with the
// text as it stands (the run then shuts down).
int RunInputDialog(UiInputDialog *dialog, int owner, const char *caption)
{
    DialogWindow dw;
    if (OpenDialogWindow(owner, caption && caption[0] ? caption : kEmptyCaptionTitle, dialog->width,
                         dialog->height, &dw) < 0)
        return PLAT_ERR;
    uint32_t id = SDL_GetWindowID(dw.window);
    SDL_Window *outerBox = sBoxWindow;
    const UiInputDialog *outerShown = sShownInput;
    sBoxWindow = dw.window;
    sShownInput = dialog;
    bool typing = SDL_IsTextInputActive();
    SDL_StartTextInput();
    const UiRect &f = dialog->field.rect;
    SDL_Rect imeAt = {f.x, f.y, f.w, f.h};
    SDL_SetTextInputRect(&imeAt);
    PaintInput(&dw, dialog);
    int state = UI_INPUT_GOING_ON;
    while (state == UI_INPUT_GOING_ON && !PlatTerminationSignalled()) {
        SDL_Event ev;
        if (!WaitModalEvent(id, &ev))
            continue;
        state = InputEvent(dialog, ev);
        PaintInput(&dw, dialog);
    }
    if (!typing)
        SDL_StopTextInput();
    sBoxWindow = outerBox;
    sShownInput = outerShown;
    CloseDialogWindow(&dw);
    return state == UI_INPUT_CANCEL ? PLAT_IDCANCEL : PLAT_IDOK;
}

// The input box: ends only through OK.
int InputBoxMain(int owner, const char *caption, const char *prompt, const char *initial, int maxChars,
                 std::string *answer)
{
    UiInputDialog dialog;
    if (UiInputLayout(&dialog, prompt, initial, maxChars) != 0)
        return PLAT_ERR;
    int rc = RunInputDialog(&dialog, owner, caption);
    if (rc == PLAT_IDOK)
        *answer = dialog.field.text;
    return rc;
}

// The text dialog: OK or Cancel (Escape too); its close box does nothing,
// as the dialog has no Close item. The answer is set only on OK.
int TextDialogMain(int owner, const char *caption, const char *initial, int maxChars, std::string *answer)
{
    UiInputDialog dialog;
    if (UiTextDialogLayout(&dialog, initial, maxChars) != 0)
        return PLAT_ERR;
    int rc = RunInputDialog(&dialog, owner, caption);
    if (rc == PLAT_IDOK)
        *answer = dialog.field.text;
    return rc;
}

// One event of the popup's window; the widget's UI_POPUP_* answer. `top` is
// the client area's top in the window (below a menu bar). A release counts
// only after the mouse has moved or been pressed since the menu opened: the
// release of the click that opened it is no choice.
int PopupEvent(UiPopupMenu *menu, const SDL_Event &ev, int top, bool *armed, uint32_t *id)
{
    uint32_t ch;
    switch (ev.type) {
    case SDL_WINDOWEVENT: return SdlWindowEventEndsMenu(ev) ? UI_POPUP_DISMISSED : UI_POPUP_GOING_ON;
    case SDL_KEYDOWN: {
        int key = UiKeyOf(ev.key.keysym, &ch);
        return key ? UiPopupKey(menu, key, ch, id) : UI_POPUP_GOING_ON;
    }
    case SDL_MOUSEMOTION:
        *armed = true;
        return UiPopupMouse(menu, UI_MOUSE_MOVE, ev.motion.x, ev.motion.y - top, id);
    case SDL_MOUSEBUTTONDOWN:
        *armed = true;
        return UiPopupMouse(menu, UI_MOUSE_DOWN, ev.button.x, ev.button.y - top, id);
    case SDL_MOUSEBUTTONUP:
        return *armed ? UiPopupMouse(menu, UI_MOUSE_UP, ev.button.x, ev.button.y - top, id)
                      : UI_POPUP_GOING_ON;
    default: return UI_POPUP_GOING_ON;
    }
}

// A popup menu over the owner window's picture (window 0 when the owner has
// none), until an item is chosen or the menu is dismissed: Escape, a press
// outside it, the window losing the focus. Other windows' events go on to
// the engine; the owner's input is the menu's. Returns the id or 0.
int PopupMenuMain(int owner, const PlatMenuItem *items, int count, int screenX, int screenY)
{
    if (owner < 0 || owner >= PLAT_WINDOW_COUNT || !gSdlWindows[owner].window)
        owner = 0;
    SdlWindow &win = gSdlWindows[owner];
    // One menu at a time, as one modal loop runs at a time.
    if (!win.window || sShownPopup)
        return 0;
    int wx = 0, wy = 0, areaW, areaH;
    SDL_GetWindowPosition(win.window, &wx, &wy);
    wy += win.barHeight;  // the client area's top on the screen
    {
        std::lock_guard<std::mutex> g(gSdlSurfaceMutex);
        areaW = win.shadowW;
        areaH = win.shadowH;
    }
    UiPopupMenu menu;
    if (UiPopupOpen(&menu, items, count, screenX - wx, screenY - wy, areaW, areaH) != 0)
        return 0;
    sShownPopup = &menu;
    sPopupWindow = owner;
    // Captured, the mouse reports a press outside the window, which
    // dismisses the menu.
    SDL_CaptureMouse(SDL_TRUE);
    SdlPresentNow(owner);
    uint32_t chosen = 0;
    bool armed = false;
    int state = UI_POPUP_GOING_ON;
    while (state == UI_POPUP_GOING_ON && !PlatTerminationSignalled()) {
        SDL_Event ev;
        if (!WaitModalEvent(win.id, &ev))
            continue;
        SdlNoteMouseButton(&ev);
        state = PopupEvent(&menu, ev, win.barHeight, &armed, &chosen);
        if (ev.type == SDL_WINDOWEVENT)
            SdlHandleEvent(&ev);  // the engine still learns of its window's changes
        if (state == UI_POPUP_GOING_ON)
            SdlPresentNow(owner);
    }
    SDL_CaptureMouse(SDL_FALSE);
    sShownPopup = nullptr;
    sPopupWindow = -1;
    SdlPresentNow(owner);
    return state == UI_POPUP_CHOSEN ? (int)chosen : 0;
}

}  // namespace

int SdlMessageBox(int owner, const char *caption, const char *text, uint32_t type)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = MessageBoxMain(owner, caption, text, type); });
    return rc;
}

int SdlErrorDialog(const PlatErrorDialogDesc *desc)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = ErrorDialogMain(desc); });
    return rc;
}

SDL_Window *SdlBoxWindow(void) { return sBoxWindow; }
const UiMessageBox *SdlShownBox(void) { return sShownBox; }

void SdlDialogsShutdown(void) { UiTextShutdown(); }

int SdlInputBox(int owner, const char *caption, const char *prompt, const char *initial, int maxChars,
                std::string *answer)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = InputBoxMain(owner, caption, prompt, initial, maxChars, answer); });
    return rc;
}

int SdlPopupMenu(int owner, const PlatMenuItem *items, int count, int screenX, int screenY)
{
    int rc = 0;
    SdlOnMain([&] { rc = PopupMenuMain(owner, items, count, screenX, screenY); });
    return rc;
}

int SdlTextDialog(int owner, const char *caption, const char *initial, int maxChars, std::string *answer)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] { rc = TextDialogMain(owner, caption, initial, maxChars, answer); });
    return rc;
}

const UiInputDialog *SdlShownInputDialog(void) { return sShownInput; }

const UiPopupMenu *SdlShownPopup(int *window)
{
    *window = sPopupWindow;
    return sShownPopup;
}

void SdlSetShownPopup(const UiPopupMenu *menu, int window)
{
    sShownPopup = menu;
    sPopupWindow = menu ? window : -1;
}

int SdlUiKeyOf(const SDL_Keysym &k, uint32_t *ch) { return UiKeyOf(k, ch); }
