// Text the player types: a single-line edit field laid over a window's
// client area (one at a time), and a modal dialog with a multi-line edit
// control, OK and Cancel. Texts are code page 932 here and UTF-8 for the
// backend. The headless backend keeps the field in memory and answers both
// from its queues (platform/headless/headless.h); a backend without them
// answers PLAT_ERR_UNSUPPORTED.
#pragma once
#include <string>

// Makes the field on window owner at the client rectangle, holding text and
// taking at most maxChars characters (0: no limit); an earlier field is
// replaced. 0 or PLAT_ERR_*.
int PlatEditFieldCreate(int owner, const char *textCp932, int x, int y, int width, int height, int maxChars);
// Removes the field; PLAT_ERR when there is none.
int PlatEditFieldDestroy(void);
int PlatEditFieldSetText(const char *textCp932);
// The field's text as the player left it; PLAT_ERR (and "") without a field.
int PlatEditFieldGetText(std::string *textCp932);
// Tells the field it gained (on 1) or lost (on 0) the input focus.
int PlatEditFieldFocus(int on);

// The modal text dialog over window owner: caption, the initial text, at
// most maxChars characters (a line end counts two). PLAT_IDOK with
// *answerCp932, its lines ending in CR LF; PLAT_IDCANCEL (answer
// untouched), or a negative number when it cannot be shown.
int PlatTextDialog(int owner, const char *captionCp932, const char *initialCp932, int maxChars,
                   std::string *answerCp932);
