// The assembler refuses what would only fail when the game runs, each with
// "file:line: message"; it writes a standard text for every error code that
// game.txt leaves without one; and its command reference is the one the
// authoring guide shows.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tools/ktasm/asm_text.h"
#include "tools/ktasm/catalog.h"
#include "tools/ktasm/default_error_texts.h"

namespace {

const char kGame[] = R"(title "t"
size 320 240
global n 1000 int = 0
global name 1001 text
)";

std::string AssembleError(const std::string &game, const std::string &script)
{
    GameBuilder g;
    std::string error;
    if (AssembleSources(game, {{"main.kts", script}}, &g, &error) == 0)
        return "";
    return error;
}

TEST(KtasmChecks, BrokenSourcesAreRefusedAtTheirLine)
{
    struct Case {
        const char *what;
        const char *script;
        const char *error;  // the start of the expected message
    } cases[] = {
        {"goto to no label", "label SYSTEM_START\nn = 1\ngoto nowhere\n",
         "main.kts:3: label nowhere is not defined in any script"},
        {"call to no label", "label SYSTEM_START\ncall helper 1, 2\n",
         "main.kts:2: label helper is not defined in any script"},
        {"no start label", "label other\nn = 1\n", "main.kts:1: no script defines the label SYSTEM_START"},
        {"unclosed if, at its line", "label SYSTEM_START\nn = 1\nif n == 1\n  n = 2\n",
         "main.kts:3: if without its endif"},
        {"inner if left open", "label SYSTEM_START\nif n\n  if n == 2\n    n = 3\nendif\n",
         "main.kts:2: if without its endif"},
        {"unclosed loop", "label SYSTEM_START\nloop 3\n  n += 1\n", "main.kts:2: loop without its endloop"},
        {"endif closing a loop", "label SYSTEM_START\nloop 3\n  n += 1\nendif\n",
         "main.kts:4: endif while the loop of line 2 is still open (endloop is missing)"},
        {"endloop alone", "label SYSTEM_START\nendloop\n", "main.kts:2: endloop without its loop"},
        {"else alone", "label SYSTEM_START\nelse\n", "main.kts:2: else without its if"},
        {"break outside a loop", "label SYSTEM_START\nbreak\n", "main.kts:2: break 1 needs 1 enclosing loop"},
        {"blend 99", "label SYSTEM_START\nimage_object name=\"a\", order=1, blend=99\n",
         "main.kts:2: argument blend of image_object is 99, outside 0..18"},
        {"opacity 300", "label SYSTEM_START\nimage_object name=\"a\", opacity=300\n",
         "main.kts:2: argument opacity of image_object is 300, outside 0..256"},
        {"text for a number", "label SYSTEM_START\nimage_object name=\"a\", x=\"left\"\n",
         "main.kts:2: argument x of image_object takes a number, not a text"},
        {"text variable for a number", "label SYSTEM_START\nwait frames=name\n",
         "main.kts:2: argument frames of wait takes a number, not a text"},
        {"unknown argument", "label SYSTEM_START\nwait seconds=2\n",
         "main.kts:2: command wait has no argument seconds; its arguments are frames, ms"},
        {"undeclared declaration", "label SYSTEM_START\nint count = 5\n",
         "main.kts:2: variable count is not declared; script variables are declared in game.txt with a "
         "number, e.g. \"global count 1002 int\""},
        {"undeclared assignment", "label SYSTEM_START\ncount += 1\n",
         "main.kts:2: variable count is not declared"},
        {"unknown word", "label SYSTEM_START\nsparkle 3\n",
         "main.kts:2: unknown statement or command sparkle"},
    };
    for (const Case &c : cases) {
        std::string error = AssembleError(kGame, c.script);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
}

TEST(KtasmChecks, WhatTheEngineAcceptsStillAssembles)
{
    const char script[] = R"(label SYSTEM_START
image_object name="a", order=1, blend=18, opacity=256, x=-40
image_object name="a", blend=n
loop 2
  if n == 1
    break
  elseif n == 2
    leave
  else
    continue
  endif
endloop
call sub 1
goto (name)
label sub
return
)";
    EXPECT_EQ(AssembleError(kGame, script), "");
}

