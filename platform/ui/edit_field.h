// The engine's own one-line edit field: UTF-8 text with a caret, typed text
// from the window system's text input (the input method's committed text),
// the input method's text still being composed shown underlined at the
// caret, and the editing keys (Left, Right, Home, End, Backspace, Delete).
// The scripts read answers in code page 932: a character it cannot hold is
// refused as it is typed, rather than turned into "?" afterwards. Main
// thread only, as the text is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/message_box.h"
#include "platform/ui/ui_text.h"

struct UiEditField {
    std::string text;       // UTF-8, code page 932 characters only
    size_t caret;           // byte offset in text, at a character boundary
    std::string composing;  // the input method's text not yet committed
    int maxChars;           // 0: no limit; else the most characters text holds
    UiRect rect;            // in the canvas it is drawn on
    int scrollX;            // pixels of text hidden left of the field
};

// Sets the field up with an initial text (cut to maxChars characters, its
// characters outside code page 932 left out), the caret at its end.
void UiEditInit(UiEditField *field, const char *initial, int maxChars, UiRect rect);
// The same for a field standing alone over a window: opens the widget font
// first. -1 when it cannot be opened.
int UiEditOpen(UiEditField *field, const char *initial, int maxChars, UiRect rect);
// Inserts typed text at the caret, character by character: a character
// outside code page 932, or one past maxChars, is refused. Returns how many
// characters went in.
int UiEditInsert(UiEditField *field, const char *utf8);
// An editing key; 1 when it changed the text or the caret, else 0.
int UiEditKey(UiEditField *field, int key);
// The input method's composition ("" when it ends).
void UiEditCompose(UiEditField *field, const char *utf8);
// Where the caret is drawn (x in the canvas), for the input method's window.
int UiEditCaretX(const UiEditField *field);
void UiEditPaint(const UiEditField *field, UiCanvas *canvas, bool focused);

// How many characters a UTF-8 text holds.
int UiCountChars(const char *utf8, size_t n);
