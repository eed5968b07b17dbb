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

}  // namespace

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
    int count = UiCountChars(field->text.data(), field->text.size()), added = 0;
    for (size_t i = 0; i < in.size();) {
        size_t n = CharLength(in, i);
        std::string ch = in.substr(i, n);
        i += n;
        if (field->maxChars > 0 && count >= field->maxChars)
            break;
        if (!InCodePage932(ch))
            continue;
        field->text.insert(field->caret, ch);
        field->caret += n;
        count++;
        added++;
    }
    Scroll(field);
    return added;
}

int UiEditKey(UiEditField *field, int key)
{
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
    case UI_KEY_HOME: field->caret = 0; break;
    case UI_KEY_END: field->caret = t.size(); break;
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

void UiEditCompose(UiEditField *field, const char *utf8)
{
    field->composing = utf8 ? utf8 : "";
    Scroll(field);
}

int UiEditCaretX(const UiEditField *field)
{
    return field->rect.x + kInset - field->scrollX + UiTextWidth(field->text.data(), field->caret) +
        UiTextWidth(field->composing.data(), field->composing.size());
}

void UiEditPaint(const UiEditField *field, UiCanvas *canvas, bool focused)
{
    const UiRect &r = field->rect;
    UiFillRect(canvas, r.x, r.y, r.w, r.h, kField);
    UiFrameRect(canvas, r.x, r.y, r.w, r.h, focused ? kFocusEdge : kEdge);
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
    for (int j = 0; j < innerH; j++) {
        int y = r.y + 1 + j;
        if (y < 0 || y >= canvas->height)
            continue;
        for (int i = 0; i < innerW; i++) {
            int px = r.x + kInset + i;
            if (px >= 0 && px < canvas->width)
                canvas->pixels[(size_t)y * (size_t)canvas->width + (size_t)px] =
                    inside[(size_t)j * innerW + i];
        }
    }
}
