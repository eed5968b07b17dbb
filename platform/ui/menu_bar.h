// The engine's own menu bar: a model of PlatMenuItem (dialogs.h; texts
// UTF-8) whose top-level items stand in one row of titles, drawn with the
// widgets' FreeType text. A title with items under it opens them as a popup
// menu (popup_menu.h) below itself; a title without any is an item of its
// own. Titles show "&x" as an underlined access letter ("&&" is an "&");
// greyed titles cannot be opened or chosen, a separator leaves a gap, and a
// check mark is not shown in the bar. Titles that do not fit the width are
// left out. Main thread only, as the text is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/ui/ui_text.h"

struct UiBarTitle {
    std::string label;  // as shown, without the "&"
    int accessAt;       // byte offset of the access letter in label, -1 none
    uint32_t accessKey;
    int item;  // index in the model
    uint32_t id;
    uint32_t flags;  // PLAT_MENU_*
    int x, w;        // in the bar
};

struct UiMenuBar {
    std::vector<std::string> texts;
    std::vector<PlatMenuItem> model;  // texts pointing into `texts`
    std::vector<UiBarTitle> titles;   // those that fit, left to right
    int width, height;
    int hot;   // the title under the mouse, -1 none
    int open;  // the title whose menu is open, -1 none
};

// Copies the model and lays its titles out in a bar of that size. -1 when the
// widget font cannot be opened (the bar is then empty).
int UiBarLayout(UiMenuBar *bar, const PlatMenuItem *items, int count, int width, int height);

// The title at a point of the bar, -1 for none (a gap, or outside).
int UiBarHit(const UiMenuBar *bar, int x, int y);

// Whether a title can be opened or chosen: not greyed.
bool UiBarTitleEnabled(const UiMenuBar *bar, int title);

// The items under a title, one level up (their texts point into the bar);
// empty when the title is an item of its own.
void UiBarSubmenu(const UiMenuBar *bar, int title, std::vector<PlatMenuItem> *out);

// Draws the bar at the top left corner of the canvas.
void UiBarPaint(const UiMenuBar *bar, UiCanvas *canvas);
