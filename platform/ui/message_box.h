// The engine's own message box: a text wrapped to fit the screen, an icon,
// a row of buttons, keyboard and mouse handling and the picture of it. A
// backend gives it a window, hands it the window's input and shows what
// UiBoxPaint draws; the box itself knows no window system. Texts are UTF-8.
//
// Keys as a Windows box takes them: Enter presses the focused button, Space
// too; Escape presses the cancel button (none: Escape does nothing); Tab,
// Left and Right move the focus over the enabled buttons; a button's access
// letter (the character after "&" in its label) presses it, with or without
// Alt. Up, Down, Page Up, Page Down and the wheel scroll a text taller than
// the box.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_text.h"

enum { UI_ICON_NONE = 0, UI_ICON_INFORMATION, UI_ICON_QUESTION, UI_ICON_WARNING, UI_ICON_ERROR };

enum {
    UI_KEY_ENTER = 1,
    UI_KEY_SPACE,
    UI_KEY_ESCAPE,
    UI_KEY_TAB,
    UI_KEY_BACKTAB,
    UI_KEY_LEFT,
    UI_KEY_RIGHT,
    UI_KEY_UP,
    UI_KEY_DOWN,
    UI_KEY_PAGE_UP,
    UI_KEY_PAGE_DOWN,
    UI_KEY_CHAR,  // a letter: the access keys
    UI_KEY_HOME,  // the edit field's keys
    UI_KEY_END,
    UI_KEY_BACKSPACE,
    UI_KEY_DELETE,
    UI_KEY_TEXT_HOME,  // Ctrl+Home and Ctrl+End: the ends of the whole text
    UI_KEY_TEXT_END,
};

enum { UI_MOUSE_MOVE = 1, UI_MOUSE_DOWN, UI_MOUSE_UP, UI_MOUSE_WHEEL };

struct UiRect {
    int x, y, w, h;
};

struct UiButton {
    std::string label;  // as shown, without the "&"
    int id;             // the answer it gives
    bool enabled;
    bool isCancel;       // Escape presses it
    uint32_t accessKey;  // lower-case letter, 0 for none
    int accessAt;        // byte offset in label of the access letter, -1 for none
    UiRect rect;
};

struct UiMessageBox {
    std::vector<std::string> lines;  // the text, wrapped
    int icon;
    std::vector<UiButton> buttons;
    int focus;   // index of the focused button
    int held;    // index of the button the mouse holds down, -1 none
    int hover;   // index of the button under the mouse, -1 none
    int scroll;  // first line shown
    int visibleLines;
    int width, height;  // the box's client area
    UiRect textArea;
    int lineHeight;
    int pixelSize;
};

// A button to add: its label with "&" before the access letter ("&&" for an
// "&"), its answer, whether it is enabled and whether Escape presses it.
struct UiButtonSpec {
    const char *label;
    int id;
    bool enabled;
    bool isCancel;
};

// Lays the box out: the text wrapped to a comfortable width no wider than
// maxWidth allows, the box no larger than maxWidth x maxHeight (a taller text
// scrolls), the buttons right-aligned at the bottom, the focus on the first
// enabled button at or after defaultButton. -1 when the widget font cannot be
// opened.
int UiBoxLayout(UiMessageBox *box, const char *text, int icon, const std::vector<UiButtonSpec> &buttons,
                int defaultButton, int maxWidth, int maxHeight);

// Input; each returns the id of the button it pressed, or 0.
int UiBoxKey(UiMessageBox *box, int key, uint32_t ch, bool alt);
int UiBoxMouse(UiMessageBox *box, int kind, int x, int y, int wheel);

// Draws the whole box; the canvas is the box's size.
void UiBoxPaint(const UiMessageBox *box, UiCanvas *canvas);
