// The edit field over a window: the engine's own field widget
// (platform/ui/edit_field.h) drawn over the owner window's picture at its
// client rectangle, one at a time. A click inside it gives it the input
// focus and a click elsewhere in the window takes it away; the engine can
// move the focus too. While it has the focus, the window's typed text, the
// input method's composition and the editing keys are the field's, as a
// child edit control's would be: the window's procedure never sees them.
// The keyboard snapshot still sees every key.
#include "platform/sdl/sdl_internal.h"
#include "platform/ui/edit_field.h"

namespace {

UiEditField sField;
int sOwner = -1;  // the window it is shown over, -1 for none
bool sFocused;
int sMaxChars;

bool IsOn(int index) { return sOwner >= 0 && sOwner == index; }

// The field changed: the window shows it at once.
void Redraw(void)
{
    if (sOwner >= 0)
        SdlPresentNow(sOwner);
}

// Where the input method puts its window: under the field.
void PlaceComposition(void)
{
    // In the window: below its menu bar, if any.
    int top = sOwner >= 0 ? gSdlWindows[sOwner].barHeight : 0;
    SDL_Rect r = {sField.rect.x, sField.rect.y + top, sField.rect.w, sField.rect.h};
    SDL_SetTextInputRect(&r);
}

}  // namespace

int SdlEditKey(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_LEFT: return UI_KEY_LEFT;
    case SDLK_RIGHT: return UI_KEY_RIGHT;
    case SDLK_HOME: return UI_KEY_HOME;
    case SDLK_END: return UI_KEY_END;
    case SDLK_BACKSPACE: return UI_KEY_BACKSPACE;
    case SDLK_DELETE: return UI_KEY_DELETE;
    default: return 0;
    }
}

int SdlEditFieldCreate(int owner, const char *text, const PlatRect *rect, int maxChars)
{
    if (owner < 0 || owner >= PLAT_WINDOW_COUNT || !rect)
        return PLAT_ERR_ARG;
    int rc = PLAT_ERR;
    SdlOnMain([&] {
        if (!gSdlWindows[owner].window) {
            rc = PLAT_ERR_NO_WINDOW;
            return;
        }
        int before = sOwner;
        sOwner = -1;
        if (before >= 0)
            SdlPresentNow(before);
        if (UiEditOpen(&sField, text ? text : "", maxChars, {rect->x, rect->y, rect->w, rect->h}) != 0)
            return;
        sOwner = owner;
        sFocused = false;
        sMaxChars = maxChars;
        Redraw();
        rc = 0;
    });
    return rc;
}

int SdlEditFieldDestroy(void)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] {
        if (sOwner < 0)
            return;
        int owner = sOwner;
        sOwner = -1;
        sFocused = false;
        SdlPresentNow(owner);
        rc = 0;
    });
    return rc;
}

int SdlEditFieldSetText(const char *text)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] {
        if (sOwner < 0)
            return;
        UiRect r = sField.rect;
        if (UiEditOpen(&sField, text ? text : "", sMaxChars, r) != 0)
            return;
        Redraw();
        rc = 0;
    });
    return rc;
}

int SdlEditFieldGetText(std::string *text)
{
    int rc = PLAT_ERR;
    text->clear();
    SdlOnMain([&] {
        if (sOwner < 0)
            return;
        *text = sField.text;
        rc = 0;
    });
    return rc;
}

int SdlEditFieldFocus(int on)
{
    int rc = PLAT_ERR;
    SdlOnMain([&] {
        if (sOwner < 0)
            return;
        sFocused = on != 0;
        if (sFocused)
            PlaceComposition();
        Redraw();
        rc = 0;
    });
    return rc;
}

const UiEditField *SdlShownEditField(int *window, bool *focused)
{
    *window = sOwner;
    *focused = sFocused;
    return sOwner >= 0 ? &sField : nullptr;
}

int SdlEditFieldKey(int index, const SDL_KeyboardEvent *ke, int down)
{
    if (!IsOn(index) || !sFocused)
        return 0;
    // While the input method composes, the keys are its own.
    if (!sField.composing.empty())
        return 1;
    int key = SdlEditKey(ke->keysym.sym);
    if (!key)
        return 0;
    if (down && UiEditKey(&sField, key))
        Redraw();
    return 1;
}

int SdlEditFieldText(int index, const char *utf8)
{
    if (!IsOn(index) || !sFocused)
        return 0;
    UiEditCompose(&sField, "");
    UiEditInsert(&sField, utf8);
    Redraw();
    return 1;
}

int SdlEditFieldCompose(int index, const char *utf8)
{
    if (!IsOn(index) || !sFocused)
        return 0;
    UiEditCompose(&sField, utf8);
    Redraw();
    return 1;
}

int SdlEditFieldMouse(int index, const SDL_MouseButtonEvent *be, int down)
{
    if (!IsOn(index))
        return 0;
    const UiRect &r = sField.rect;
    bool inside = be->x >= r.x && be->x < r.x + r.w && be->y >= r.y && be->y < r.y + r.h;
    if (down && be->button == SDL_BUTTON_LEFT && inside != sFocused) {
        sFocused = inside;
        if (sFocused)
            PlaceComposition();
        Redraw();
    }
    return inside ? 1 : 0;
}

void SdlEditFieldWindowGone(int index)
{
    if (IsOn(index)) {
        sOwner = -1;
        sFocused = false;
    }
}
