// The text-style and text-metrics commands run by the script machine, with
// the fonts the set-up script installs.
#include "tests/unit/script/runner_fixture.h"

#include "graphics/text/font_slots.h"
#include "graphics/text/glyphs.h"
#include "graphics/text/text_commands.h"
#include "platform/fonts.h"

namespace text_commands_test {

// A two-byte character; the metrics test measures it at twice the width of "A" (24 against 12).
const char kA[] = "\x82\xA0";  // "あ"

// Operator codes for a style argument: add and subtract start from the current value and are
// clamped to the field's range, while a set value outside the range is refused.
enum { OP_SET = 0, OP_ADD = 1, OP_SUB = 2 };

// Argument ids of the two commands.
enum {
    STYLE_SLOT = 0,
    STYLE_FONT = 1,
    STYLE_FACE = 2,
    STYLE_SMOOTH = 3,
    STYLE_COLOUR = 4,
    STYLE_SECOND_COLOUR = 5,
    STYLE_GRADIENT = 6,
    STYLE_VARIANT = 7,
    STYLE_EXTRA = 8,
    STYLE_SIZE = 9,
    STYLE_SECOND_SIZE = 10,
    STYLE_BOLD = 11,
    // Metrics selectors for style fields sit one below the style ids: style id n is read back by
    // selector n - 1, so STYLE_SIZE (9) is read by selector 8 and STYLE_COLOUR (4) by selector 3.
    METRICS_FONT = 0,
    METRICS_NAME = 1,
    METRICS_COUNT = 11,
    METRICS_ZERO = 12,
    METRICS_SCRIPT = 13,
    METRICS_WIDTH = 14,
    METRICS_HEIGHT = 15,
    METRICS_TEXT = 17,
    METRICS_RESULT = 18,
};

// One argument of a text-style command: which field, the integer value and the operator applied to
// it.
struct StyleArg {
    int id;
    int64_t value;
    int op;
};

// Every test runs its scripts through RunBody, which rebuilds the fixture so each case starts from
// the default slots and an empty error list.
class TextCommands : public RunnerTest {
protected:
    void SetUp() override
    {
        RunnerTest::SetUp();
        PlatFontUseList(nullptr, 0);
        // The font list that GetFontCount and GetFontName read is built here, before the text
        // commands are registered.
        InitFontList();
        RegisterTextCommands();
    }
    void TearDown() override
    {
        // Glyph slot objects are released before the base fixture is torn down, the reverse of the
        // SetUp order.
        ReleaseGlyphSlotObjects();
        RunnerTest::TearDown();
    }

    // Adds format texts for the codes whose message the tests search. Code 101020 has no text here
    // and is checked by its code alone.
    static GameBuilder TextGame(const std::function<void(ScriptBuilder &)> &body)
    {
        GameBuilder g = Game(body);
        g.errorTexts.push_back({101000, "%s %s %d %d %d"});
        g.errorTexts.push_back({101010, "%s %s %d %d"});
        g.errorTexts.push_back({101030, "%s %s %d"});
        g.errorTexts.push_back({101240, "%s %s %d %d"});
        return g;
    }

    // All the given arguments go into one text-style command, each as an integer with its own
    // operator.
    static void Style(ScriptBuilder &s, const std::vector<StyleArg> &args)
    {
        std::vector<AsmArg> a;
        for (const StyleArg &x : args)
            a.push_back(s.Arg((uint8_t)x.id, I(x.value), ASM_INT, (uint8_t)x.op));
        s.Command(SLOT_TEXT_STYLE, a);
    }

    // Runs the body on a fresh machine (slots, message state and errors
    // reset); 0 when it loaded.
    int RunBody(const std::function<void(ScriptBuilder &)> &body)
    {
        // Rebuilding the fixture lets the loops over cases run each script from the default state
        // inside one test.
        TearDown();
        SetUp();
        GameBuilder g = TextGame(body);
        if (LoadGame(g) != 0)
            return -1;
        Pass();
        return 0;
    }

