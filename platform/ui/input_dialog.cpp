// The input dialog widget.
#include "platform/ui/input_dialog.h"

#include <algorithm>
#include <string>

namespace {

const int kPixelSize = 15;
const int kMargin = 14;
const int kWidth = 380;
const int kButtonWidth = 88, kButtonHeight = 28;
const uint32_t kPanel = 0xF0F0F0, kInk = 0x1A1A1A;
const uint32_t kButtonEdge = 0xADADAD;
const uint32_t kButtonFace = 0xE1E1E1, kButtonHover = 0xE5F1FB, kButtonDown = 0xCCE4F7, kFocusEdge = 0x0078D7;

// The text dialog's Cancel button, "ｷｬﾝｾﾙ" in half-width kana as its
// resource names it.
const char kCancelLabel[] = "\xEF\xBD\xB7\xEF\xBD\xAC\xEF\xBE\x9D\xEF\xBD\xBE\xEF\xBE\x99";

bool Inside(const UiRect &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// A click is a press and a release on the same button: tracks one button's
// hover and hold, and says whether this event clicked it.
bool TrackButton(const UiRect &r, bool *held, bool *hover, int kind, int x, int y)
{
    bool over = Inside(r, x, y);
    *hover = over;
    if (kind == UI_MOUSE_DOWN)
        *held = over;
    if (kind != UI_MOUSE_UP)
        return false;
    bool clicked = *held && over;
    *held = false;
    return clicked;
}

// A dotted frame inside a button that has the keyboard focus.
void PaintFocusFrame(UiCanvas *canvas, const UiRect &b)
{
    const int in = 3;
    int x0 = b.x + in, y0 = b.y + in, x1 = b.x + b.w - 1 - in, y1 = b.y + b.h - 1 - in;
    for (int x = x0; x <= x1; x += 2) {
        UiFillRect(canvas, x, y0, 1, 1, kInk);
        UiFillRect(canvas, x, y1, 1, 1, kInk);
    }
    for (int y = y0; y <= y1; y += 2) {
        UiFillRect(canvas, x0, y, 1, 1, kInk);
        UiFillRect(canvas, x1, y, 1, 1, kInk);
    }
}

void PaintButton(UiCanvas *canvas, const UiRect &b, const char *label, bool held, bool hover, bool isDefault,
                 bool focused)
{
    uint32_t face = held && hover ? kButtonDown : hover ? kButtonHover : kButtonFace;
    UiFillRect(canvas, b.x, b.y, b.w, b.h, face);
    UiFrameRect(canvas, b.x, b.y, b.w, b.h, isDefault ? kFocusEdge : kButtonEdge);
    if (focused)
        PaintFocusFrame(canvas, b);
    size_t n = std::char_traits<char>::length(label);
    int w = UiTextWidth(label, n), line = UiTextLineHeight();
    UiTextDraw(canvas, b.x + (b.w - w) / 2, b.y + (b.h - line) / 2 + UiTextAscent(), label, n, kInk);
}

}  // namespace

int UiInputLayout(UiInputDialog *dialog, const char *prompt, const char *initial, int maxChars)
{
    *dialog = UiInputDialog{};
    if (UiTextInit(kPixelSize) != 0)
        return -1;
    int inner = kWidth - 2 * kMargin, line = UiTextLineHeight();
    dialog->promptLines = UiWrapText(prompt ? prompt : "", inner);
    int y = kMargin + (int)dialog->promptLines.size() * line + 8;
    UiEditInit(&dialog->field, initial, maxChars, {kMargin, y, inner, line + 8});
    y += line + 8 + 14;
    dialog->okRect = {kWidth - kMargin - kButtonWidth, y, kButtonWidth, kButtonHeight};
    dialog->width = kWidth;
    dialog->height = y + kButtonHeight + kMargin;
    return 0;
}

int UiTextDialogLayout(UiInputDialog *dialog, const char *initial, int maxChars)
{
    *dialog = UiInputDialog{};
    if (UiTextInit(kPixelSize) != 0)
        return -1;
    // The dialog's resource in dialog units: 261 x 108, the field at 7,7,
    // 247 x 72, OK at 75,87 and Cancel at 135,87, both 50 x 14. A unit is
    // an eighth of the face's height here.
    auto du = [](int units) { return (units * kPixelSize + 4) / 8; };
    UiEditInitLines(&dialog->field, initial, maxChars, {du(7), du(7), du(247), du(72)});
    dialog->okRect = {du(75), du(87), du(50), du(14)};
    dialog->cancelRect = {du(135), du(87), du(50), du(14)};
    dialog->withCancel = true;
    dialog->width = du(261);
    dialog->height = du(108);
    return 0;
}

int UiInputKey(UiInputDialog *dialog, int key)
{
    if (key == UI_KEY_ESCAPE && dialog->withCancel)
        return UI_INPUT_CANCEL;
    if (dialog->withCancel) {
        // The text dialog's focus: field, OK, Cancel, round again.
        if (key == UI_KEY_TAB || key == UI_KEY_BACKTAB) {
            dialog->focus = (dialog->focus + (key == UI_KEY_TAB ? 1 : 2)) % 3;
            return UI_INPUT_GOING_ON;
        }
        if (dialog->focus != UI_FOCUS_FIELD) {
            if (key == UI_KEY_ENTER || key == UI_KEY_SPACE)
                return dialog->focus == UI_FOCUS_OK ? UI_INPUT_OK : UI_INPUT_CANCEL;
            return UI_INPUT_GOING_ON;  // a button takes no other key
        }
    }
    // Enter presses OK: the field has the focus and the button is the
    // default one. Escape has no cancel button to press. The text dialog's
    // field keeps Enter (and Ctrl+Enter) as a line end: only the buttons
    // end it.
    if (key == UI_KEY_ENTER && !dialog->field.multiLine)
        return UI_INPUT_OK;
    UiEditKey(&dialog->field, key);
    return UI_INPUT_GOING_ON;
}

// Typing reaches the field only while it has the focus.
void UiInputText(UiInputDialog *dialog, const char *utf8)
{
    if (dialog->focus == UI_FOCUS_FIELD)
        UiEditInsert(&dialog->field, utf8);
}

void UiInputCompose(UiInputDialog *dialog, const char *utf8)
{
    if (dialog->focus == UI_FOCUS_FIELD)
        UiEditCompose(&dialog->field, utf8);
}

int UiInputMouse(UiInputDialog *dialog, int kind, int x, int y)
{
    // The multi-line field takes presses inside it, and the moves and the
    // release that follow (its scroll bar's thumb is dragged).
    if (dialog->field.multiLine && (kind != UI_MOUSE_DOWN || Inside(dialog->field.rect, x, y)))
        UiEditMouse(&dialog->field, kind, x, y, 0);
    // A press gives the focus to what it lands on, as on Windows.
    if (dialog->withCancel && kind == UI_MOUSE_DOWN) {
        if (Inside(dialog->field.rect, x, y))
            dialog->focus = UI_FOCUS_FIELD;
        else if (Inside(dialog->okRect, x, y))
            dialog->focus = UI_FOCUS_OK;
        else if (Inside(dialog->cancelRect, x, y))
            dialog->focus = UI_FOCUS_CANCEL;
    }
    if (TrackButton(dialog->okRect, &dialog->okHeld, &dialog->okHover, kind, x, y))
        return UI_INPUT_OK;
    if (dialog->withCancel &&
        TrackButton(dialog->cancelRect, &dialog->cancelHeld, &dialog->cancelHover, kind, x, y))
        return UI_INPUT_CANCEL;
    return UI_INPUT_GOING_ON;
}

void UiInputWheel(UiInputDialog *dialog, int notches)
{
    UiEditMouse(&dialog->field, UI_MOUSE_WHEEL, 0, 0, notches);
}

void UiInputPaint(const UiInputDialog *dialog, UiCanvas *canvas)
{
    UiFillRect(canvas, 0, 0, dialog->width, dialog->height, kPanel);
    int line = UiTextLineHeight(), base = kMargin + UiTextAscent();
    for (const std::string &l : dialog->promptLines) {
        UiTextDraw(canvas, kMargin, base, l.data(), l.size(), kInk);
        base += line;
    }
    int focus = dialog->focus;
    UiEditPaint(&dialog->field, canvas, focus == UI_FOCUS_FIELD);
    // OK is the default button, unless Cancel has the focus.
    PaintButton(canvas, dialog->okRect, "OK", dialog->okHeld, dialog->okHover, focus != UI_FOCUS_CANCEL,
                focus == UI_FOCUS_OK);
    if (dialog->withCancel)
        PaintButton(canvas, dialog->cancelRect, kCancelLabel, dialog->cancelHeld, dialog->cancelHover,
                    focus == UI_FOCUS_CANCEL, focus == UI_FOCUS_CANCEL);
}
