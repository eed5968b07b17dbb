// The message text: literals, printed values, limits, and the end of a
// message that lets the others read it for one frame.
#include "tests/unit/script/runner_fixture.h"

namespace message_text_test {

class MessageTextTest : public RunnerTest {
protected:
    // Builds argument 0 as raw text bytes appended one by one, so tabs and high bytes reach the
    // command exactly as given.
    static AsmArg Literal(ScriptBuilder &s, const std::string &bytes)
    {
        return s.Arg(0, ExprBuilder().Append(std::vector<uint8_t>(bytes.begin(), bytes.end())), ASM_TEXT);
    }
    // These read the shared message buffer: its text, and one width mark per character.
    static std::string Message() { return gMessageText->text; }
    static std::string Marks() { return gMessageText->widthMarks; }
};

TEST_F(MessageTextTest, LiteralsAndValuesAppendWithTheirMarks)
{
    struct Case {
        const char *what;
        std::function<void(ScriptBuilder &)> body;
        std::string text, marks;
    };
    // Command 108 appends a literal and 112 prints a value. In the literal case the two-byte
    // character gets mark 2 and the tab and the lone high byte get 1 each, giving 1211 for five
    // bytes.
    const Case cases[] = {
        // "あ" then a tab and a half-width katakana, kept as they stand.
        {"literal", [](ScriptBuilder &s) { s.Command(108, {Literal(s, "a\x82\xa0\t\xb1")}); },
         "a\x82\xa0\t\xb1", "1211"},
        {"empty literal", [](ScriptBuilder &s) { s.Command(108, {Literal(s, "")}); }, "", ""},
        {"integer", [](ScriptBuilder &s) { s.Command(112, {s.Arg(0, I(-5), ASM_INT)}); }, "-5", "11"},
        {"double", [](ScriptBuilder &s) { s.Command(112, {s.Arg(0, ExprBuilder().Float(1.5), ASM_DOUBLE)}); },
         "1.500000", "11111111"},
        {"text with control and katakana bytes",
         [](ScriptBuilder &s) {
             // Printing text turns the tab and the lone high byte into one space each while the
             // two-byte character stays, so the marks read 1112.
             s.Command(112, {s.Arg(0, ExprBuilder().Text("x\t\xb1\x82\xa0"), ASM_TEXT)});
         },
         "x  \x82\xa0", "1112"},
    };
    for (const Case &c : cases) {
        GameBuilder g = Game([&](ScriptBuilder &s) { c.body(s); });
        ASSERT_EQ(LoadGame(g), 0);
        Pass();
        EXPECT_EQ(Message(), c.text) << c.what;
        EXPECT_EQ(Marks(), c.marks) << c.what;
        // textLength counts bytes, not marks: five bytes against four marks in the literal case.
        EXPECT_EQ(gMessageText->textLength, c.text.size()) << c.what;
        EXPECT_TRUE(gScriptErrors.empty()) << c.what;
        TearDown();
        SetUp();
    }
}

TEST_F(MessageTextTest, LimitsRefuseWithoutChangingTheMessage)
{
    struct Case {
        uint32_t before;  // bytes already in the text
        int literal;      // 1: a literal of n bytes, 0: a text value of n bytes
        uint32_t n;
        int code;  // 0: accepted
    };
    // Literals may fill the text up to 8,190 bytes (8,000 + 190). A printed value may be at most
    // 1,024 bytes and may bring the total only to 8,189 (7,500 + 689). With 7,500 + 1,025 the
    // total limit's code 102000 comes back, not 102030.
    const Case cases[] = {
        {8000, 1, 190, 0}, {8000, 1, 191, 102000}, {0, 0, 1024, 0},         {0, 0, 1025, 102030},
        {7500, 0, 689, 0}, {7500, 0, 690, 102000}, {7500, 0, 1025, 102000},
    };
    for (const Case &c : cases) {
        std::string bytes(c.n, 'x');
        GameBuilder g = Game([&](ScriptBuilder &s) {
            if (c.literal)
                s.Command(108, {Literal(s, bytes)});
            else
                s.Command(112, {s.Arg(0, ExprBuilder().Text(bytes), ASM_TEXT)});
        });
        ASSERT_EQ(LoadGame(g), 0);
        // Earlier text is simulated by filling the buffer and setting both counts directly.
        std::memset(gMessageText->text, 'y', c.before);
        std::memset(gMessageText->widthMarks, '1', c.before);
        gMessageText->textLength = gMessageText->markCount = c.before;
        Pass();
        if (c.code == 0) {
            EXPECT_TRUE(gScriptErrors.empty()) << c.before << "+" << c.n;
            EXPECT_EQ(gMessageText->textLength, c.before + c.n);
        } else {
            EXPECT_EQ(Codes(), std::vector<int>{c.code}) << c.before << "+" << c.n;
            EXPECT_EQ(gMessageText->textLength, c.before);
            // A refused append writes nothing, not even a part: the byte after the old text stays
            // zero.
            EXPECT_EQ(gMessageText->text[c.before], 0);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(MessageTextTest, MessageEndYieldsAndOthersReadItForOneFrame)
{
    // The writer appends "Hi", ends the message with value 7, then appends "B". The reader copies
    // element 0 of variables 122 and 123 into V_T each time it runs.
    GameBuilder g = Game(
        [](ScriptBuilder &s) {
            s.Command(108, {Literal(s, "Hi")});
            s.Command(81, {s.Arg(0, I(7))});
            s.Command(108, {Literal(s, "B")});
        },
        [](ScriptBuilder &s) {
            s.Label("READER");
            s.Assign(ExprBuilder().Open(V_T).Int(0).Close(), 0, ExprBuilder().Open(122).Int(0).Close(),
                     ASM_TEXT);
            s.Assign(ExprBuilder().Open(V_T).Int(1).Close(), 0, ExprBuilder().Open(123).Int(0).Close(),
                     ASM_TEXT);
            s.Command(104, {s.Arg(0, I(1))});
            s.Goto("READER");
        });
    ASSERT_EQ(LoadGame(g), 0);
    ASSERT_NE(AddTask("R", 1, "READER"), nullptr);
    // After the first pass the reader has seen the ended message and its marks with an E appended,
    // and the system task is waiting on the message.
    Pass();
    EXPECT_EQ(Text(V_T, 0), "Hi");
    EXPECT_EQ(Text(V_T, 1), "11E");
    EXPECT_EQ(SystemTask()->messageWait, 1);
    Pass();  // cleared before the writer's next instruction
    EXPECT_EQ(Text(V_T, 0), "B");
    EXPECT_EQ(Text(V_T, 1), "1");
    EXPECT_EQ(SystemTask()->messageWait, 0);
    EXPECT_TRUE(gScriptErrors.empty());
}

TEST_F(MessageTextTest, EndWithoutTextLeavesOnlyTheEndMark)
{
    // Command 81 with no argument on an empty message still appends the end mark and records 0 as
    // the first end value.
    GameBuilder g = Game([](ScriptBuilder &s) { s.Emit(81); });
    ASSERT_EQ(LoadGame(g), 0);
    Pass();
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(Marks(), "E");
    EXPECT_EQ(SystemTask()->messageEndValues[0], 0u);
}

}  // namespace message_text_test