    // After a text-style command with `style`, one metrics command with the
    // given selector (value 1) into V_R, or V_T for the face name; the text
    // measured and the font number when given.
    int64_t Metrics(const std::vector<StyleArg> &style, int id, const char *text = nullptr, int64_t font = 0)
    {
        // A load failure makes RunBody return -1, which fails this check, and V_R is still read
        // afterwards.
        EXPECT_EQ(RunBody([&](ScriptBuilder &s) {
                      if (!style.empty())
                          Style(s, style);
                      // Value 1 turns on the chosen selector.
                      std::vector<AsmArg> a = {s.Arg((uint8_t)id, I(1))};
                      if (text)
                          a.push_back(s.Arg(METRICS_TEXT, ExprBuilder().Text(text), ASM_TEXT));
                      // Font numbers start at 1, so 0 means no font argument is passed.
                      if (font)
                          a.push_back(s.Arg(METRICS_FONT, I(font)));
                      a.push_back(s.Arg(METRICS_RESULT, id == METRICS_NAME ? V(V_T) : V(V_R)));
                      // V_R is set to -99 just before the command. A result such as 0 for the
                      // non-selector 16 therefore comes from the command, not from an earlier
                      // value.
                      Set(s, V_R, I(-99));
                      s.Command(SLOT_TEXT_METRICS, a);
                  }),
                  0);
        return GetIntVarElement(V_R, 0);
    }
};

TEST_F(TextCommands, FontNumbersCountFromOne)
{
    int count = GetFontCount();
    ASSERT_GT(count, 6);
    struct Case {
        int64_t n;
        int wantIndex;  // -1: refused
        int code;
        std::string text;
    };
    const Case kCases[] = {
        {1, 0, 0, ""},
        {count, count - 1, 0, ""},
        {0, -1, 101010, "text_style font 0 1"},
        {count + 1, -1, 101240, "text_style font " + std::to_string(count + 1) + " " + std::to_string(count)},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.n);
        ASSERT_EQ(RunBody([&](ScriptBuilder &s) {
                      // The first command puts font number 4 (index 3) in slot 2, so a refused
                      // number shows up as index 3 being kept.
                      Style(s, {{STYLE_SLOT, 2, OP_SET}, {STYLE_FONT, 4, OP_SET}});
                      Style(s, {{STYLE_SLOT, 2, OP_SET}, {STYLE_FONT, c.n, OP_SET}});
                  }),
                  0);
        // Numbers are 1-based: 1 maps to index 0 and count maps to count - 1.
        EXPECT_EQ(gFontSlotTable.slots[2].font, c.wantIndex < 0 ? 3 : c.wantIndex);
        // Each command leaves the table's current slot back at 0, whatever slot it selected.
        EXPECT_EQ(gFontSlotTable.current, 0);
        if (c.code) {
            ASSERT_EQ(Codes(), std::vector<int>{c.code});
            // The text holds the command, the argument, the value and the bound it broke: 1 for
            // the low side (code 101010) and the font count for the high side (code 101240).
            EXPECT_NE(gScriptErrors[0].text.find(c.text), std::string::npos) << gScriptErrors[0].text;
            EXPECT_EQ(gScriptErrors[0].fatal, 1);
        } else {
            EXPECT_TRUE(gScriptErrors.empty());
        }
    }

    // The metrics command names its first argument.
    Metrics({}, METRICS_NAME, nullptr, count + 1);
    // Font count + 1 is out of range, and the error text names the metrics command's font
    // argument.
    ASSERT_EQ(Codes(), std::vector<int>{101240});
    EXPECT_NE(gScriptErrors[0].text.find("text_metrics font"), std::string::npos) << gScriptErrors[0].text;
}

TEST_F(TextCommands, FaceNamesMatchExactly)
{
    ASSERT_EQ(RunBody([&](ScriptBuilder &s) {
                  s.Command(SLOT_TEXT_STYLE,
                            {s.Arg(STYLE_SLOT, I(1)),
                             s.Arg(STYLE_FACE, ExprBuilder().Text(kFontMsPGothic), ASM_TEXT)});
                  // This face name matches no installed face exactly, so slot 2 keeps its default
                  // font.
                  s.Command(SLOT_TEXT_STYLE,
                            {s.Arg(STYLE_SLOT, I(2)),
                             s.Arg(STYLE_FACE, ExprBuilder().Text("\x82\x6C\x82\x72"), ASM_TEXT)});
              }),
              0);
    EXPECT_STREQ(GetFontName(gFontSlotTable.slots[1].font), kFontMsPGothic);
    EXPECT_STREQ(GetFontName(gFontSlotTable.slots[2].font), kFontMsGothic);  // no match: unchanged
    EXPECT_TRUE(gScriptErrors.empty());
}

