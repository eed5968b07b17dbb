// The edit field's multi-line mode, without a window, through the real
// widget and font: how the text breaks into shown lines (line ends, wraps
// after spaces, next to Japanese characters, inside a word too long for a
// line), the caret between lines and at a wrapped line's end, editing
// across line ends against the limit, and the lines in sight following the
// caret, the wheel and the scroll bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/input_dialog.h"

namespace ui_edit_lines_test {

class UiEditLinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (UiTextInit(15) < 0)
            GTEST_SKIP() << "no font: scripts/setup.sh installs the IPA fonts";
    }
    void TearDown() override { UiTextShutdown(); }
};

#define HIRA_A "\xE3\x81\x82"  // あ

const UiRect kRect = {10, 20, 200, 100};

// The scroll bar is the field's right 17 pixels inside its edge; the text
// area lies left of it, 4 pixels in from the edge.
int TextAreaWidth(const UiRect &r) { return r.w - 1 - 17 - 1 - 4; }

std::vector<std::string> Lines(const UiEditField &f)
{
    std::vector<std::string> out;
    for (size_t l = 0; l < f.lineStarts.size(); l++) {
        size_t end = l + 1 < f.lineStarts.size() ? f.lineStarts[l + 1] : f.text.size();
        out.push_back(f.text.substr(f.lineStarts[l], end - f.lineStarts[l]));
    }
    return out;
}

