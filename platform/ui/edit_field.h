// The engine's own edit field: UTF-8 text with a caret, typed text from the
// window system's text input (the input method's committed text), the input
// method's text still being composed shown underlined at the caret, and the
// editing keys (Left, Right, Home, End, Backspace, Delete). The scripts read
// answers in code page 932: a character it cannot hold is refused as it is
// typed, rather than turned into "?" afterwards. Main thread only, as the
// text is.
//
// One line, scrolled sideways to keep the caret in sight; or, in the
// multi-line mode (the text dialog's field), lines that Enter ends and that
// wrap at the field's width, after a space or next to a Japanese character,
// as a Windows multi-line edit control without sideways scrolling wraps
// them. There a line end is one "\n" in the text and counts as two
// characters against the limit, as the CR LF that the field's answer holds;
// Up, Down, Page Up and Page Down move the caret between shown lines, Home
// and End go to the ends of the shown line and Ctrl+Home and Ctrl+End to
// the ends of the text. A vertical scroll bar on the right follows the
// caret; its arrows, its track, its thumb and the mouse wheel scroll the
// lines, and a click in the text puts the caret there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/ui_text.h"

struct UiEditField {
    std::string text;       // UTF-8, code page 932 characters only
    size_t caret;           // byte offset in text, at a character boundary
    std::string composing;  // the input method's text not yet committed
    int maxChars;           // 0: no limit; else the most characters text holds
    UiRect rect;            // in the canvas it is drawn on
    int scrollX;            // pixels of text hidden left of the field
    // The multi-line mode.
    bool multiLine;
    std::vector<size_t> lineStarts;  // where each shown line starts in text
    int topLine;                     // the first line in sight
    // The caret sits where a wrapped line meets the next one: shown at the
    // end of the first (after End, or a move to the end of a wrapped line)
    // rather than at the start of the next.
    bool caretAfterWrap;
    int thumbGrip;  // -1, or where the scroll bar's dragged thumb is held
};

// Sets the field up with an initial text (cut to maxChars characters, its
// characters outside code page 932 left out), the caret at its end.
void UiEditInit(UiEditField *field, const char *initial, int maxChars, UiRect rect);
// The same in the multi-line mode: "\r\n", "\r" and "\n" in the initial
// text are line ends.
void UiEditInitLines(UiEditField *field, const char *initial, int maxChars, UiRect rect);
// The same for a field standing alone over a window: opens the widget font
// first. -1 when it cannot be opened.
int UiEditOpen(UiEditField *field, const char *initial, int maxChars, UiRect rect);
// Inserts typed text at the caret, character by character: a character
// outside code page 932, or one past maxChars, is refused. Returns how many
// characters went in.
int UiEditInsert(UiEditField *field, const char *utf8);
// An editing key; 1 when it changed the text, the caret or the lines in
// sight, else 0. In the multi-line mode Enter inserts a line end.
int UiEditKey(UiEditField *field, int key);
// The mouse over the multi-line field (UI_MOUSE_*, at x, y in the canvas;
// wheel in notches, up positive, for UI_MOUSE_WHEEL): 1 when it changed the
// caret or the lines in sight. A one-line field takes no mouse.
int UiEditMouse(UiEditField *field, int kind, int x, int y, int wheel);
// How many lines the multi-line field shows at once, and the shown line
// that holds the caret.
int UiEditVisibleLines(const UiEditField *field);
int UiEditCaretLine(const UiEditField *field);
// The input method's composition ("" when it ends).
void UiEditCompose(UiEditField *field, const char *utf8);
// Where the caret is drawn (x in the canvas), for the input method's window.
int UiEditCaretX(const UiEditField *field);
void UiEditPaint(const UiEditField *field, UiCanvas *canvas, bool focused);

// How many characters a UTF-8 text holds.
int UiCountChars(const char *utf8, size_t n);