// Worked cases: 0xFFFFF7 + 16 clamps to 0xFFFFFF; a second colour of -1 + 16 gives 15; 250 + 10
// clamps to 256; 3 - 10 clamps to 0; bold 1 + 1 stays 1.
TEST_F(TextCommands, OperatorsAreClampedToEachRange)
{
    struct Case {
        int id;
        int64_t start;
        int op;
        int64_t operand;
        int64_t want;
    };
    const Case kCases[] = {
        {STYLE_COLOUR, 0xFFFFF7, OP_ADD, 16, 0xFFFFFF},
        {STYLE_COLOUR, 8, OP_SUB, 16, 0},
        {STYLE_SECOND_COLOUR, -1, OP_ADD, 16, 15},
        {STYLE_GRADIENT, 7, OP_ADD, 5, 8},
        {STYLE_VARIANT, 1, OP_SUB, 2, 0},
        {STYLE_EXTRA, 1, OP_ADD, 1, 1},
        {STYLE_SIZE, 250, OP_ADD, 10, 256},
        {STYLE_SECOND_SIZE, 3, OP_SUB, 10, 0},
        {STYLE_BOLD, 1, OP_ADD, 1, 1},
        {STYLE_SIZE, 20, OP_SET, 0, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.start));
        ASSERT_EQ(RunBody([&](ScriptBuilder &s) {
                      Style(s, {{c.id, c.start, OP_SET}});
                      Style(s, {{c.id, c.operand, c.op}});
                      // Reads the field back through selector id - 1 into V_R.
                      s.Command(SLOT_TEXT_METRICS,
                                {s.Arg((uint8_t)(c.id - 1), I(1)), s.Arg(METRICS_RESULT, V(V_R))});
                  }),
                  0);
        EXPECT_TRUE(gScriptErrors.empty());
        EXPECT_EQ(GetIntVarElement(V_R, 0), c.want);
    }
    // The last case ran on slot 0: stored in the message state too.
    const FontSlot &s0 = gFontSlotTable.slots[0];
    EXPECT_EQ(s0.fontSize, 0);
    EXPECT_EQ(gMessageText->fontSize, 0u);
}

// A set value outside a field's range is rejected with an error code. A second colour of -1 is
// allowed, while -2 is not.
TEST_F(TextCommands, SetValuesOutsideARangeAreRefusedByTheDecoder)
{
    struct Case {
        int id;
        int64_t value;
        int code;
    };
    const Case kCases[] = {
        {STYLE_SIZE, 257, 101000},    {STYLE_SECOND_SIZE, -1, 101000},
        {STYLE_GRADIENT, 9, 101000},  {STYLE_COLOUR, -1, 101030},
        {STYLE_BOLD, 2, 101000},      {STYLE_SECOND_COLOUR, -2, 101020},
        {STYLE_SECOND_COLOUR, -1, 0}, {STYLE_EXTRA, 1, 0},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.value));
        ASSERT_EQ(RunBody([&](ScriptBuilder &s) {
                      Style(s, {{STYLE_SLOT, 4, OP_SET}, {c.id, c.value, OP_SET}});
                  }),
                  0);
        EXPECT_EQ(Codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
        EXPECT_EQ(gFontSlotTable.current, 0);
        // An accepted second colour of -1 is stored as 0xFFFFFFFF.
        if (c.id == STYLE_SECOND_COLOUR && !c.code) {
            EXPECT_EQ(gFontSlotTable.slots[4].secondColour, 0xFFFFFFFFu);
        }
    }
}

