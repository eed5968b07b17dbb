// The message box widget: layout, input and painting.
#include "platform/ui/message_box.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sizes in pixels, for a text of kPixelSize.
const int kPixelSize = 15;
const int kMargin = 20;  // around the text
const int kIconSize = 32;
const int kTextWidth = 480;  // the widest a line is wrapped to by choice
const int kMinWidth = 280;
const int kButtonWidth = 88;
const int kButtonHeight = 28;
const int kButtonGap = 8;
// That is 28 + 24 = 52 px.
const int kStripHeight = kButtonHeight + 2 * 12;  // the button strip at the bottom

const uint32_t kPanel = 0xFFFFFF, kStrip = 0xF0F0F0, kInk = 0x1A1A1A, kGreyInk = 0xA0A0A0;
const uint32_t kButtonFace = 0xE1E1E1, kButtonHover = 0xE5F1FB, kButtonDown = 0xCCE4F7;
const uint32_t kButtonEdge = 0xADADAD, kFocusEdge = 0x0078D7, kScrollBar = 0xC8C8C8;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Example: "&Yes" gives label "Yes", accessAt 0 and key 'y'. "&&" keeps one "&". Only the first
// "&x" with an ASCII x marks a letter; a later "&" before a letter is dropped without marking it.
// A lone "&" at the end is kept as text.
void ParseLabel(const char *label, UiButton *b)
{
    b->label.clear();
    b->accessKey = 0;
    b->accessAt = -1;
    for (const char *p = label ? label : ""; *p; p++) {
        if (*p == '&' && p[1] == '&') {
            b->label.push_back('&');
            p++;
        } else if (*p == '&' && p[1]) {
            if (b->accessAt < 0 && (unsigned char)p[1] < 0x80) {
                b->accessAt = (int)b->label.size();
                // Upper case is folded to lower case so it matches the folding done in UiBoxKey.
                b->accessKey = (uint32_t)(p[1] >= 'A' && p[1] <= 'Z' ? p[1] - 'A' + 'a' : p[1]);
            }
        } else {
            b->label.push_back(*p);
        }
    }
}

// Example: 30 lines with 10 visible give 20. Never below 0.
int MaxScroll(const UiMessageBox *box) { return std::max(0, (int)box->lines.size() - box->visibleLines); }

void Scroll(UiMessageBox *box, int by) { box->scroll = Clamp(box->scroll + by, 0, MaxScroll(box)); }

int HitButton(const UiMessageBox *box, int x, int y)
{
    for (size_t i = 0; i < box->buttons.size(); i++) {
        const UiRect &r = box->buttons[i].rect;
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
            return (int)i;
    }
    return -1;
}

// Steps around the buttons with wrap-around; the double modulo keeps a negative step in range,
// e.g. focus 0, step -1, n 3 gives 2. With no buttons the loop does not run, so there is no modulo
// by zero. If no button is enabled, the focus stays as it was.
void MoveFocus(UiMessageBox *box, int step)
{
    int n = (int)box->buttons.size();
    for (int k = 1; k <= n; k++) {
        int i = ((box->focus + step * k) % n + n) % n;
        if (box->buttons[i].enabled) {
            box->focus = i;
            return;
        }
    }
}

int Press(UiMessageBox *box, int index)
{
    // A disabled or out-of-range button gives 0, which callers read as no press, so an id of 0
    // cannot be told apart from no press.
    if (index < 0 || index >= (int)box->buttons.size() || !box->buttons[index].enabled)
        return 0;
    box->focus = index;
    return box->buttons[index].id;
}

