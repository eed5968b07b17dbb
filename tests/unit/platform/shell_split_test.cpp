// Parameters of a started program, split by the Windows C runtime's rules.
#include <gtest/gtest.h>

#include "platform/shell.h"

namespace shell_split_test {

TEST(ShellSplit, WindowsRules)
{
    // Each case pairs a raw command line with the arguments expected. Backslashes are literal
    // unless a quote follows: 2n of them give n and the quote toggles quoting, while 2n+1 give n
    // and a literal quote. Blank text yields no arguments, but "" yields one empty argument.
    const struct {
        const char *text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"one two", {"one", "two"}},
        {"  one \t two  ", {"one", "two"}},
        {"\"two words\" three", {"two words", "three"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
        {"\"in \"\"quotes\"\" here\"", {"in \"quotes\" here"}},
        {"c:\\dir\\file", {"c:\\dir\\file"}},
        {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"trailing\\\\\"", {"trailing\\"}},
        {"\"open quote", {"open quote"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        PlatSplitCommandLine(c.text, &got);
        // Brackets make leading or trailing blanks in the failing text visible.
        EXPECT_EQ(got, c.args) << "[" << c.text << "]";
    }
}

}  // namespace shell_split_test
