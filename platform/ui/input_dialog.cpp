// The input dialog widget.
#include "platform/ui/input_dialog.h"

#include <algorithm>

namespace {

const int kPixelSize = 15;
const int kMargin = 14;
const int kWidth = 380;
const int kButtonWidth = 88, kButtonHeight = 28;
const uint32_t kPanel = 0xF0F0F0, kInk = 0x1A1A1A;
const uint32_t kButtonFace = 0xE1E1E1, kButtonHover = 0xE5F1FB, kButtonDown = 0xCCE4F7, kFocusEdge = 0x0078D7;

bool Inside(const UiRect &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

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

int UiInputKey(UiInputDialog *dialog, int key)
{
    // Enter presses OK: the field has the focus and the button is the
    // default one. Escape has no cancel button to press.
    if (key == UI_KEY_ENTER)
        return UI_INPUT_OK;
    UiEditKey(&dialog->field, key);
    return UI_INPUT_GOING_ON;
}

void UiInputText(UiInputDialog *dialog, const char *utf8) { UiEditInsert(&dialog->field, utf8); }

void UiInputCompose(UiInputDialog *dialog, const char *utf8) { UiEditCompose(&dialog->field, utf8); }

int UiInputMouse(UiInputDialog *dialog, int kind, int x, int y)
{
    bool over = Inside(dialog->okRect, x, y);
    dialog->okHover = over;
    if (kind == UI_MOUSE_DOWN)
        dialog->okHeld = over;
    if (kind != UI_MOUSE_UP)
        return UI_INPUT_GOING_ON;
    // A click is a press and a release on the button.
    bool clicked = dialog->okHeld && over;
    dialog->okHeld = false;
    return clicked ? UI_INPUT_OK : UI_INPUT_GOING_ON;
}

void UiInputPaint(const UiInputDialog *dialog, UiCanvas *canvas)
{
    UiFillRect(canvas, 0, 0, dialog->width, dialog->height, kPanel);
    int line = UiTextLineHeight(), base = kMargin + UiTextAscent();
    for (const std::string &l : dialog->promptLines) {
        UiTextDraw(canvas, kMargin, base, l.data(), l.size(), kInk);
        base += line;
    }
    UiEditPaint(&dialog->field, canvas, true);
    const UiRect &b = dialog->okRect;
    uint32_t face = dialog->okHeld && dialog->okHover ? kButtonDown
        : dialog->okHover                             ? kButtonHover
                                                      : kButtonFace;
    UiFillRect(canvas, b.x, b.y, b.w, b.h, face);
    UiFrameRect(canvas, b.x, b.y, b.w, b.h, kFocusEdge);  // the default button
    int w = UiTextWidth("OK", 2);
    UiTextDraw(canvas, b.x + (b.w - w) / 2, b.y + (b.h - line) / 2 + UiTextAscent(), "OK", 2, kInk);
}