// A simple round icon with its sign, in the icon's colour.
void PaintIcon(const UiMessageBox *box, UiCanvas *c, int x, int y)
{
    static const struct {
        uint32_t colour;
        const char *sign;
    } kIcons[] = {{0, ""}, {0x1E6FD9, "i"}, {0x1E6FD9, "?"}, {0xE8A200, "!"}, {0xD83B01, "\xC3\x97"}};
    // The range check comes before the table is indexed by the icon value.
    if (box->icon <= UI_ICON_NONE || box->icon > UI_ICON_ERROR)
        return;
    uint32_t colour = kIcons[box->icon].colour;
    double r = kIconSize / 2.0, cx = x + r, cy = y + r;
    for (int j = 0; j < kIconSize; j++) {
        for (int i = 0; i < kIconSize; i++) {
            double d = std::hypot(x + i + 0.5 - cx, y + j + 0.5 - cy);
            // Coverage for anti-aliasing, from each pixel centre's distance to the circle's
            // centre. With r 16 and d 15.8, (0.7 * 255) gives about 0.7; at d 16.5 or more the
            // coverage is 0.
            double a = Clamp((int)((r - d + 0.5) * 255), 0, 255) / 255.0;
            if (a <= 0 || x + i >= c->width || y + j >= c->height)
                continue;
            uint32_t &p = c->pixels[(size_t)(y + j) * c->width + x + i];
            uint32_t out = 0xFF000000u;
            for (int s = 0; s < 24; s += 8)
                out |= (uint32_t)(((colour >> s) & 0xFF) * a + ((p >> s) & 0xFF) * (1 - a) + 0.5) << s;
            p = out;
        }
    }
    const char *sign = kIcons[box->icon].sign;
    int w = UiTextWidth(sign, std::strlen(sign));
    UiTextDraw(c, x + (kIconSize - w) / 2, y + (kIconSize + UiTextAscent()) / 2 - 2, sign, std::strlen(sign),
               0xFFFFFF);
}

}  // namespace

int UiBoxLayout(UiMessageBox *box, const char *text, int icon, const std::vector<UiButtonSpec> &buttons,
                int defaultButton, int maxWidth, int maxHeight)
{
    if (UiTextInit(kPixelSize) < 0)
        return -1;
    box->pixelSize = kPixelSize;
    box->icon = icon;
    box->lineHeight = UiTextLineHeight();
    int iconSpace = icon != UI_ICON_NONE ? kIconSize + 12 : 0;
    // The text wraps at a comfortable width, narrower when the screen is.
    int wrapWidth = std::min(kTextWidth, maxWidth - 2 * kMargin - iconSpace);
    wrapWidth = std::max(wrapWidth, 40);
    box->lines = UiWrapText(text, wrapWidth);
    int textWidth = 0;
    for (const std::string &l : box->lines)
        textWidth = std::max(textWidth, UiTextWidth(l.data(), l.size()));

    box->buttons.clear();
    for (const UiButtonSpec &s : buttons) {
        UiButton b;
        ParseLabel(s.label, &b);
        b.id = s.id;
        b.enabled = s.enabled;
        b.isCancel = s.isCancel;
        // A button is at least 88 px wide, or its label's width plus 24.
        b.rect = {0, 0, std::max(kButtonWidth, UiTextWidth(b.label.data(), b.label.size()) + 24),
                  kButtonHeight};
        box->buttons.push_back(b);
    }
    int buttonsWidth = 0;
    // This sum includes a gap after the last button, which the width below subtracts again.
    for (const UiButton &b : box->buttons)
        buttonsWidth += b.rect.w + kButtonGap;

    box->width =
        std::max({kMinWidth, textWidth + iconSpace + 2 * kMargin, buttonsWidth + 2 * kMargin - kButtonGap});
    box->width = std::min(box->width, maxWidth);
    int textHeight = (int)box->lines.size() * box->lineHeight;
    int panelHeight = std::max(textHeight, icon != UI_ICON_NONE ? kIconSize : 0) + 2 * kMargin;
    // A tall text is capped here. Example: 30 lines of 18 px is 540; with maxHeight 400 the box is
    // 400, shownHeight is 400 - 52 - 40 = 308, and 17 lines are visible. At least one line is
    // always shown.
    box->height = std::min(panelHeight + kStripHeight, maxHeight);
    int shownHeight = box->height - kStripHeight - 2 * kMargin;
    box->visibleLines = std::max(1, shownHeight / box->lineHeight);
    box->textArea = {kMargin + iconSpace, kMargin, box->width - 2 * kMargin - iconSpace,
                     std::min(textHeight, box->visibleLines * box->lineHeight)};
    // Shorter than the icon: the text stands in the middle of it.
    if (icon != UI_ICON_NONE && textHeight < kIconSize)
        box->textArea.y += (kIconSize - textHeight) / 2;

    int x = box->width - kMargin;
    // Placed from the last button leftwards, so the last one ends at the right margin and the
    // order stays left to right.
    for (size_t i = box->buttons.size(); i-- > 0;) {
        UiButton &b = box->buttons[i];
        x -= b.rect.w;
        b.rect.x = x;
        b.rect.y = box->height - kStripHeight + (kStripHeight - kButtonHeight) / 2;
        x -= kButtonGap;
    }
    // The default is clamped into range. If it is disabled, the focus moves forward to the next
    // enabled button. With no buttons the focus is 0, which Press rejects.
    box->focus = Clamp(defaultButton, 0, std::max(0, (int)box->buttons.size() - 1));
    if (!box->buttons.empty() && !box->buttons[box->focus].enabled)
        MoveFocus(box, 1);
    // Each layout clears the mouse state and the scroll position.
    box->held = -1;
    box->hover = -1;
    box->scroll = 0;
    return 0;
}

