// The popup menu widget: levels laid out from the model, input and painting.
#include "platform/ui/popup_menu.h"

#include <algorithm>
#include <cstring>

#include "base/kt_assert.h"

namespace {

const int kPixelSize = UI_MENU_TEXT_SIZE;
const int kPadY = 3;             // above and below a row's text
const int kSeparatorHeight = 7;  // a separator row
const int kCheckColumn = 24;     // the check marks, left of the labels
const int kAccelGap = 24;        // between the labels and the accelerators
const int kArrowColumn = 20;     // the submenu arrows, right of everything
const int kBorder = 2;

const uint32_t kFace = 0xF2F2F2, kEdge = 0x8C8C8C, kInk = 0x1A1A1A, kGreyInk = 0x9A9A9A;
const uint32_t kHot = 0x91C9F7, kRule = 0xCFCFCF;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// The label's text, its accelerator after a tab, and its access letter.
void UiParseMenuLabel(const char *text, UiMenuRow *row)
{
    row->label.clear();
    row->accel.clear();
    row->accessAt = -1;
    row->accessKey = 0;
    const char *tab = std::strchr(text, '\t');
    const char *end = tab ? tab : text + std::strlen(text);
    if (tab)
        row->accel.assign(tab + 1);
    for (const char *p = text; p < end; p++) {
        if (*p == '&' && p + 1 < end && p[1] == '&') {
            row->label.push_back('&');
            p++;
        } else if (*p == '&' && p + 1 < end) {
            if (row->accessAt < 0 && (unsigned char)p[1] < 0x80) {
                row->accessAt = (int)row->label.size();
                char c = p[1];
                row->accessKey = (uint32_t)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            }
        } else {
            row->label.push_back(*p);
        }
    }
}

// A level laid out once, with the picture of it unhighlighted and, made on
// first use, each row's highlighted strip.
struct UiLevelPicture {
    std::vector<UiMenuRow> rows;
    int w, h, accelX;
    std::vector<uint32_t> plain;                 // w x h
    std::vector<std::vector<uint32_t>> hotRows;  // w x row.h each, empty until drawn
};

struct UiModelPictures {
    std::string key;  // the font, its size and every item: what the pictures show
    std::vector<std::string> texts;
    std::vector<PlatMenuItem> model;                                      // texts pointing into `texts`
    std::vector<std::pair<int, std::shared_ptr<UiLevelPicture>>> levels;  // by first item
};

namespace {

// A handful of models: a game shows a few menus (a context menu, the tray's
// set, a bar's menus), and a picture of a 40-item level is about 1 MiB.
const size_t kKeptModels = 8;
std::vector<std::shared_ptr<UiModelPictures>> sKept;  // the last used first

void PaintRow(UiCanvas *c, const UiLevelPicture &lv, size_t i, int left, int top0, bool hot);

void AppendWord(std::string *key, uint32_t v) { key->append((const char *)&v, sizeof v); }

std::string ModelKey(const PlatMenuItem *items, int count)
{
    std::string key = UiTextFontFile();
    key.push_back('\0');
    AppendWord(&key, (uint32_t)kPixelSize);
    for (int i = 0; i < count; i++) {
        key.append(items[i].text ? items[i].text : "");
        key.push_back('\0');
        AppendWord(&key, items[i].id);
        AppendWord(&key, items[i].flags);
        AppendWord(&key, (uint32_t)items[i].depth);
    }
    return key;
}

// The kept pictures of a model, made (empty) when it is new.
std::shared_ptr<UiModelPictures> KeptModel(const PlatMenuItem *items, int count)
{
    std::string key = ModelKey(items, count);
    for (size_t i = 0; i < sKept.size(); i++) {
        if (sKept[i]->key != key)
            continue;
        std::shared_ptr<UiModelPictures> found = sKept[i];
        sKept.erase(sKept.begin() + (long)i);
        sKept.insert(sKept.begin(), found);
        return found;
    }
    auto m = std::make_shared<UiModelPictures>();
    m->key = std::move(key);
    m->texts.reserve((size_t)count);
    for (int i = 0; i < count; i++)
        m->texts.push_back(items[i].text ? items[i].text : "");
    m->model.assign(items, items + count);
    for (int i = 0; i < count; i++)
        m->model[(size_t)i].text = m->texts[(size_t)i].c_str();
    sKept.insert(sKept.begin(), m);
    if (sKept.size() > kKeptModels)
        sKept.pop_back();
    return m;
}

// The rows of the level whose first item is `first` (the items of its depth
// up to the end of the enclosing submenu), and its picture.
std::shared_ptr<UiLevelPicture> DrawLevel(const UiModelPictures &m, int first)
{
    auto lv = std::make_shared<UiLevelPicture>();
    int depth = m.model[(size_t)first].depth;
    int lineHeight = UiTextLineHeight();
    int labelW = 0, accelW = 0, top = kBorder;
    for (int i = first; i < (int)m.model.size() && m.model[(size_t)i].depth >= depth; i++) {
        const PlatMenuItem &it = m.model[(size_t)i];
        if (it.depth != depth)
            continue;
        UiMenuRow row{};
        row.item = i;
        row.id = it.id;
        row.flags = it.flags;
        row.y = top;
        if (it.flags & PLAT_MENU_SEPARATOR) {
            row.h = kSeparatorHeight;
            row.accessAt = -1;
        } else {
            UiParseMenuLabel(it.text, &row);
            row.h = lineHeight + 2 * kPadY;
            labelW = std::max(labelW, UiTextWidth(row.label.data(), row.label.size()));
            accelW = std::max(accelW, UiTextWidth(row.accel.data(), row.accel.size()));
        }
        top += row.h;
        lv->rows.push_back(row);
    }
    lv->accelX = kBorder + kCheckColumn + labelW + kAccelGap;
    lv->w = lv->accelX + accelW + kArrowColumn + kBorder;
    lv->h = top + kBorder;
    lv->hotRows.resize(lv->rows.size());
    lv->plain.assign((size_t)lv->w * (size_t)lv->h, 0);
    UiCanvas c = {lv->plain.data(), lv->w, lv->h};
    UiFillRect(&c, 0, 0, lv->w, lv->h, kFace);
    UiFrameRect(&c, 0, 0, lv->w, lv->h, kEdge);
    for (size_t i = 0; i < lv->rows.size(); i++)
        PaintRow(&c, *lv, i, 0, 0, false);
    return lv;
}

// Opens the level whose first item is `first` at x, y, from the kept
// picture when the model has one.
void LayOutLevel(UiPopupMenu *m, int first, int x, int y)
{
    UiModelPictures &kept = *m->cached;
    std::shared_ptr<UiLevelPicture> pic;
    for (const auto &entry : kept.levels)
        if (entry.first == first)
            pic = entry.second;
    if (!pic) {
        pic = DrawLevel(kept, first);
        kept.levels.emplace_back(first, pic);
    }
    UiMenuLevel level{};
    level.hot = -1;
    level.rows = pic->rows;
    level.accelX = pic->accelX;
    // Kept inside the area: a level that would leave it moves back in.
    level.rect = {Clamp(x, 0, std::max(0, m->areaW - pic->w)), Clamp(y, 0, std::max(0, m->areaH - pic->h)),
                  pic->w, pic->h};
    level.picture = std::move(pic);
    m->levels.push_back(std::move(level));
}

bool Selectable(const UiMenuRow &r) { return !(r.flags & PLAT_MENU_SEPARATOR); }
bool Choosable(const UiMenuRow &r) { return !(r.flags & (PLAT_MENU_SEPARATOR | PLAT_MENU_DISABLED)); }

// The level (topmost first) and row at a point; -1 for none.
int HitLevel(const UiPopupMenu *m, int x, int y, int *row)
{
    *row = -1;
    for (int l = (int)m->levels.size() - 1; l >= 0; l--) {
        const UiMenuLevel &lv = m->levels[(size_t)l];
        if (x < lv.rect.x || x >= lv.rect.x + lv.rect.w || y < lv.rect.y || y >= lv.rect.y + lv.rect.h)
            continue;
        for (size_t r = 0; r < lv.rows.size(); r++) {
            int top = lv.rect.y + lv.rows[r].y;
            if (y >= top && y < top + lv.rows[r].h)
                *row = (int)r;
        }
        return l;
    }
    return -1;
}

// Opens the submenu of the top level's hot row.
void OpenChild(UiPopupMenu *m, bool hotFirst)
{
    UiMenuLevel &lv = m->levels.back();
    const UiMenuRow &r = lv.rows[(size_t)lv.hot];
    int first = r.item + 1;
    const std::vector<PlatMenuItem> &model = m->cached->model;
    if (first >= (int)model.size() || model[(size_t)first].depth <= model[(size_t)r.item].depth)
        return;  // an empty submenu
    int x = lv.rect.x + lv.rect.w - kBorder, y = lv.rect.y + r.y - kBorder;
    LayOutLevel(m, first, x, y);
    UiMenuLevel &child = m->levels.back();
    if (hotFirst)
        for (size_t i = 0; i < child.rows.size() && child.hot < 0; i++)
            if (Selectable(child.rows[i]))
                child.hot = (int)i;
}

// Enter on the top level's hot row: a submenu opens, an enabled item is
// chosen.
int Activate(UiPopupMenu *m, uint32_t *id)
{
    UiMenuLevel &lv = m->levels.back();
    if (lv.hot < 0)
        return UI_POPUP_GOING_ON;
    const UiMenuRow &r = lv.rows[(size_t)lv.hot];
    if (!Choosable(r))
        return UI_POPUP_GOING_ON;
    if (r.flags & PLAT_MENU_SUBMENU) {
        OpenChild(m, true);
        return UI_POPUP_GOING_ON;
    }
    *id = r.id;
    return UI_POPUP_CHOSEN;
}

void MoveHot(UiMenuLevel *lv, int step)
{
    int n = (int)lv->rows.size();
    int at = lv->hot < 0 ? (step > 0 ? -1 : n) : lv->hot;
    for (int k = 1; k <= n; k++) {
        int i = ((at + step * k) % n + n) % n;
        if (Selectable(lv->rows[(size_t)i])) {
            lv->hot = i;
            return;
        }
    }
}

int AccessLetter(UiPopupMenu *m, uint32_t ch, uint32_t *id)
{
    if (ch >= 'A' && ch <= 'Z')
        ch = ch - 'A' + 'a';
    UiMenuLevel &lv = m->levels.back();
    int n = (int)lv.rows.size(), matches = 0, next = -1;
    for (int k = 1; k <= n; k++) {
        int i = ((lv.hot < 0 ? -1 : lv.hot) + k + n) % n;
        if (lv.rows[(size_t)i].accessKey == ch && Selectable(lv.rows[(size_t)i])) {
            matches++;
            if (next < 0)
                next = i;
        }
    }
    if (next < 0)
        return UI_POPUP_GOING_ON;
    lv.hot = next;
    // One item with the letter acts at once; several take turns.
    return matches == 1 ? Activate(m, id) : UI_POPUP_GOING_ON;
}

void DrawCheck(UiCanvas *c, int x, int y, uint32_t rgb)
{
    // A tick: down-right three pixels, then up-right five, two pixels thick.
    for (int i = 0; i < 3; i++) {
        UiFillRect(c, x + i, y + 4 + i, 1, 2, rgb);
    }
    for (int i = 0; i < 6; i++)
        UiFillRect(c, x + 3 + i, y + 5 - i, 1, 2, rgb);
}

void DrawArrow(UiCanvas *c, int x, int y, uint32_t rgb)
{
    for (int i = 0; i < 4; i++)
        UiFillRect(c, x + i, y + i, 1, 7 - 2 * i, rgb);
}

// Draws row i of a level whose top left corner is at left, top0.
void PaintRow(UiCanvas *c, const UiLevelPicture &lv, size_t i, int left, int top0, bool hot)
{
    const UiMenuRow &row = lv.rows[i];
    int top = top0 + row.y;
    if (row.flags & PLAT_MENU_SEPARATOR) {
        UiFillRect(c, left + kBorder + 2, top + kSeparatorHeight / 2, lv.w - 2 * kBorder - 4, 1, kRule);
        return;
    }
    if (hot)
        UiFillRect(c, left + kBorder, top, lv.w - 2 * kBorder, row.h, kHot);
    uint32_t ink = (row.flags & PLAT_MENU_DISABLED) ? kGreyInk : kInk;
    int base = top + kPadY + UiTextAscent();
    if (row.flags & PLAT_MENU_CHECKED)
        DrawCheck(c, left + kBorder + 7, top + row.h / 2 - 5, ink);
    int lx = left + kBorder + kCheckColumn;
    UiTextDraw(c, lx, base, row.label.data(), row.label.size(), ink);
    if (row.accessAt >= 0) {
        int ux = lx + UiTextWidth(row.label.data(), (size_t)row.accessAt);
        int uw = UiTextWidth(row.label.data() + row.accessAt, 1);
        UiFillRect(c, ux, base + 2, uw, 1, ink);
    }
    if (!row.accel.empty())
        UiTextDraw(c, left + lv.accelX, base, row.accel.data(), row.accel.size(), ink);
    if (row.flags & PLAT_MENU_SUBMENU)
        DrawArrow(c, left + lv.w - kBorder - kArrowColumn / 2 - 2, top + row.h / 2 - 3, ink);
}

// Copies a w x h picture to x, y of the canvas, clipped to it.
void Blit(UiCanvas *c, int x, int y, const uint32_t *src, int w, int h)
{
    int x0 = std::max(x, 0), x1 = std::min(x + w, c->width);
    if (x0 >= x1)
        return;
    for (int j = std::max(y, 0); j < std::min(y + h, c->height); j++)
        std::memcpy(c->pixels + (size_t)j * (size_t)c->width + (size_t)x0,
                    src + (size_t)(j - y) * (size_t)w + (size_t)(x0 - x),
                    (size_t)(x1 - x0) * sizeof(uint32_t));
}

void PaintLevel(const UiMenuLevel &lv, UiCanvas *c)
{
    UiLevelPicture &pic = *lv.picture;
    KT_ASSERT(lv.rect.w == pic.w && lv.rect.h == pic.h);
    Blit(c, lv.rect.x, lv.rect.y, pic.plain.data(), pic.w, pic.h);
    if (lv.hot < 0 || !Selectable(pic.rows[(size_t)lv.hot]))
        return;
    const UiMenuRow &row = pic.rows[(size_t)lv.hot];
    std::vector<uint32_t> &strip = pic.hotRows[(size_t)lv.hot];
    if (strip.empty()) {
        // The highlight over the plain row's picture, borders and all.
        strip.assign(pic.plain.begin() + (long)row.y * pic.w,
                     pic.plain.begin() + (long)(row.y + row.h) * pic.w);
        UiCanvas sc = {strip.data(), pic.w, row.h};
        PaintRow(&sc, pic, (size_t)lv.hot, 0, -row.y, true);
    }
    Blit(c, lv.rect.x, lv.rect.y + row.y, strip.data(), pic.w, row.h);
}

}  // namespace

int UiPopupOpen(UiPopupMenu *menu, const PlatMenuItem *items, int count, int x, int y, int areaW, int areaH)
{
    *menu = UiPopupMenu{};
    if (count <= 0 || !items || items[0].depth != 0 || UiTextInit(kPixelSize) != 0)
        return -1;
    menu->cached = KeptModel(items, count);
    menu->areaW = areaW;
    menu->areaH = areaH;
    menu->lineHeight = UiTextLineHeight();
    LayOutLevel(menu, 0, x, y);
    return 0;
}

int UiPopupKey(UiPopupMenu *menu, int key, uint32_t ch, uint32_t *id)
{
    if (menu->levels.empty())
        return UI_POPUP_DISMISSED;
    UiMenuLevel &lv = menu->levels.back();
    switch (key) {
    case UI_KEY_UP: MoveHot(&lv, -1); break;
    case UI_KEY_DOWN: MoveHot(&lv, 1); break;
    case UI_KEY_RIGHT:
        if (lv.hot >= 0 && (lv.rows[(size_t)lv.hot].flags & PLAT_MENU_SUBMENU) &&
            Choosable(lv.rows[(size_t)lv.hot]))
            OpenChild(menu, true);
        break;
    case UI_KEY_LEFT:
        if (menu->levels.size() > 1)
            menu->levels.pop_back();
        break;
    case UI_KEY_ESCAPE:
        menu->levels.pop_back();
        return menu->levels.empty() ? UI_POPUP_DISMISSED : UI_POPUP_GOING_ON;
    case UI_KEY_ENTER:
    case UI_KEY_SPACE: return Activate(menu, id);
    case UI_KEY_CHAR: return AccessLetter(menu, ch, id);
    default: break;
    }
    return UI_POPUP_GOING_ON;
}

int UiPopupMouse(UiPopupMenu *menu, int kind, int x, int y, uint32_t *id)
{
    if (menu->levels.empty())
        return UI_POPUP_DISMISSED;
    int row;
    int l = HitLevel(menu, x, y, &row);
    if (l < 0)
        return kind == UI_MOUSE_DOWN ? UI_POPUP_DISMISSED : UI_POPUP_GOING_ON;
    if (kind != UI_MOUSE_MOVE && kind != UI_MOUSE_UP)
        return UI_POPUP_GOING_ON;
    UiMenuLevel &lv = menu->levels[(size_t)l];
    if (row < 0 || !Selectable(lv.rows[(size_t)row]))
        return UI_POPUP_GOING_ON;
    // Pointing at a row closes the levels above its own and opens its submenu.
    bool sameRow = lv.hot == row && (int)menu->levels.size() > l + 1;
    if (!sameRow) {
        menu->levels.resize((size_t)l + 1);
        menu->levels.back().hot = row;
        const UiMenuRow &r = menu->levels.back().rows[(size_t)row];
        if ((r.flags & PLAT_MENU_SUBMENU) && Choosable(r))
            OpenChild(menu, false);
    }
    const UiMenuRow &r = menu->levels[(size_t)l].rows[(size_t)row];
    if (kind == UI_MOUSE_UP && Choosable(r) && !(r.flags & PLAT_MENU_SUBMENU)) {
        *id = r.id;
        return UI_POPUP_CHOSEN;
    }
    return UI_POPUP_GOING_ON;
}

void UiPopupPaint(const UiPopupMenu *menu, UiCanvas *canvas)
{
    for (const UiMenuLevel &lv : menu->levels)
        PaintLevel(lv, canvas);
}

void UiPopupForgetPictures(void) { sKept.clear(); }
