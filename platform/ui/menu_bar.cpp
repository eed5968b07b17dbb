// The menu bar widget: titles laid out from the model, hits and painting.
#include "platform/ui/menu_bar.h"

#include "platform/ui/popup_menu.h"

namespace {

const int kPadX = 7;        // left and right of a title's text
const int kSeparatorW = 8;  // the gap a separator leaves
const uint32_t kFace = 0xF2F2F2, kEdge = 0xCFCFCF, kInk = 0x1A1A1A, kGreyInk = 0x9A9A9A;
const uint32_t kHot = 0xD5E8F7, kOpen = 0x91C9F7;

}  // namespace

// Resets the whole bar, then copies each item's text into `texts` and the items into `model`, so
// the bar needs nothing from the caller's array after this returns. A null array or a count of
// zero or less gives an empty bar with no titles, and the call returns 0.
int UiBarLayout(UiMenuBar *bar, const PlatMenuItem *items, int count, int width, int height)
{
    *bar = UiMenuBar{};
    bar->width = width;
    bar->height = height;
    bar->hot = bar->open = -1;
    if (!items || count <= 0)
        count = 0;
    bar->texts.reserve((size_t)count);
    for (int i = 0; i < count; i++)
        bar->texts.push_back(items[i].text ? items[i].text : "");
    if (count > 0)
        bar->model.assign(items, items + count);
    // The text pointers are set only after `texts` has stopped growing, because a push_back may
    // move the strings. Nothing may change `texts` afterwards, or the model's pointers go stale.
    for (int i = 0; i < count; i++)
        bar->model[(size_t)i].text = bar->texts[(size_t)i].c_str();
    // The font opens only for titles to measure: an empty bar (the strip
    // made at start-up) opens nothing.
    if (count > 0 && UiTextInit(UI_MENU_TEXT_SIZE) != 0)
        return -1;
    int x = 0;
    for (int i = 0; i < count; i++) {
        const PlatMenuItem &it = bar->model[(size_t)i];
        // Only depth 0 items become titles. Deeper items belong to a title's submenu and are read
        // back by UiBarSubmenu.
        if (it.depth != 0)
            continue;
        if (it.flags & PLAT_MENU_SEPARATOR) {
            x += kSeparatorW;
            continue;
        }
        UiMenuRow row{};
        UiParseMenuLabel(it.text, &row);
        // The text's width plus the padding on both sides, e.g. 30 + 2 * 7 = 44.
        int w = UiTextWidth(row.label.data(), row.label.size()) + 2 * kPadX;
        // This stops rather than skipping, so every title after the first one that does not fit is
        // dropped, even a narrower one. With width 200, x 170 and w 44, 214 > 200 ends the row.
        if (x + w > width)
            break;
        // Keeps the model index `i` so that UiBarSubmenu can start reading right after this item.
        bar->titles.push_back({row.label, row.accessAt, row.accessKey, i, it.id, it.flags, x, w});
        x += w;
    }
    return 0;
}

int UiBarHit(const UiMenuBar *bar, int x, int y)
{
    // A point in a separator's gap, or to the right of the last title, also gives -1.
    if (y < 0 || y >= bar->height)
        return -1;
    for (size_t t = 0; t < bar->titles.size(); t++)
        if (x >= bar->titles[t].x && x < bar->titles[t].x + bar->titles[t].w)
            return (int)t;
    return -1;
}

bool UiBarTitleEnabled(const UiMenuBar *bar, int title)
{
    return title >= 0 && title < (int)bar->titles.size() &&
        !(bar->titles[(size_t)title].flags & PLAT_MENU_DISABLED);
}

void UiBarSubmenu(const UiMenuBar *bar, int title, std::vector<PlatMenuItem> *out)
{
    out->clear();
    if (title < 0 || title >= (int)bar->titles.size() ||
        !(bar->titles[(size_t)title].flags & PLAT_MENU_SUBMENU))
        return;
    // Reads the items after the title until the next depth 0 item. Each depth is lowered by one,
    // so the first item is at depth 0, which UiPopupOpen needs. The texts still point into the
    // bar.
    for (size_t i = (size_t)bar->titles[(size_t)title].item + 1; i < bar->model.size(); i++) {
        PlatMenuItem it = bar->model[i];
        if (it.depth <= 0)
            break;
        it.depth--;
        out->push_back(it);
    }
}

void UiBarPaint(const UiMenuBar *bar, UiCanvas *canvas)
{
    UiFillRect(canvas, 0, 0, bar->width, bar->height, kFace);
    UiFillRect(canvas, 0, bar->height - 1, bar->width, 1, kEdge);
    // An empty bar, or a font that cannot be opened, leaves only the face and the bottom rule.
    if (bar->titles.empty() || UiTextInit(UI_MENU_TEXT_SIZE) != 0)
        return;
    // The text centred between the top and the bottom rule.
    int base = (bar->height - 1 - UiTextAscent() - UiTextDescent()) / 2 + UiTextAscent();
    for (size_t t = 0; t < bar->titles.size(); t++) {
        const UiBarTitle &title = bar->titles[t];
        bool enabled = !(title.flags & PLAT_MENU_DISABLED);
        // A greyed title is never highlighted. When a title is both hot and open, the open colour
        // is used.
        if (enabled && ((int)t == bar->open || (int)t == bar->hot))
            UiFillRect(canvas, title.x, 0, title.w, bar->height - 1, (int)t == bar->open ? kOpen : kHot);
        uint32_t ink = enabled ? kInk : kGreyInk;
        int x = title.x + kPadX;
        UiTextDraw(canvas, x, base, title.label.data(), title.label.size(), ink);
        if (title.accessAt >= 0) {
            // The access letter is always an ASCII byte, so one byte is the whole glyph. Its x is
            // the width of the label bytes before it, and the underline sits 2 px below the
            // baseline.
            int ux = x + UiTextWidth(title.label.data(), (size_t)title.accessAt);
            int uw = UiTextWidth(title.label.data() + title.accessAt, 1);
            UiFillRect(canvas, ux, base + 2, uw, 1, ink);
        }
    }
}
