// The text assembler: sources compiled and run through the engine.
#include "base/hash.h"
#include "script/machine/system_values.h"
#include "tests/unit/script/script_fixture.h"
#include "tools/ktasm/asm_text.h"
#include "tools/ktasm/own_hash.h"

namespace asm_text_test {

class AsmTextTest : public ScriptTest {
protected:
    // Returns -1 with *error set when the sources do not assemble; otherwise returns what Load
    // gives for the built game.
    int Assemble(const std::string &game, const std::string &script, std::string *error)
    {
        GameBuilder g;
        if (AssembleSources(game, {{"main.kts", script}}, &g, error) != 0)
            return -1;
        return Load(g);
    }
};

// Inside the raw string, "a\\b" is escaped text: the assembler stores a\b, with one backslash, in
// each of s's three elements.
const char kGame[] = R"(# test game
title "t"
size 320 240
system pi 10 double
global n 1000 int = -5
global d 1001 double = 0.25
global s 1002 text 3 = "a\\b"
global a 1003 int 3 4
)";

TEST_F(AsmTextTest, StatementsRunThroughTheEngine)
{
    // Worked values: n = 21 - 1 = 20, then 20 % 6 = 2, d = 2 * pi, and s[1] = "x" + "2" + "!". The
    // final declaration re-sizes a to 2 by 2, with every element 9.
    const char script[] = R"(label SYSTEM_START
n = 7 * (2 + 1) - 1   // 20
n %= 6
d = pi * 2
s[1] = "x" + str(n)
s[1] += "!"
a[2, 1] = num("12") + a[0, 0]
int a[2, 2] = 9
)";
    std::string error;
    ASSERT_EQ(Assemble(kGame, script, &error), 0) << error << ::testing::PrintToString(Codes());
    // Before the run, variables hold their initial values from game.txt.
    EXPECT_EQ(GetIntVarElement(1000, 0), -5);
    EXPECT_STREQ(GetStringVarElement(1002, 2), "a\\b");
    // Seven statements follow the label, and all of them run.
    EXPECT_EQ(RunStraight(), 7);
    EXPECT_TRUE(gScriptErrors.empty()) << ::testing::PrintToString(Codes());
    EXPECT_EQ(GetIntVarElement(1000, 0), 2);
    EXPECT_DOUBLE_EQ(GetDoubleVarElement(1001, 0), 6.283185307179586);
    EXPECT_STREQ(GetStringVarElement(1002, 1), "x2!");
    // The declaration replaced a's 3 by 4 shape with 4 elements.
    EXPECT_EQ(gVariables[1003]->elementCount, 4);
    EXPECT_EQ(GetIntVarElement(1003, 3), 9);
}

TEST_F(AsmTextTest, StructuredFlowBuildsItsTargets)
{
    const char script[] = R"(label SYSTEM_START
if n == 1
  n = 2
elseif n == 2
  loop 3
    break
  endloop
else
  call SUB n, d, "t"
endif
wait frames=1
label SUB
return 4
)";
    GameBuilder g;
    std::string error;
    ASSERT_EQ(AssembleSources(kGame, {{"main.kts", script}}, &g, &error), 0) << error;
    const auto &in = g.Scripts()[0].Instructions();
    // 44 53 45 11 55 56 58 45 11 43 48 104 79
    const uint8_t expected[] = {44, 53, 45, 11, 55, 56, 58, 45, 11, 43, 48, 104, 79};
    ASSERT_EQ(in.size(), sizeof expected);
    for (size_t i = 0; i < in.size(); i++)
        EXPECT_EQ(in[i].opcode, expected[i]) << i;
    // Branch targets are instruction indices: the if jumps to 3, the elseif at 3 jumps to 8, the
    // loop at 4 ends at 6, and the whole block ends at 10.
    EXPECT_EQ(in[0].args[1].target, 3u);   // first alternative
    EXPECT_EQ(in[0].args[2].target, 10u);  // block end
    EXPECT_EQ(in[3].args[1].target, 8u);   // next alternative
    EXPECT_EQ(in[4].args[1].target, 6u);   // loop end
    // The call passes n, d and "t"; its extra field and the parameter ids 1, 17 and 33, which step
    // by 16, are what those three arguments produce.
    EXPECT_EQ(in[9].extra, (1 << 3) | (1 << 14) | (1 << 9));
    EXPECT_EQ(in[9].args[1].paramId, 1);
    EXPECT_EQ(in[9].args[2].paramId, 17);
    EXPECT_EQ(in[9].args[3].paramId, 33);
    EXPECT_EQ(in[11].args[0].paramId, 0);
    // Label SUB is at instruction 12, the return.
    EXPECT_EQ(g.Scripts()[0].Labels()[1].pc, 12u);
    ASSERT_EQ(Load(g), 0) << ::testing::PrintToString(Codes());
}

TEST_F(AsmTextTest, ErrorsNameTheLine)
{
    const struct {
        const char *script;
        const char *message;
    } cases[] = {
        {"label SYSTEM_START\nif 1\n", "main.kts:2: if without its endif"},
        {"\nx = 1\n", "main.kts:2: variable x is not declared"},
        {"n = \"t\"\n", "main.kts:1: the value does not match"},
        {"wait nope=1\n", "main.kts:1: command wait has no argument nope"},
        {"n = (1 + 2\n", "main.kts:1: expected \")\""},
        {"s = \"a\" + 1\n", "main.kts:1: a text and a number"},
    };
    for (const auto &c : cases) {
        GameBuilder g;
        std::string error;
        EXPECT_EQ(AssembleSources(kGame, {{"main.kts", c.script}}, &g, &error), -1) << c.script;
        // rfind from position 0 matches only at the start, so the message must begin with the
        // expected file:line text.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
    GameBuilder g;
    std::string error;
    // The game file alone, with no scripts, is checked too: variable 999 is below the script
    // range.
    EXPECT_EQ(AssembleSources("global z 999 int\n", {}, &g, &error), -1);
    EXPECT_EQ(error, "game.txt:1: script variables are numbered from 1000");
}

TEST(AsmOwnHash, KnownValues)
{
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(AsmCrc32("123456789", 9), 0xCBF43926u);
    // The engine's routine and the assembler's agree on labels of every tail length.
    for (const char *s : {"", "a", "ab", "abc", "SYSTEM_START", "\x83\x5C\x83\x5C\x83"})
        EXPECT_EQ(AsmMurmurHash2(s, std::strlen(s), 0), MurmurHash2(s, std::strlen(s), 0)) << s;
}

}  // namespace asm_text_test