TEST(KtasmChecks, ErrorCodesWithoutATextGetTheStandardOne)
{
    GameBuilder g;
    std::string error;
    const std::string game = std::string(kGame) + "error 108180 \"own text %s\"\n";
    ASSERT_EQ(AssembleSources(game, {{"main.kts", "label SYSTEM_START\n"}}, &g, &error), 0) << error;
    int own = 0, standard = 0;
    for (const auto &e : g.errorTexts) {
        own += e.first == 108180 && e.second == "own text %s";
        standard += e.first == 101000 && e.second == FindDefaultErrorText(101000);
        EXPECT_FALSE(e.first == 108180 && e.second != "own text %s") << "the game's own text is kept alone";
    }
    EXPECT_EQ(own, 1);
    EXPECT_EQ(standard, 1);
    // Every code appears once, and the engine's table holds them all.
    EXPECT_EQ(g.errorTexts.size(), (size_t)gDefaultErrorTextCount);
    EXPECT_LE(g.errorTexts.size(), 256u);
}

TEST(KtasmChecks, EveryCodeTheEngineReportsHasAText)
{
    // The engine's own texts, or the internal-error text for a code it does
    // not know.
    const std::string internal = GetErrorText(999999);
    std::ifstream in(KOTAVE_SOURCE_DIR "/core/error_codes.h");
    std::stringstream header;
    header << in.rdbuf();
    std::string text = header.str();
    std::regex code("= ([0-9]{6});");
    int codes = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it) {
        uint32_t c = (uint32_t)std::stoul((*it)[1]);
        codes++;
        EXPECT_TRUE(FindDefaultErrorText(c) != nullptr || internal != GetErrorText((int)c))
            << c
            << " has neither a standard text in tools/ktasm/default_error_texts.cpp nor one of the engine's own";
    }
    EXPECT_GT(codes, 50);
}

TEST(KtasmChecks, StandardTextsTakeTheValuesTheirCodesReport)
{
    // "label [%s] not found" fills the label; a range error the command,
    // argument, value and both bounds.
    struct Case {
        uint32_t code;
        int strings, numbers;
    } cases[] = {{108180, 1, 0}, {101000, 2, 3}, {100310, 2, 4}, {100030, 2, 0},
                 {900050, 0, 0}, {101240, 2, 2}, {102040, 0, 0}};
    for (const Case &c : cases) {
        const char *text = FindDefaultErrorText(c.code);
        ASSERT_NE(text, nullptr) << c.code;
        int s = 0, d = 0;
        for (const char *p = text; *p; p++) {
            uint8_t b = (uint8_t)*p;
            if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {  // a double-byte character
                p++;
                continue;
            }
            if (p[0] == '%' && p[1] == 's')
                s++;
            if (p[0] == '%' && p[1] == 'd')
                d++;
        }
        EXPECT_EQ(s, c.strings) << c.code;
        EXPECT_EQ(d, c.numbers) << c.code;
    }
}

TEST(KtasmChecks, AuthoringGuideHoldsTheCommandReference)
{
    std::string reference = CatalogReference();
    for (const CatalogCommand &c : Catalog())
        EXPECT_NE(reference.find("### " + c.name + " (slot "), std::string::npos) << c.name;
    EXPECT_NE(reference.find("| 54 | blend | number | 0..18 |"), std::string::npos);
    std::ifstream in(KOTAVE_SOURCE_DIR "/docs/authoring.md");
    std::stringstream doc;
    doc << in.rdbuf();
    EXPECT_NE(doc.str().find(reference), std::string::npos)
        << "docs/authoring.md differs from the catalog: paste the output of \"ktasm --commands\"";
}

}  // namespace
