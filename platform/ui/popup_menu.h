// The engine's own popup menu: a model of PlatMenuItem (dialogs.h; texts
// UTF-8) shown as a stack of open levels, each a column of rows drawn with
// the widgets' FreeType text. A label shows "&x" as an underlined access
// letter ("&&" is an "&") and the part after a tab right-aligned in a column
// of its own; items may be checked, greyed, separators or submenus. The
// mouse, the arrow keys, Enter, Escape and the access letters work it as on
// Windows. Positions are in the coordinates of the area the menu opens in.
//
// A menu opens again and again with the same model (a context menu, the
// tray's set): each model's levels are laid out and drawn once into pictures
// kept in a small cache, so that an opening copies pictures instead of laying
// out and drawing every label anew. Main thread only, as the text is.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_text.h"

// The text size of the menus (the popup and the bar), in pixels.
enum { UI_MENU_TEXT_SIZE = 15 };

struct UiMenuRow {
    std::string label;   // as shown, without the "&"
    std::string accel;   // the part after a tab
    int accessAt;        // byte offset of the access letter in label, -1 none
    uint32_t accessKey;  // lower-case letter, 0 none
    int item;            // index in the model
    uint32_t id;
    uint32_t flags;  // PLAT_MENU_*
    int y, h;        // inside the level
};

// A label's text as shown, its part after a tab and its access letter ("&x";
// "&&" shows an "&"): fills label, accel, accessAt and accessKey.
void UiParseMenuLabel(const char *text, UiMenuRow *row);

struct UiLevelPicture;  // a level laid out and drawn, kept with its model
struct UiModelPictures;

struct UiMenuLevel {
    std::vector<UiMenuRow> rows;
    UiRect rect;  // in the area
    int hot;      // highlighted row, -1 none
    int accelX;   // the accelerator column, from the level's left
    std::shared_ptr<UiLevelPicture> picture;
};

struct UiPopupMenu {
    std::shared_ptr<UiModelPictures> cached;  // the model, its levels' pictures
    std::vector<UiMenuLevel> levels;          // the first opened first
    int areaW, areaH;
    int lineHeight;
};

enum { UI_POPUP_GOING_ON = 0, UI_POPUP_CHOSEN = 1, UI_POPUP_DISMISSED = 2 };

// Opens the model's top level at x, y (moved to stay inside the area). -1
// when the widget font cannot be opened or the model has no top-level item.
int UiPopupOpen(UiPopupMenu *menu, const PlatMenuItem *items, int count, int x, int y, int areaW, int areaH);

// Input (keys and mouse kinds of message_box.h); UI_POPUP_CHOSEN sets *id.
int UiPopupKey(UiPopupMenu *menu, int key, uint32_t ch, uint32_t *id);
int UiPopupMouse(UiPopupMenu *menu, int kind, int x, int y, uint32_t *id);

// Draws the open levels over what the canvas (the area) holds.
void UiPopupPaint(const UiPopupMenu *menu, UiCanvas *canvas);

// Forgets the kept pictures (the open menus keep theirs until they close).
void UiPopupForgetPictures(void);
