// The engine's own message box, without a window: its text wraps to fit,
// it never outgrows the screen, its keys and mouse work as a Windows box's,
// and its picture has the text's ink where the text is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"

namespace ui_message_box_test {

// "データが見つかりません。" in UTF-8.
const char kJapanese[] =
    "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\xE3\x81\x8C\xE8\xA6\x8B\xE3\x81\xA4\xE3\x81\x8B"
    "\xE3\x82\x8A\xE3\x81\xBE\xE3\x81\x9B\xE3\x82\x93\xE3\x80\x82";

class UiBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (UiTextInit(15) < 0)
            GTEST_SKIP() << "no font: scripts/setup.sh installs the IPA fonts";
    }
    void TearDown() override { UiTextShutdown(); }
};

TEST_F(UiBoxTest, TextWrapsAtSpacesAndBetweenJapaneseCharacters)
{
    struct Case {
        std::string text;
        int maxWidth;
    } cases[] = {
        {"one two three four five six seven eight nine ten", 120},
        {std::string(kJapanese) + kJapanese + kJapanese, 100},
        {"averyveryveryverylongwordthatcannotbreak", 60},
        {"first\nsecond\n\nfourth", 1000},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = UiWrapText(c.text.c_str(), c.maxWidth);
        std::string joined;
        for (const std::string &l : lines) {
            EXPECT_LE(UiTextWidth(l.data(), l.size()), c.maxWidth) << l;
            joined += l;
        }
        // Nothing is lost but the spaces and line ends that broke lines.
        std::string expected;
        for (char ch : c.text)
            if (ch != ' ' && ch != '\n')
                expected += ch;
        std::string got;
        for (char ch : joined)
            if (ch != ' ')
                got += ch;
        EXPECT_EQ(got, expected);
        EXPECT_GT(lines.size(), 1u) << c.text;
    }
    // Line ends as Windows texts write them (CR LF), as Unix ones do, and a
    // lone CR: each one break, and no CR left to be drawn.
    for (const char *text :
         {"first\nsecond\n\nfourth", "first\r\nsecond\r\n\r\nfourth", "first\rsecond\r\rfourth"}) {
        std::vector<std::string> lines = UiWrapText(text, 1000);
        EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "fourth"})) << text;
    }
    std::vector<std::string> lines;
    // A word breaks after its space, not inside it.
    lines = UiWrapText("one two three four five six seven eight nine ten", 120);
    for (const std::string &l : lines)
        EXPECT_TRUE(l.front() != ' ' && l.back() != ' ') << "[" << l << "]";
}

TEST_F(UiBoxTest, BoxFitsTheScreenItIsGiven)
{
    std::string longText;
    for (int i = 0; i < 60; i++)
        longText += std::string("line ") + std::to_string(i) + " of a licence text that goes on and on.\n";
    struct Case {
        const char *what;
        std::string text;
        int maxW, maxH;
    } cases[] = {
        {"short", kJapanese, 1240, 720},
        {"long lines", std::string(2000, 'a') + " " + std::string(300, 'b'), 1240, 720},
        {"many lines", longText, 1240, 720},
        {"small screen", longText, 300, 200},
    };
    for (const Case &c : cases) {
        UiMessageBox box;
        ASSERT_EQ(UiBoxLayout(&box, c.text.c_str(), UI_ICON_INFORMATION, {{"OK", 1, true, true}}, 0, c.maxW,
                              c.maxH),
                  0);
        EXPECT_LE(box.width, c.maxW) << c.what;
        EXPECT_LE(box.height, c.maxH) << c.what;
        EXPECT_GE(box.visibleLines, 1) << c.what;
        for (const std::string &l : box.lines)
            EXPECT_LE(UiTextWidth(l.data(), l.size()), box.textArea.w) << c.what;
        const UiRect &b = box.buttons[0].rect;
        EXPECT_LE(b.x + b.w, box.width) << c.what;
        EXPECT_LE(b.y + b.h, box.height) << c.what;
    }
}

