// The engine's own input dialog: a prompt, a one-line edit field and an OK
// button. It ends only through OK: Enter or a click on the button. Escape and
// the close box leave it open, as the scripts expect an answer from it. A
// backend gives it a window and its input, as for the message box.
//
// The text dialog is the same widget with a Cancel button beside OK, no
// prompt, and a multi-line field (edit_field.h) that keeps Enter as a line
// end: a click on OK ends it, Escape or a click on Cancel ends it cancelled.
// Tab and Shift+Tab move the keyboard focus between the field, OK and
// Cancel; Enter or Space on a button presses it, so the dialog can be
// answered without the mouse.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/edit_field.h"
#include "platform/ui/message_box.h"

struct UiInputDialog {
    std::vector<std::string> promptLines;
    UiEditField field;
    UiRect okRect;
    bool okHeld;      // the mouse holds the button down
    bool okHover;     // the mouse is over it
    bool withCancel;  // the text dialog's Cancel button
    UiRect cancelRect;
    bool cancelHeld, cancelHover;
    int focus;  // the text dialog's keyboard focus: UI_FOCUS_*
    int width, height;
};

enum { UI_INPUT_GOING_ON = 0, UI_INPUT_OK = 1, UI_INPUT_CANCEL = 2 };
enum { UI_FOCUS_FIELD = 0, UI_FOCUS_OK, UI_FOCUS_CANCEL };

// Lays the dialog out for a prompt, an initial text and a limit in
// characters (0 none). -1 when the widget font cannot be opened.
int UiInputLayout(UiInputDialog *dialog, const char *prompt, const char *initial, int maxChars);
// Lays the text dialog out as its resource places the multi-line field, OK
// and Cancel.
int UiTextDialogLayout(UiInputDialog *dialog, const char *initial, int maxChars);
// Input: keys (message_box.h, edit_field.h), typed text, the input method's
// composition and the mouse. UI_INPUT_OK or UI_INPUT_CANCEL when the dialog
// ends.
int UiInputKey(UiInputDialog *dialog, int key);
void UiInputText(UiInputDialog *dialog, const char *utf8);
void UiInputCompose(UiInputDialog *dialog, const char *utf8);
int UiInputMouse(UiInputDialog *dialog, int kind, int x, int y);
// The mouse wheel over the dialog, in notches (up positive): the text
// dialog's field scrolls.
void UiInputWheel(UiInputDialog *dialog, int notches);
// Draws the whole dialog; the canvas is its size.
void UiInputPaint(const UiInputDialog *dialog, UiCanvas *canvas);