int UiBoxKey(UiMessageBox *box, int key, uint32_t ch, bool alt)
{
    (void)alt;
    switch (key) {
    case UI_KEY_ENTER:
    case UI_KEY_SPACE: return Press(box, box->focus);
    case UI_KEY_ESCAPE:
        // Only the first cancel button counts. If that button is disabled, Escape gives 0.
        for (size_t i = 0; i < box->buttons.size(); i++) {
            if (box->buttons[i].isCancel)
                return Press(box, (int)i);
        }
        return 0;
    case UI_KEY_TAB:
    case UI_KEY_RIGHT: MoveFocus(box, 1); return 0;
    case UI_KEY_BACKTAB:
    case UI_KEY_LEFT: MoveFocus(box, -1); return 0;
    case UI_KEY_UP: Scroll(box, -1); return 0;
    case UI_KEY_DOWN: Scroll(box, 1); return 0;
    case UI_KEY_PAGE_UP: Scroll(box, -box->visibleLines); return 0;
    case UI_KEY_PAGE_DOWN: Scroll(box, box->visibleLines); return 0;
    case UI_KEY_CHAR: {
        uint32_t lower = ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch;
        for (size_t i = 0; i < box->buttons.size(); i++) {
            // The check for zero keeps a zero character from matching a button with no access
            // letter (key 0). The first matching button wins.
            if (lower != 0 && box->buttons[i].accessKey == lower)
                return Press(box, (int)i);
        }
        return 0;
    }
    default: return 0;
    }
}

int UiBoxMouse(UiMessageBox *box, int kind, int x, int y, int wheel)
{
    int hit = HitButton(box, x, y);
    switch (kind) {
    case UI_MOUSE_MOVE: box->hover = hit; return 0;
    // Only an enabled button can be held.
    case UI_MOUSE_DOWN: box->held = hit >= 0 && box->buttons[hit].enabled ? hit : -1; return 0;
    case UI_MOUSE_UP: {
        // A button counts as pressed when the mouse is let go over the
        // button it went down on.
        int held = box->held;
        box->held = -1;
        // The hold is cleared on every release, so a press that is let go elsewhere is forgotten.
        return held >= 0 && held == hit ? Press(box, hit) : 0;
    }
    // A positive wheel value scrolls up, three lines per step.
    case UI_MOUSE_WHEEL: Scroll(box, -wheel * 3); return 0;
    default: return 0;
    }
}

