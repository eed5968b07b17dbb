// The engine's own edit field and input dialog, without a window: what the
// field keeps of typed text (code page 932 characters only, the limit counted
// in characters), editing over multi-byte characters, and the only ways out
// of the dialog. The text dialog's multi-line field: ui_edit_lines_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/input_dialog.h"

namespace ui_input_dialog_test {

class UiInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (UiTextInit(15) < 0)
            GTEST_SKIP() << "no font: scripts/setup.sh installs the IPA fonts";
    }
    void TearDown() override { UiTextShutdown(); }
};

// "あ", "漢", "한" (Hangul, outside code page 932), "😀", the yen sign.
#define HIRA_A "\xE3\x81\x82"
#define KANJI "\xE6\xBC\xA2"
#define HANGUL "\xED\x95\x9C"
#define EMOJI "\xF0\x9F\x98\x80"
#define YEN "\xC2\xA5"

TEST_F(UiInputTest, TheFieldKeepsCodePage932TextUpToItsLimit)
{
    struct Case {
        const char *what;
        const char *initial;
        int maxChars;
        std::vector<const char *> typed;
        std::vector<int> keys;
        const char *text;
    } cases[] = {
        {"typed after the initial text", "ab", 0, {"c"}, {}, "abc"},
        {"characters outside code page 932 are refused, the rest kept",
         "",
         0,
         {"a" HANGUL "b", EMOJI, YEN "c", "\t"},
         {},
         "abc"},
        {"the limit counts characters, not bytes", "", 3, {HIRA_A KANJI "x", "yz"}, {}, HIRA_A KANJI "x"},
        {"an initial text over the limit is cut", HIRA_A HIRA_A HIRA_A, 2, {"b"}, {}, HIRA_A HIRA_A},
        {"backspace takes a whole character", "a" KANJI, 0, {}, {UI_KEY_BACKSPACE}, "a"},
        {"typing at the caret after moving it", "ac", 0, {"b"}, {UI_KEY_LEFT}, "abc"},
        {"home and delete", KANJI "b", 0, {}, {UI_KEY_HOME, UI_KEY_DELETE}, "b"},
        {"moves past the ends do nothing", "a", 0, {"b"}, {UI_KEY_RIGHT, UI_KEY_HOME, UI_KEY_LEFT}, "ba"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UiInputDialog d;
        ASSERT_EQ(UiInputLayout(&d, "prompt", c.initial, c.maxChars), 0);
        for (int k : c.keys)
            EXPECT_EQ(UiInputKey(&d, k), UI_INPUT_GOING_ON);
        for (const char *t : c.typed)
            UiInputText(&d, t);
        EXPECT_EQ(d.field.text, c.text);
        EXPECT_LE(d.field.caret, d.field.text.size());
    }
}

TEST_F(UiInputTest, OnlyEnterAndAClickOnOkEndTheDialog)
{
    UiInputDialog d;
    ASSERT_EQ(UiInputLayout(&d, "Name?", "", 0), 0);
    for (int key : {UI_KEY_ESCAPE, UI_KEY_TAB, UI_KEY_SPACE, UI_KEY_CHAR})
        EXPECT_EQ(UiInputKey(&d, key), UI_INPUT_GOING_ON) << key;
    const UiRect &ok = d.okRect;
    int cx = ok.x + ok.w / 2, cy = ok.y + ok.h / 2;
    // Pressed elsewhere and released on the button, or pressed on it and
    // released elsewhere: no click.
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_DOWN, 2, 2), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_UP, cx, cy), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_DOWN, cx, cy), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_UP, 2, 2), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_DOWN, cx, cy), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_UP, cx, cy), UI_INPUT_OK);
    EXPECT_EQ(UiInputKey(&d, UI_KEY_ENTER), UI_INPUT_OK);
}

TEST_F(UiInputTest, ALongTextScrollsToKeepTheCaretInTheField)
{
    UiInputDialog d;
    ASSERT_EQ(UiInputLayout(&d, "", "", 0), 0);
    std::string longText(200, 'W');
    UiInputText(&d, longText.c_str());
    const UiRect &r = d.field.rect;
    EXPECT_GT(d.field.scrollX, 0);
    EXPECT_LT(UiEditCaretX(&d.field), r.x + r.w);
    UiInputKey(&d, UI_KEY_HOME);
    EXPECT_EQ(d.field.scrollX, 0);
    // The text is drawn inside the field only.
    std::vector<uint32_t> pixels((size_t)d.width * d.height, 0);
    UiCanvas canvas = {pixels.data(), d.width, d.height};
    UiInputPaint(&d, &canvas);
    int y = r.y + r.h / 2;
    EXPECT_EQ(pixels[(size_t)y * d.width + (size_t)(r.x + r.w + 2)] & 0xFFFFFF, 0xF0F0F0u);
}

TEST_F(UiInputTest, TheTextDialogEndsWithOkOrCancelAndKeepsItsButtonsApart)
{
    UiInputDialog d;
    ASSERT_EQ(UiTextDialogLayout(&d, "ab", 256), 0);
    EXPECT_EQ(d.field.text, "ab");
    const UiRect &ok = d.okRect, &cancel = d.cancelRect;
    // Side by side inside the dialog, below the field.
    EXPECT_LE(ok.x + ok.w, cancel.x);
    EXPECT_LE(cancel.x + cancel.w, d.width);
    EXPECT_GE(ok.y, d.field.rect.y + d.field.rect.h);
    EXPECT_LE(ok.y + ok.h, d.height);
    // Tab and Space on the buttons: ui_edit_lines_test.cpp.
    for (int key : {UI_KEY_SPACE, UI_KEY_CHAR, UI_KEY_LEFT})
        EXPECT_EQ(UiInputKey(&d, key), UI_INPUT_GOING_ON) << key;
    EXPECT_EQ(UiInputKey(&d, UI_KEY_ESCAPE), UI_INPUT_CANCEL);
    // Enter is the field's: a line end, not OK.
    EXPECT_EQ(UiInputKey(&d, UI_KEY_ENTER), UI_INPUT_GOING_ON);
    EXPECT_EQ(d.field.text, "a\nb");  // at the caret, moved left above
    int cx = cancel.x + cancel.w / 2, cy = cancel.y + cancel.h / 2;
    // Pressed on OK and released on Cancel: neither.
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_DOWN, ok.x + 2, ok.y + 2), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_UP, cx, cy), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_DOWN, cx, cy), UI_INPUT_GOING_ON);
    EXPECT_EQ(UiInputMouse(&d, UI_MOUSE_UP, cx, cy), UI_INPUT_CANCEL);
    // Both buttons are drawn: Cancel's face differs from the panel.
    std::vector<uint32_t> pixels((size_t)d.width * d.height, 0);
    UiCanvas canvas = {pixels.data(), d.width, d.height};
    UiInputPaint(&d, &canvas);
    EXPECT_NE(pixels[(size_t)(cancel.y + 2) * d.width + (size_t)(cancel.x + 2)] & 0xFFFFFF, 0xF0F0F0u);
}

}  // namespace ui_input_dialog_test

#undef HIRA_A
#undef KANJI
#undef HANGUL
#undef EMOJI
#undef YEN