TEST_F(TextCommands, OtherSlotsLeaveTheMessageStateAlone)
{
    ASSERT_EQ(
        RunBody([&](ScriptBuilder &s) {
            // Smooth keeps only the low byte of 0x102, which is 2. Slot 3 is not slot 0, so the
            // message state is left alone.
            Style(s, {{STYLE_SLOT, 3, OP_SET}, {STYLE_SIZE, 24, OP_SET}, {STYLE_SMOOTH, 0x102, OP_SET}});
            Style(s, {{STYLE_SECOND_SIZE, 30, OP_SET}});  // starts on slot 0 again
            // On slot 5, the add starts from the message state's 30 rather than slot 5's own 20,
            // giving 34. The message state itself is not written.
            Style(s, {{STYLE_SLOT, 5, OP_SET}, {STYLE_SECOND_SIZE, 4, OP_ADD}});
        }),
        0);
    EXPECT_TRUE(gScriptErrors.empty());
    const FontSlot *slots = gFontSlotTable.slots;
    EXPECT_EQ(slots[3].fontSize, 24);
    EXPECT_EQ(slots[3].smooth, 2);  // the low byte
    // The defaults for an untouched slot are size 20 and smooth 1.
    EXPECT_EQ(slots[0].fontSize, 20);
    EXPECT_EQ(slots[0].smooth, 1);
    EXPECT_EQ(gMessageText->fontSize, 20u);
    EXPECT_EQ(gMessageText->smooth, 1);
    EXPECT_EQ(slots[0].secondSize, 30);
    EXPECT_EQ(gMessageText->secondSize, 30u);
    // The operator started from the message state's 30, not slot 5's 20.
    EXPECT_EQ(slots[5].secondSize, 34);
    EXPECT_EQ(gMessageText->secondSize, 30u);
    EXPECT_EQ(gFontSlotTable.current, 0);
    // Slot 0 keeps its own default second colour beside the message state's.
    EXPECT_EQ(slots[0].secondColour, 0xFFFFFFu);
    EXPECT_EQ(gMessageText->secondColour, 0xFFFFFFFFu);
}

TEST_F(TextCommands, SlotNumbersOutsideTheEightAreRefused)
{
    struct Case {
        int64_t slot;
        int code;
        int changed;  // the slot whose size became 24, or -1
    };
    // Slots 0 to 7 are accepted. 2^32 + 7 selects slot 7 and 2^32 + 8 is refused, so only the low
    // 32 bits of the number decide the slot.
    const Case kCases[] = {
        {8, 101000, -1},
        {-1, 101000, -1},
        {((int64_t)1 << 32) + 8, 101000, -1},
        {((int64_t)1 << 32) + 7, 0, 7},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.slot);
        ASSERT_EQ(RunBody([&](ScriptBuilder &s) {
                      Style(s, {{STYLE_SLOT, c.slot, OP_SET}, {STYLE_SIZE, 24, OP_SET}});
                  }),
                  0);
        EXPECT_EQ(Codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
        // A refused slot number leaves every slot at the default size of 20.
        for (int i = 0; i < kFontSlotCount; i++)
            EXPECT_EQ(gFontSlotTable.slots[i].fontSize, i == c.changed ? 24 : 20) << i;
        EXPECT_EQ(gMessageText->fontSize, 20u);
        EXPECT_EQ(gFontSlotTable.current, 0);
    }
}

TEST_F(TextCommands, MetricsReadTheStyleFontsAndCharacters)
{
    const std::vector<StyleArg> style = {
        {STYLE_SIZE, 24, OP_SET}, {STYLE_COLOUR, 0x123456, OP_SET}, {STYLE_GRADIENT, 6, OP_SET}};
    struct Case {
        int id;
        const char *text;
        int64_t want;
    };
    const Case kCases[] = {
        {2, nullptr, 1},
        {3, nullptr, 0x123456},
        {4, nullptr, -1},
        {5, nullptr, 6},
        {8, nullptr, 24},
        {9, nullptr, 20},
        {10, nullptr, 0},
        {METRICS_COUNT, nullptr, GetFontCount()},
        {METRICS_ZERO, nullptr, 0},
        {METRICS_SCRIPT, nullptr, 0},
        {METRICS_WIDTH, "A", 12},
        {METRICS_WIDTH, kA, 24},
        {METRICS_HEIGHT, kA, 20},
        {METRICS_WIDTH, "AB", 12},  // the first character
        {METRICS_WIDTH, nullptr, 0},
        {METRICS_WIDTH, "", 0},  // nothing to measure
        {16, nullptr, 0},        // not a selector
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Metrics(style, c.id, c.text), c.want);
        EXPECT_TRUE(gScriptErrors.empty());
    }

    // With no font argument, the name comes from slot 0's default face. Font number 2 names the
    // second installed face.
    Metrics(style, METRICS_NAME);
    EXPECT_STREQ(GetStringVarElement(V_T, 0), kFontMsGothic);
    Metrics(style, METRICS_NAME, nullptr, 2);
    EXPECT_STREQ(GetStringVarElement(V_T, 0), kFontMsPGothic);
    EXPECT_TRUE(gScriptErrors.empty());
}

}  // namespace text_commands_test