TEST_F(UiBoxTest, KeysAndMouseAnswerAsAWindowsBoxDoes)
{
    UiMessageBox box;
    ASSERT_EQ(UiBoxLayout(&box, "?", UI_ICON_QUESTION,
                          {{"&Yes", 6, true, false}, {"&No", 7, true, false}, {"Cancel", 2, true, true}}, 0,
                          800, 600),
              0);
    EXPECT_EQ(UiBoxKey(&box, UI_KEY_ENTER, 0, false), 6);
    EXPECT_EQ(UiBoxKey(&box, UI_KEY_TAB, 0, false), 0);
    EXPECT_EQ(UiBoxKey(&box, UI_KEY_SPACE, 0, false), 7);
    EXPECT_EQ(UiBoxKey(&box, UI_KEY_ESCAPE, 0, false), 2);
    EXPECT_EQ(UiBoxKey(&box, UI_KEY_CHAR, 'N', true), 7);
    EXPECT_EQ(UiBoxKey(&box, UI_KEY_CHAR, 'y', false), 6);
    EXPECT_EQ(UiBoxKey(&box, UI_KEY_CHAR, 'q', false), 0);
    EXPECT_EQ(box.buttons[0].label, "Yes");

    // A press counts when the mouse goes up over the button it went down on.
    const UiRect &no = box.buttons[1].rect, &yes = box.buttons[0].rect;
    EXPECT_EQ(UiBoxMouse(&box, UI_MOUSE_DOWN, no.x + 2, no.y + 2, 0), 0);
    EXPECT_EQ(UiBoxMouse(&box, UI_MOUSE_UP, yes.x + 2, yes.y + 2, 0), 0);
    EXPECT_EQ(UiBoxMouse(&box, UI_MOUSE_DOWN, no.x + 2, no.y + 2, 0), 0);
    EXPECT_EQ(UiBoxMouse(&box, UI_MOUSE_UP, no.x + 3, no.y + 3, 0), 7);

    // The error dialog: a greyed Edit button takes neither the focus, nor
    // keys, nor clicks; without a cancel button Escape does nothing.
    UiMessageBox dialog;
    ASSERT_EQ(UiBoxLayout(&dialog, "x", UI_ICON_ERROR,
                          {{"Edit(&E)", 1033, false, false}, {"Exit(&X)", 1034, true, false}}, 0, 800, 600),
              0);
    EXPECT_EQ(dialog.focus, 1);
    EXPECT_EQ(UiBoxKey(&dialog, UI_KEY_ESCAPE, 0, false), 0);
    EXPECT_EQ(UiBoxKey(&dialog, UI_KEY_CHAR, 'e', true), 0);
    EXPECT_EQ(UiBoxKey(&dialog, UI_KEY_TAB, 0, false), 0);
    EXPECT_EQ(dialog.focus, 1);
    const UiRect &edit = dialog.buttons[0].rect;
    UiBoxMouse(&dialog, UI_MOUSE_DOWN, edit.x + 2, edit.y + 2, 0);
    EXPECT_EQ(UiBoxMouse(&dialog, UI_MOUSE_UP, edit.x + 2, edit.y + 2, 0), 0);
    EXPECT_EQ(UiBoxKey(&dialog, UI_KEY_ENTER, 0, false), 1034);
}

TEST_F(UiBoxTest, TallTextScrollsWithinItsLines)
{
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "line\n";
    UiMessageBox box;
    ASSERT_EQ(UiBoxLayout(&box, text.c_str(), UI_ICON_NONE, {{"OK", 1, true, true}}, 0, 600, 300), 0);
    int last = (int)box.lines.size() - box.visibleLines;
    ASSERT_GT(last, 0);
    UiBoxKey(&box, UI_KEY_PAGE_DOWN, 0, false);
    EXPECT_EQ(box.scroll, std::min(last, box.visibleLines));
    for (int i = 0; i < 20; i++)
        UiBoxMouse(&box, UI_MOUSE_WHEEL, 0, 0, -1);
    EXPECT_EQ(box.scroll, last);
    UiBoxKey(&box, UI_KEY_UP, 0, false);
    EXPECT_EQ(box.scroll, last - 1);
    for (int i = 0; i < 20; i++)
        UiBoxKey(&box, UI_KEY_PAGE_UP, 0, false);
    EXPECT_EQ(box.scroll, 0);
}

TEST_F(UiBoxTest, PictureHasInkOnlyWhereTheTextStands)
{
    UiMessageBox box;
    ASSERT_EQ(UiBoxLayout(&box, kJapanese, UI_ICON_NONE, {{"OK", 1, true, true}}, 0, 800, 600), 0);
    std::vector<uint32_t> pixels((size_t)box.width * box.height);
    UiCanvas canvas = {pixels.data(), box.width, box.height};
    UiBoxPaint(&box, &canvas);
    const std::string &line = box.lines[0];
    int textW = UiTextWidth(line.data(), line.size());
    auto dark = [&](int x, int y) { return (pixels[(size_t)y * box.width + x] & 0xFF) < 128; };
    // Each of the eleven characters' cells has ink; the panel right of the
    // text has none.
    int cell = textW / 11, top = box.textArea.y, bottom = box.textArea.y + box.lineHeight;
    for (int c = 0; c < 11; c++) {
        int ink = 0;
        for (int y = top; y < bottom; y++)
            for (int x = box.textArea.x + c * cell; x < box.textArea.x + (c + 1) * cell; x++)
                ink += dark(x, y);
        EXPECT_GT(ink, 3) << "character " << c;
    }
    for (int y = top; y < bottom; y++)
        for (int x = box.textArea.x + textW + 2; x < box.width; x++)
            ASSERT_FALSE(dark(x, y)) << x << "," << y;
}

}  // namespace ui_message_box_test
