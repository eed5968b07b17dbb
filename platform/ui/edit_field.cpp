// The edit field widget.
#include "platform/ui/edit_field.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/kt_assert.h"
#include "platform/text.h"

namespace {

const uint32_t kField = 0xFFFFFF, kEdge = 0x7A7A7A, kFocusEdge = 0x0078D7, kInk = 0x1A1A1A;
const int kInset = 4;  // between the edge and the text
// The multi-line mode: the text's margin at the top, the scroll bar's width
// (Windows' own), the shortest thumb, and the lines one wheel notch scrolls.
const int kTopInset = 2, kBarWidth = 17, kMinThumb = 8, kWheelLines = 3;
const uint32_t kBarTrack = 0xF0F0F0, kBarFace = 0xCDCDCD, kBarArrow = 0x606060, kBarArrowOff = 0xBFBFBF;

// The length in bytes of the UTF-8 character starting at s[i].
size_t CharLength(const std::string &s, size_t i)
{
    size_t n = 1;
    while (i + n < s.size() && ((unsigned char)s[i + n] & 0xC0) == 0x80)
        n++;
    return n;
}

size_t PreviousChar(const std::string &s, size_t i)
{
    KT_ASSERT(i > 0);
    do
        i--;
    while (i > 0 && ((unsigned char)s[i] & 0xC0) == 0x80);
    return i;
}

// Whether one character (UTF-8) has a code page 932 form. The yen sign and
// the overline have none that the engine keeps (platform/text.h).
bool InCodePage932(const std::string &ch)
{
    if (ch.empty() || (unsigned char)ch[0] < 0x20 || ch[0] == 0x7F)
        return false;  // control characters are no text of a line
    std::string cp932;
    return PlatUtf8ToCp932(ch.c_str(), &cp932) == 0 && !cp932.empty();
}

// What a text counts against the limit: a line end is two characters, as
// the CR LF it stands for.
int LimitCount(const UiEditField *f, const std::string &text)
{
    int n = UiCountChars(text.data(), text.size());
    if (f->multiLine)
        n += (int)std::count(text.begin(), text.end(), '\n');
    return n;
}

// Keeps the caret inside the field.
void Scroll(UiEditField *f)
{
    int inner = std::max(1, f->rect.w - 2 * kInset);
    int caretX =
        UiTextWidth(f->text.data(), f->caret) + UiTextWidth(f->composing.data(), f->composing.size());
    if (caretX - f->scrollX > inner - 1)
        f->scrollX = caretX - inner + 1;
    if (caretX < f->scrollX)
        f->scrollX = caretX;
    int textW = UiTextWidth(f->text.data(), f->text.size());
    f->scrollX = std::max(0, std::min(f->scrollX, std::max(0, textW + 1 - inner)));
}

// --- The multi-line mode -------------------------------------------------

// The parts of a multi-line field: its text area (inside the edge, left of
// the scroll bar) and the scroll bar with its two arrow buttons.
struct Parts {
    UiRect text, bar, up, down;
    int trackTop, trackLen;  // between the arrows
};

Parts PartsOf(const UiEditField *f)
{
    const UiRect &r = f->rect;
    Parts p;
    int barW = std::min(kBarWidth, std::max(0, r.w - 2));
    int innerH = std::max(0, r.h - 2);
    p.bar = {r.x + r.w - 1 - barW, r.y + 1, barW, innerH};
    int arrow = std::min(barW, innerH / 2);
    p.up = {p.bar.x, p.bar.y, barW, arrow};
    p.down = {p.bar.x, p.bar.y + innerH - arrow, barW, arrow};
    p.trackTop = p.bar.y + arrow;
    p.trackLen = std::max(0, innerH - 2 * arrow);
    p.text = {r.x + kInset, r.y + kTopInset, std::max(1, p.bar.x - 1 - (r.x + kInset)),
              std::max(1, r.h - 2 * kTopInset)};
    return p;
}

bool Inside(const UiRect &r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

int LineCount(const UiEditField *f) { return (int)f->lineStarts.size(); }

// Where line l's text ends: before its line end, or where the next line
// starts when the line was wrapped.
size_t LineEnd(const UiEditField *f, int l)
{
    if (l + 1 >= LineCount(f))
        return f->text.size();
    size_t next = f->lineStarts[(size_t)l + 1];
    return f->text[next - 1] == '\n' ? next - 1 : next;
}

// Whether line l runs on into the next one without a line end.
bool Wrapped(const UiEditField *f, int l)
{
    return l + 1 < LineCount(f) && LineEnd(f, l) == f->lineStarts[(size_t)l + 1];
}

// Breaks the text into shown lines: at each line end, and where a line would
// grow wider than the text area, after its last space or next to a Japanese
// (multi-byte) character, or, when it has neither, before the character
// that does not fit. Spaces never begin a line: they hang past the edge.
void LayOut(UiEditField *f)
{
    const std::string &t = f->text;
    int width = PartsOf(f).text.w;
    f->lineStarts.assign(1, 0);
    size_t start = 0, breakAt = std::string::npos;
    int x = 0;
    bool prevWide = false, prevSpace = false;
    for (size_t i = 0; i < t.size();) {
        size_t n = CharLength(t, i);
        if (t[i] == '\n') {
            i += n;
            f->lineStarts.push_back(i);
            start = i;
            breakAt = std::string::npos;
            x = 0;
            prevWide = prevSpace = false;
            continue;
        }
        bool wide = n > 1, space = t[i] == ' ';
        if (i > start && !space && (prevSpace || wide || prevWide))
            breakAt = i;
        int w = UiTextWidth(t.data() + i, n);
        // Twice at most: the second time the character begins a line.
        while (x + w > width && i > start && !space) {
            size_t cut = breakAt != std::string::npos ? breakAt : i;
            f->lineStarts.push_back(cut);
            start = cut;
            breakAt = std::string::npos;
            x = UiTextWidth(t.data() + cut, i - cut);
        }
        x += w;
        prevWide = wide;
        prevSpace = space;
        i += n;
    }
}

// The shown line a text position lies on (the later one where a wrapped
// line meets the next).
int LineOf(const UiEditField *f, size_t pos)
{
    auto it = std::upper_bound(f->lineStarts.begin(), f->lineStarts.end(), pos);
    return (int)(it - f->lineStarts.begin()) - 1;
}

// The text position on line l nearest to x pixels from its start.
size_t PositionAt(const UiEditField *f, int l, int x)
{
    const std::string &t = f->text;
    size_t at = f->lineStarts[(size_t)l], end = LineEnd(f, l);
    int pen = 0;
    while (at < end) {
        size_t n = CharLength(t, at);
        int w = UiTextWidth(t.data() + at, n);
        if (x < pen + (w + 1) / 2)
            break;
        pen += w;
        at += n;
    }
    return at;
}

int XOnLine(const UiEditField *f, int l, size_t pos)
{
    size_t start = f->lineStarts[(size_t)l];
    return UiTextWidth(f->text.data() + start, pos - start);
}

int MaxTopLine(const UiEditField *f) { return std::max(0, LineCount(f) - UiEditVisibleLines(f)); }

void ClampTop(UiEditField *f) { f->topLine = std::max(0, std::min(f->topLine, MaxTopLine(f))); }

// Brings the caret's line into sight.
void FollowCaret(UiEditField *f)
{
    int l = UiEditCaretLine(f), shown = UiEditVisibleLines(f);
    if (l < f->topLine)
        f->topLine = l;
    if (l >= f->topLine + shown)
        f->topLine = l - shown + 1;
    ClampTop(f);
}

// The text changed: lines laid out again, the caret in sight.
void Reflow(UiEditField *f)
{
    LayOut(f);
    FollowCaret(f);
}

// Puts the caret on line l at x pixels (or its end), as Up, Down and a
// click do: at the end of a wrapped line it stays on that line.
void CaretToLine(UiEditField *f, int l, int x)
{
    l = std::max(0, std::min(l, LineCount(f) - 1));
    f->caret = PositionAt(f, l, x);
    f->caretAfterWrap = Wrapped(f, l) && f->caret == LineEnd(f, l);
}

// The thumb: its top and length on the screen, 0 long when nothing scrolls.
void Thumb(const UiEditField *f, const Parts &p, int *top, int *len)
{
    int lines = LineCount(f), shown = UiEditVisibleLines(f), maxTop = MaxTopLine(f);
    *top = p.trackTop;
    *len = 0;
    if (maxTop == 0 || p.trackLen <= 0)
        return;
    *len = std::min(p.trackLen, std::max(kMinThumb, p.trackLen * shown / lines));
    *top = p.trackTop + (p.trackLen - *len) * f->topLine / maxTop;
}

// A small triangle pointing up or down, centred in r.
void PaintArrow(UiCanvas *canvas, const UiRect &r, bool up, uint32_t rgb)
{
    int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    for (int row = 0; row < 4; row++) {
        int half = up ? row : 3 - row;
        UiFillRect(canvas, cx - half, cy - 2 + row, 2 * half + 1, 1, rgb);
    }
}

void PaintScrollBar(const UiEditField *f, const Parts &p, UiCanvas *canvas)
{
    UiFillRect(canvas, p.bar.x, p.bar.y, p.bar.w, p.bar.h, kBarTrack);
    int top, len;
    Thumb(f, p, &top, &len);
    if (len > 0)
        UiFillRect(canvas, p.bar.x + 2, top, std::max(1, p.bar.w - 4), len, kBarFace);
    PaintArrow(canvas, p.up, true, f->topLine > 0 ? kBarArrow : kBarArrowOff);
    PaintArrow(canvas, p.down, false, f->topLine < MaxTopLine(f) ? kBarArrow : kBarArrowOff);
}

// Copies a picture of w x h pixels onto the canvas at x, y, clipped to it.
void Blit(UiCanvas *canvas, const std::vector<uint32_t> &picture, int w, int h, int x, int y)
{
    for (int j = 0; j < h; j++) {
        int py = y + j;
        if (py < 0 || py >= canvas->height)
            continue;
        for (int i = 0; i < w; i++) {
            int px = x + i;
            if (px >= 0 && px < canvas->width)
                canvas->pixels[(size_t)py * (size_t)canvas->width + (size_t)px] = picture[(size_t)j * w + i];
        }
    }
}

// The lines in sight, through a picture of the text area so that a line is
// cut at its right edge; the composition and the caret on the caret's line.
void PaintLines(const UiEditField *f, const Parts &p, UiCanvas *canvas, bool focused)
{
    int w = p.text.w, h = p.text.h, line = UiTextLineHeight();
    std::vector<uint32_t> inside((size_t)w * (size_t)h, 0xFF000000u | kField);
    UiCanvas c = {inside.data(), w, h};
    int caretLine = UiEditCaretLine(f);
    // Whole lines only: scrolled to the end, the last line is the last one
    // shown.
    int last = std::min(LineCount(f), f->topLine + UiEditVisibleLines(f));
    for (int l = f->topLine; l < last; l++) {
        int base = (l - f->topLine) * line + UiTextAscent();
        size_t start = f->lineStarts[(size_t)l], end = LineEnd(f, l);
        const char *s = f->text.data();
        if (l != caretLine) {
            UiTextDraw(&c, 0, base, s + start, end - start, kInk);
            continue;
        }
        int x = UiTextDraw(&c, 0, base, s + start, f->caret - start, kInk);
        if (!f->composing.empty()) {
            int cw = UiTextDraw(&c, x, base, f->composing.data(), f->composing.size(), kInk);
            UiFillRect(&c, x, base + 2, cw, 1, kInk);
            x += cw;
        }
        if (focused)
            UiFillRect(&c, std::min(x, w - 1), base - UiTextAscent(), 1, line, kInk);
        UiTextDraw(&c, x, base, s + f->caret, end - f->caret, kInk);
    }
    Blit(canvas, inside, w, h, p.text.x, p.text.y);
}

}  // namespace

int UiEditVisibleLines(const UiEditField *field)
{
    return std::max(1, PartsOf(field).text.h / std::max(1, UiTextLineHeight()));
}

int UiEditCaretLine(const UiEditField *field)
{
    if (!field->multiLine || field->lineStarts.empty())
        return 0;
    int l = LineOf(field, field->caret);
    if (field->caretAfterWrap && l > 0 && field->caret == field->lineStarts[(size_t)l] &&
        Wrapped(field, l - 1))
        l--;
    return l;
}

int UiCountChars(const char *utf8, size_t n)
{
    int count = 0;
    for (size_t i = 0; i < n; i++)
        if (((unsigned char)utf8[i] & 0xC0) != 0x80)
            count++;
    return count;
}

void UiEditInit(UiEditField *field, const char *initial, int maxChars, UiRect rect)
{
    *field = UiEditField{};
    field->maxChars = maxChars > 0 ? maxChars : 0;
    field->rect = rect;
    field->thumbGrip = -1;
    UiEditInsert(field, initial ? initial : "");
}

void UiEditInitLines(UiEditField *field, const char *initial, int maxChars, UiRect rect)
{
    UiEditInit(field, "", maxChars, rect);
    field->multiLine = true;
    LayOut(field);
    UiEditInsert(field, initial ? initial : "");
}

int UiEditOpen(UiEditField *field, const char *initial, int maxChars, UiRect rect)
{
    // The size the dialogs and menus use, so that they share the face.
    const int kPixelSize = 15;
    if (UiTextInit(kPixelSize) != 0)
        return -1;
    UiEditInit(field, initial, maxChars, rect);
    return 0;
}

int UiEditInsert(UiEditField *field, const char *utf8)
{
    std::string in = utf8 ? utf8 : "";
    int count = LimitCount(field, field->text), added = 0;
    for (size_t i = 0; i < in.size();) {
        size_t n = CharLength(in, i);
        std::string ch = in.substr(i, n);
        i += n;
        int weight = 1;
        if (field->multiLine && (ch == "\r" || ch == "\n")) {
            // CR LF, a lone CR and a lone LF are each one line end.
            if (ch == "\r" && i < in.size() && in[i] == '\n')
                i++;
            ch = "\n";
            weight = 2;
        } else if (!InCodePage932(ch)) {
            continue;
        }
        if (field->maxChars > 0 && count + weight > field->maxChars)
            break;
        field->text.insert(field->caret, ch);
        field->caret += ch.size();
        count += weight;
        added++;
    }
    field->caretAfterWrap = false;
    if (field->multiLine)
        Reflow(field);
    else
        Scroll(field);
    return added;
}

namespace {

// The multi-line field's keys; 1 when one changed the text, the caret or
// the lines in sight.
int MultiLineKey(UiEditField *f, int key)
{
    std::string &t = f->text;
    size_t before = f->caret, size = t.size();
    int top = f->topLine, line = UiEditCaretLine(f);
    bool afterWrap = f->caretAfterWrap;
    int x = XOnLine(f, line, f->caret), page = UiEditVisibleLines(f);
    switch (key) {
    case UI_KEY_ENTER: return UiEditInsert(f, "\n") > 0 ? 1 : 0;
    case UI_KEY_UP: CaretToLine(f, line - 1, x); break;
    case UI_KEY_DOWN: CaretToLine(f, line + 1, x); break;
    case UI_KEY_PAGE_UP:
        f->topLine -= page;
        ClampTop(f);
        CaretToLine(f, line - page, x);
        break;
    case UI_KEY_PAGE_DOWN:
        f->topLine += page;
        ClampTop(f);
        CaretToLine(f, line + page, x);
        break;
    case UI_KEY_HOME:
        f->caret = f->lineStarts[(size_t)line];
        f->caretAfterWrap = false;
        break;
    case UI_KEY_END:
        f->caret = LineEnd(f, line);
        f->caretAfterWrap = Wrapped(f, line);
        break;
    case UI_KEY_TEXT_HOME:
        f->caret = 0;
        f->caretAfterWrap = false;
        break;
    case UI_KEY_TEXT_END:
        f->caret = t.size();
        f->caretAfterWrap = false;
        break;
    case UI_KEY_LEFT:
    case UI_KEY_RIGHT:
    case UI_KEY_BACKSPACE:
    case UI_KEY_DELETE:
        // Over characters as on one line; a line end is one character.
        if (key == UI_KEY_LEFT && f->caret > 0)
            f->caret = PreviousChar(t, f->caret);
        if (key == UI_KEY_RIGHT && f->caret < t.size())
            f->caret += CharLength(t, f->caret);
        if (key == UI_KEY_BACKSPACE && f->caret > 0) {
            size_t at = PreviousChar(t, f->caret);
            t.erase(at, f->caret - at);
            f->caret = at;
        }
        if (key == UI_KEY_DELETE && f->caret < t.size())
            t.erase(f->caret, CharLength(t, f->caret));
        f->caretAfterWrap = false;
        if (t.size() != size)
            LayOut(f);
        break;
    default: return 0;
    }
    FollowCaret(f);
    return f->caret != before || t.size() != size || f->topLine != top || f->caretAfterWrap != afterWrap ? 1
                                                                                                         : 0;
}

}  // namespace

int UiEditKey(UiEditField *field, int key)
{
    if (field->multiLine)
        return MultiLineKey(field, key);
    std::string &t = field->text;
    size_t before = field->caret, size = t.size();
    switch (key) {
    case UI_KEY_LEFT:
        if (field->caret > 0)
            field->caret = PreviousChar(t, field->caret);
        break;
    case UI_KEY_RIGHT:
        if (field->caret < t.size())
            field->caret += CharLength(t, field->caret);
        break;
    case UI_KEY_HOME:
    case UI_KEY_TEXT_HOME: field->caret = 0; break;
    case UI_KEY_END:
    case UI_KEY_TEXT_END: field->caret = t.size(); break;
    case UI_KEY_BACKSPACE:
        if (field->caret > 0) {
            size_t at = PreviousChar(t, field->caret);
            t.erase(at, field->caret - at);
            field->caret = at;
        }
        break;
    case UI_KEY_DELETE:
        if (field->caret < t.size())
            t.erase(field->caret, CharLength(t, field->caret));
        break;
    default: return 0;
    }
    Scroll(field);
    return field->caret != before || t.size() != size ? 1 : 0;
}

int UiEditMouse(UiEditField *field, int kind, int x, int y, int wheel)
{
    if (!field->multiLine)
        return 0;
    UiEditField &f = *field;
    Parts p = PartsOf(&f);
    size_t caret = f.caret;
    int top = f.topLine, page = UiEditVisibleLines(&f), thumbTop, thumbLen;
    Thumb(&f, p, &thumbTop, &thumbLen);
    switch (kind) {
    case UI_MOUSE_WHEEL: f.topLine -= wheel * kWheelLines; break;
    case UI_MOUSE_UP: f.thumbGrip = -1; break;
    case UI_MOUSE_MOVE:
        if (f.thumbGrip >= 0 && thumbLen < p.trackLen) {
            int at = y - f.thumbGrip - p.trackTop, range = p.trackLen - thumbLen;
            f.topLine = (at * MaxTopLine(&f) + range / 2) / range;
        }
        break;
    case UI_MOUSE_DOWN:
        if (Inside(p.up, x, y))
            f.topLine--;
        else if (Inside(p.down, x, y))
            f.topLine++;
        else if (Inside(p.bar, x, y) && thumbLen > 0) {
            if (y < thumbTop)
                f.topLine -= page;
            else if (y >= thumbTop + thumbLen)
                f.topLine += page;
            else
                f.thumbGrip = y - thumbTop;
        } else if (Inside(f.rect, x, y) && !Inside(p.bar, x, y)) {
            int l = f.topLine + std::max(0, y - p.text.y) / std::max(1, UiTextLineHeight());
            CaretToLine(&f, l, x - p.text.x);
        }
        break;
    default: return 0;
    }
    ClampTop(&f);
    return f.caret != caret || f.topLine != top ? 1 : 0;
}

void UiEditCompose(UiEditField *field, const char *utf8)
{
    field->composing = utf8 ? utf8 : "";
    if (field->multiLine)
        FollowCaret(field);
    else
        Scroll(field);
}

int UiEditCaretX(const UiEditField *field)
{
    if (field->multiLine) {
        int l = UiEditCaretLine(field);
        return PartsOf(field).text.x + XOnLine(field, l, field->caret) +
            UiTextWidth(field->composing.data(), field->composing.size());
    }
    return field->rect.x + kInset - field->scrollX + UiTextWidth(field->text.data(), field->caret) +
        UiTextWidth(field->composing.data(), field->composing.size());
}

void UiEditPaint(const UiEditField *field, UiCanvas *canvas, bool focused)
{
    const UiRect &r = field->rect;
    UiFillRect(canvas, r.x, r.y, r.w, r.h, kField);
    UiFrameRect(canvas, r.x, r.y, r.w, r.h, focused ? kFocusEdge : kEdge);
    if (field->multiLine) {
        Parts p = PartsOf(field);
        PaintLines(field, p, canvas, focused);
        PaintScrollBar(field, p, canvas);
        return;
    }
    // The text goes through a picture of the field's inside, so that a text
    // wider than the field is cut at its edges.
    int innerW = std::max(0, r.w - 2 * kInset), innerH = std::max(0, r.h - 2);
    if (innerW == 0 || innerH == 0)
        return;
    std::vector<uint32_t> inside((size_t)innerW * (size_t)innerH, 0xFF000000u | kField);
    UiCanvas c = {inside.data(), innerW, innerH};
    int base = (innerH - UiTextLineHeight()) / 2 + UiTextAscent();
    int x = -field->scrollX;
    x += UiTextDraw(&c, x, base, field->text.data(), field->caret, kInk);
    if (!field->composing.empty()) {
        int w = UiTextDraw(&c, x, base, field->composing.data(), field->composing.size(), kInk);
        UiFillRect(&c, x, base + 2, w, 1, kInk);
        x += w;
    }
    if (focused)
        UiFillRect(&c, x, base - UiTextAscent(), 1, UiTextLineHeight(), kInk);
    UiTextDraw(&c, x, base, field->text.data() + field->caret, field->text.size() - field->caret, kInk);
    Blit(canvas, inside, innerW, innerH, r.x + kInset, r.y + 1);
}