std::string WithoutLineEnd(std::string s)
{
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

void Keys(UiEditField *f, std::initializer_list<int> keys)
{
    for (int k : keys)
        UiEditKey(f, k);
}

TEST_F(UiEditLinesTest, TextBreaksAtLineEndsAndWrapsAtTheFieldsWidth)
{
    std::string words;
    for (int i = 0; i < 30; i++)
        words += "word" + std::to_string(i) + " ";
    std::string kana;
    for (int i = 0; i < 40; i++)
        kana += HIRA_A;
    struct Case {
        const char *what;
        std::string initial;
        std::string text;  // "" when it is the initial text
        int minLines;
        bool breaksAfterSpaces;
    } cases[] = {
        {"CR LF, a lone CR and a lone LF are each one line end", "a\r\nb\rc\nd", "a\nb\nc\nd", 4, false},
        {"an empty last line after a final line end", "ab\n", "", 2, false},
        {"words wrap after their spaces", words, "", 3, true},
        {"Japanese text wraps between characters", kana, "", 2, false},
        {"a word wider than the field is cut", std::string(80, 'W'), "", 3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UiEditField f;
        UiEditInitLines(&f, c.initial.c_str(), 0, kRect);
        EXPECT_EQ(f.text, c.text.empty() ? c.initial : c.text);
        std::vector<std::string> lines = Lines(f);
        EXPECT_GE((int)lines.size(), c.minLines);
        std::string joined;
        for (size_t l = 0; l < lines.size(); l++) {
            joined += lines[l];
            std::string shown = WithoutLineEnd(lines[l]);
            while (!shown.empty() && shown.back() == ' ')
                shown.pop_back();  // spaces may hang past the edge
            EXPECT_LE(UiTextWidth(shown.data(), shown.size()), TextAreaWidth(kRect)) << "line " << l;
            if (l > 0 && lines[l - 1].back() != '\n') {
                EXPECT_NE(lines[l][0], ' ') << "a wrapped line begins with a space, line " << l;
                if (c.breaksAfterSpaces) {
                    EXPECT_EQ(lines[l - 1].back(), ' ') << "a word was cut, line " << l;
                }
            }
        }
        EXPECT_EQ(joined, f.text);
    }
}

TEST_F(UiEditLinesTest, ALineEndCountsTwoAgainstTheLimit)
{
    struct Case {
        const char *what;
        const char *initial;
        int maxChars;
        std::vector<const char *> typed;  // "\n": Enter
        const char *text;
    } cases[] = {
        {"Enter is refused when only one character is left", "abcd", 5, {"\n", "e"}, "abcde"},
        {"a line end and a character fill the limit", "ab", 5, {"\n", "c", "d"}, "ab\nc"},
        {"an initial text over the limit is cut at a whole line end", "ab\r\ncd", 3, {}, "ab"},
        {"kana count one each", HIRA_A HIRA_A, 4, {"\n", HIRA_A}, HIRA_A HIRA_A "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UiEditField f;
        UiEditInitLines(&f, c.initial, c.maxChars, kRect);
        for (const char *t : c.typed) {
            if (std::string(t) == "\n")
                UiEditKey(&f, UI_KEY_ENTER);
            else
                UiEditInsert(&f, t);
        }
        EXPECT_EQ(f.text, c.text);
    }
}

TEST_F(UiEditLinesTest, TheCaretMovesBetweenLinesAndEditsAcrossLineEnds)
{
    struct Case {
        const char *what;
        const char *initial;
        std::vector<int> keys;
        const char *typed;
        const char *text;
        int caretLine;
    } cases[] = {
        {"Up keeps the column", "abcdef\nabc", {UI_KEY_UP}, "_", "abc_def\nabc", 0},
        {"Down to a shorter line goes to its end",
         "abcdef\nxy",
         {UI_KEY_TEXT_HOME, UI_KEY_END, UI_KEY_DOWN},
         "_",
         "abcdef\nxy_",
         1},
        {"Up on the first line and Down on the last stay",
         "ab\ncd",
         {UI_KEY_DOWN, UI_KEY_TEXT_HOME, UI_KEY_UP},
         "_",
         "_ab\ncd",
         0},
        {"Home goes to the start of the caret's line only", "ab\ncd", {UI_KEY_HOME}, "_", "ab\n_cd", 1},
        {"Ctrl+Home and Ctrl+End go to the ends of the text",
         "ab\ncd\nef",
         {UI_KEY_TEXT_HOME, UI_KEY_TEXT_END},
         "_",
         "ab\ncd\nef_",
         2},
        {"Backspace at a line's start joins it to the line before",
         "ab\ncd",
         {UI_KEY_HOME, UI_KEY_BACKSPACE},
         "",
         "abcd",
         0},
        {"Delete at a line's end takes the line end", "ab\ncd", {UI_KEY_UP, UI_KEY_DELETE}, "", "abcd", 0},
        {"Left from a line's start goes to the end of the line before",
         "ab\ncd",
         {UI_KEY_HOME, UI_KEY_LEFT},
         "_",
         "ab_\ncd",
         0},
        {"Enter splits the line at the caret",
         "abcd",
         {UI_KEY_LEFT, UI_KEY_LEFT, UI_KEY_ENTER},
         "",
         "ab\ncd",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UiEditField f;
        UiEditInitLines(&f, c.initial, 0, kRect);
        for (int k : c.keys)
            UiEditKey(&f, k);
        UiEditInsert(&f, c.typed);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(UiEditCaretLine(&f), c.caretLine);
    }
}

TEST_F(UiEditLinesTest, EndOfAWrappedLineKeepsTheCaretOnThatLine)
{
    UiEditField f;
    UiEditInitLines(&f, std::string(80, 'W').c_str(), 0, kRect);
    ASSERT_GE(f.lineStarts.size(), 2u);
    Keys(&f, {UI_KEY_TEXT_HOME, UI_KEY_END});
    // The caret is where the first and the second line meet, shown on the
    // first; Home takes it back to that line's start, not the second's.
    EXPECT_EQ(f.caret, f.lineStarts[1]);
    EXPECT_EQ(UiEditCaretLine(&f), 0);
    int endX = UiEditCaretX(&f);
    EXPECT_GT(endX, kRect.x + TextAreaWidth(kRect) / 2);
    UiEditKey(&f, UI_KEY_HOME);
    EXPECT_EQ(f.caret, 0u);
    // Down from the end of a wrapped line lands at the end of the next
    // wrapped one, still on its own line.
    Keys(&f, {UI_KEY_END, UI_KEY_DOWN});
    EXPECT_EQ(UiEditCaretLine(&f), 1);
    // A character moves it off the wrap: it then belongs to the line after.
    UiEditKey(&f, UI_KEY_LEFT);
    UiEditKey(&f, UI_KEY_RIGHT);
    EXPECT_EQ(UiEditCaretLine(&f), 2);
}

// Ten short lines in a field that shows fewer.
void TenLines(UiEditField *f) { UiEditInitLines(f, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9", 0, kRect); }

TEST_F(UiEditLinesTest, TheLinesInSightFollowTheCaretAndTheWheel)
{
    UiEditField f;
    TenLines(&f);
    int shown = UiEditVisibleLines(&f);
    ASSERT_GE(shown, 2);
    ASSERT_LT(shown, 10) << "the field is to show fewer lines than it holds";
    // The caret at the end: the last line in sight, at the bottom.
    EXPECT_EQ(f.topLine, 10 - shown);
    UiEditKey(&f, UI_KEY_TEXT_HOME);
    EXPECT_EQ(f.topLine, 0);
    // Down walks the caret to the bottom before the lines move.
    for (int i = 0; i < shown - 1; i++)
        UiEditKey(&f, UI_KEY_DOWN);
    EXPECT_EQ(f.topLine, 0);
    UiEditKey(&f, UI_KEY_DOWN);
    EXPECT_EQ(f.topLine, 1);
    // Page Down moves both the caret and the lines by a page, up to the end.
    UiEditKey(&f, UI_KEY_PAGE_DOWN);
    EXPECT_EQ(UiEditCaretLine(&f), std::min(9, shown + shown));
    EXPECT_EQ(f.topLine, 10 - shown);
    // The wheel scrolls three lines a notch, leaves the caret, and stops at
    // the ends; typing brings the caret back into sight.
    size_t caret = f.caret;
    EXPECT_EQ(UiEditMouse(&f, UI_MOUSE_WHEEL, 0, 0, 1), 1);
    EXPECT_EQ(f.topLine, std::max(0, 10 - shown - 3));
    EXPECT_EQ(f.caret, caret);
    UiEditMouse(&f, UI_MOUSE_WHEEL, 0, 0, 10);
    EXPECT_EQ(f.topLine, 0);
    EXPECT_EQ(UiEditMouse(&f, UI_MOUSE_WHEEL, 0, 0, 1), 0);
    UiEditInsert(&f, "x");
    int l = UiEditCaretLine(&f);
    EXPECT_GE(l, f.topLine);
    EXPECT_LT(l, f.topLine + shown);
}

TEST_F(UiEditLinesTest, TheScrollBarsArrowsTrackAndThumbScroll)
{
    UiEditField f;
    TenLines(&f);
    UiEditKey(&f, UI_KEY_TEXT_HOME);
    int shown = UiEditVisibleLines(&f), maxTop = 10 - shown;
    const int barX = kRect.x + kRect.w - 1 - 17 / 2;
    const int upY = kRect.y + 3, downY = kRect.y + kRect.h - 4;
    auto click = [&](int x, int y) {
        UiEditMouse(&f, UI_MOUSE_DOWN, x, y, 0);
        UiEditMouse(&f, UI_MOUSE_UP, x, y, 0);
    };
    click(barX, downY);
    EXPECT_EQ(f.topLine, 1);
    click(barX, upY);
    click(barX, upY);
    EXPECT_EQ(f.topLine, 0);
    // The track below the thumb pages down; above it, up.
    click(barX, downY - 20);
    EXPECT_EQ(f.topLine, std::min(shown, maxTop));
    click(barX, upY + 20);
    EXPECT_EQ(f.topLine, 0);
    // The thumb is dragged: past the bottom shows the last lines; back up
    // the first; the mouse let go, moves do nothing.
    UiEditMouse(&f, UI_MOUSE_DOWN, barX, kRect.y + 1 + 17 + 2, 0);
    UiEditMouse(&f, UI_MOUSE_MOVE, barX, kRect.y + kRect.h + 200, 0);
    EXPECT_EQ(f.topLine, maxTop);
    UiEditMouse(&f, UI_MOUSE_MOVE, barX, kRect.y - 200, 0);
    EXPECT_EQ(f.topLine, 0);
    UiEditMouse(&f, UI_MOUSE_UP, barX, kRect.y - 200, 0);
    UiEditMouse(&f, UI_MOUSE_MOVE, barX, kRect.y + kRect.h + 200, 0);
    EXPECT_EQ(f.topLine, 0);
    // None of it moved the caret; a click in the text does.
    EXPECT_EQ(f.caret, 0u);
    int line = UiTextLineHeight();
    click(kRect.x + 100, kRect.y + 2 + line + line / 2);
    EXPECT_EQ(UiEditCaretLine(&f), 1);
    EXPECT_EQ(f.caret, 3u);  // after "1", the end of the line clicked right of its text
}

TEST_F(UiEditLinesTest, OnlyTheLinesInSightAreDrawnInsideTheField)
{
    // Ten lines of a black square each, which draws as one solid run of
    // rows.
    std::string squares = "\xE2\x96\xA0";
    for (int i = 0; i < 9; i++)
        squares += "\n\xE2\x96\xA0";
    UiEditField f;
    UiEditInitLines(&f, squares.c_str(), 0, kRect);
    const int w = 240, h = 160;
    auto inkRows = [&](const UiEditField &field) {
        std::vector<uint32_t> pixels((size_t)w * h, 0xFF00FF00u);
        UiCanvas canvas = {pixels.data(), w, h};
        UiEditPaint(&field, &canvas, false);
        // Outside the field nothing changed.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (x < kRect.x || x >= kRect.x + kRect.w || y < kRect.y || y >= kRect.y + kRect.h) {
                    EXPECT_EQ(pixels[(size_t)y * w + x], 0xFF00FF00u) << x << "," << y;
                }
        // The runs of rows of the text area with dark ink: the lines drawn,
        // each as its last row.
        std::vector<int> lines;
        bool inLine = false;
        for (int y = kRect.y + 1; y < kRect.y + kRect.h - 1; y++) {
            bool ink = false;
            for (int x = kRect.x + 4; x < kRect.x + 60 && !ink; x++)
                ink = (pixels[(size_t)y * w + x] & 0xFF) < 0x80;
            if (ink && !inLine)
                lines.push_back(y);
            if (ink)
                lines.back() = y;
            inLine = ink;
        }
        return lines;
    };
    UiEditKey(&f, UI_KEY_TEXT_HOME);
    std::vector<int> top = inkRows(f);
    ASSERT_FALSE(top.empty());
    UiEditMouse(&f, UI_MOUSE_WHEEL, 0, 0, -10);
    std::vector<int> bottom = inkRows(f);
    // The same number of lines in sight either way: the field shows whole
    // lines only, and scrolled to the end its last line is the last drawn.
    EXPECT_EQ((int)top.size(), UiEditVisibleLines(&f));
    EXPECT_EQ(top.size(), bottom.size());
    EXPECT_LE(bottom.back(), kRect.y + 2 + UiEditVisibleLines(&f) * UiTextLineHeight());
}

TEST_F(UiEditLinesTest, TheTextDialogKeepsEnterAsALineEnd)
{
    UiInputDialog d;
    ASSERT_EQ(UiTextDialogLayout(&d, "a\r\nb", 256), 0);
    EXPECT_TRUE(d.field.multiLine);
    EXPECT_EQ(d.field.text, "a\nb");
    EXPECT_EQ(UiInputKey(&d, UI_KEY_ENTER), UI_INPUT_GOING_ON);
    UiInputText(&d, "c");
    EXPECT_EQ(d.field.text, "a\nb\nc");
    // A click in the field puts the caret on the line clicked.
    const UiRect &r = d.field.rect;
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_DOWN, r.x + 6, r.y + 3), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_UP, r.x + 6, r.y + 3), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiEditCaretLine(&d.field), 0);
    // The wheel over the dialog scrolls its field.
    for (int i = 0; i < 20; i++)
        UiInputKey(&d, UI_KEY_ENTER);
    int top = d.field.topLine;
    ASSERT_GT(top, 0);
    UiInputWheel(&d, 1);
    EXPECT_EQ(d.field.topLine, top - 3);
    EXPECT_EQ(UiInputKey(&d, UI_KEY_ESCAPE), UI_INPUT_CANCEL);
}

TEST_F(UiEditLinesTest, TabReachesTheTextDialogsButtonsFromTheKeyboard)
{
    struct Case {
        const char *what;
        std::vector<int> keys;
        int end;
    } cases[] = {
        {"Tab to OK, Enter", {UI_KEY_TAB, UI_KEY_ENTER}, UI_INPUT_OK},
        {"Tab to OK, Space", {UI_KEY_TAB, UI_KEY_SPACE}, UI_INPUT_OK},
        {"Tab twice to Cancel, Enter", {UI_KEY_TAB, UI_KEY_TAB, UI_KEY_ENTER}, UI_INPUT_CANCEL},
        {"Shift+Tab to Cancel, Space", {UI_KEY_BACKTAB, UI_KEY_SPACE}, UI_INPUT_CANCEL},
        {"round to the field again: Enter is a line end",
         {UI_KEY_TAB, UI_KEY_TAB, UI_KEY_TAB, UI_KEY_ENTER},
         UI_INPUT_GOING_ON},
        {"Escape on a button cancels", {UI_KEY_TAB, UI_KEY_ESCAPE}, UI_INPUT_CANCEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UiInputDialog d;
        ASSERT_EQ(UiTextDialogLayout(&d, "ab", 256), 0);
        int end = UI_INPUT_GOING_ON;
        for (int k : c.keys)
            if (end == UI_INPUT_GOING_ON)
                end = UiInputKey(&d, k);
        EXPECT_EQ(end, c.end);
    }
    // On a button, typing and the editing keys leave the text; a press in
    // the field gives it the focus back.
    UiInputDialog d;
    ASSERT_EQ(UiTextDialogLayout(&d, "ab", 256), 0);
    UiInputKey(&d, UI_KEY_TAB);
    UiInputText(&d, "x");
    EXPECT_EQ(UiInputKey(&d, UI_KEY_BACKSPACE), UI_INPUT_GOING_ON);
    EXPECT_EQ(d.field.text, "ab");
    const UiRect &r = d.field.rect;
    UiInputMouse(&d, UI_MOUSE_DOWN, r.x + r.w / 2, r.y + 4);
    UiInputMouse(&d, UI_MOUSE_UP, r.x + r.w / 2, r.y + 4);
    UiInputText(&d, "x");
    EXPECT_EQ(d.field.text, "abx");
}

}  // namespace ui_edit_lines_test

#undef HIRA_A