void UiBoxPaint(const UiMessageBox *box, UiCanvas *c)
{
    int stripTop = box->height - kStripHeight;
    UiFillRect(c, 0, 0, c->width, stripTop, kPanel);
    UiFillRect(c, 0, stripTop, c->width, kStripHeight, kStrip);
    if (box->icon != UI_ICON_NONE)
        PaintIcon(box, c, kMargin, kMargin);

    // The text, clipped to its area.
    const UiRect &t = box->textArea;
    // The lines are drawn into a buffer the size of the text area, filled with the panel colour,
    // so glyphs are cut off at its edges. The max with 1 keeps the buffer non-empty when the area
    // has no width or height.
    std::vector<uint32_t> area((size_t)std::max(1, t.w) * (size_t)std::max(1, t.h), 0xFF000000u | kPanel);
    UiCanvas clip = {area.data(), std::max(1, t.w), std::max(1, t.h)};
    for (int i = 0; i < box->visibleLines && box->scroll + i < (int)box->lines.size(); i++) {
        const std::string &l = box->lines[(size_t)(box->scroll + i)];
        UiTextDraw(&clip, 0, i * box->lineHeight + UiTextAscent(), l.data(), l.size(), kInk);
    }
    // Copies the buffer in, clipped to the canvas's right and bottom edges.
    for (int j = 0; j < clip.height && t.y + j < c->height; j++)
        for (int i = 0; i < clip.width && t.x + i < c->width; i++)
            c->pixels[(size_t)(t.y + j) * c->width + t.x + i] = area[(size_t)j * clip.width + i];
    if (MaxScroll(box) > 0) {
        // Where the shown lines stand in the whole text.
        int total = (int)box->lines.size();
        // The thumb's place and size are in proportion to the text. Example: t.h 300, scroll 20,
        // 30 lines and 10 visible give a top 200 px down and a height of 100. The height is never
        // below 8.
        int barTop = t.y + t.h * box->scroll / total,
            barHeight = std::max(8, t.h * box->visibleLines / total);
        UiFillRect(c, box->width - kMargin / 2 - 3, barTop, 4, barHeight, kScrollBar);
    }

    for (size_t i = 0; i < box->buttons.size(); i++) {
        const UiButton &b = box->buttons[i];
        bool focused = (int)i == box->focus && b.enabled;
        // A disabled button takes the strip's colour. Held wins over hover.
        uint32_t face = !b.enabled ? kStrip
            : (int)i == box->held  ? kButtonDown
            : (int)i == box->hover ? kButtonHover
                                   : kButtonFace;
        UiFillRect(c, b.rect.x, b.rect.y, b.rect.w, b.rect.h, face);
        UiFrameRect(c, b.rect.x, b.rect.y, b.rect.w, b.rect.h,
                    focused         ? kFocusEdge
                        : b.enabled ? kButtonEdge
                                    : 0xCCCCCC);
        // The focused button gets a second frame inside the first, two pixels thick in all.
        if (focused)
            UiFrameRect(c, b.rect.x + 1, b.rect.y + 1, b.rect.w - 2, b.rect.h - 2, kFocusEdge);
        int w = UiTextWidth(b.label.data(), b.label.size());
        int x = b.rect.x + (b.rect.w - w) / 2;
        int baseline = b.rect.y + (b.rect.h + UiTextAscent()) / 2 - 2;
        uint32_t ink = b.enabled ? kInk : kGreyInk;
        UiTextDraw(c, x, baseline, b.label.data(), b.label.size(), ink);
        if (b.accessAt >= 0) {
            int ux = x + UiTextWidth(b.label.data(), (size_t)b.accessAt);
            int uw = UiTextWidth(b.label.data() + b.accessAt, 1);
            UiFillRect(c, ux, baseline + 2, uw, 1, ink);
        }
    }
}
