// The assembler refuses what would only fail when the game runs, each with
// "file:line: message"; it writes a standard text for every error code that
// game.txt leaves without one; and its command reference is the one the
// authoring guide shows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tools/ktasm/asm_text.h"
#include "tools/ktasm/catalog.h"
#include "tools/ktasm/default_error_texts.h"

namespace ktasm_checks_test {

// n is an int and name is a text, so a case can pass a text variable where a number is wanted.
const char kGame[] = R"(title "t"
size 320 240
global n 1000 int = 0
global name 1001 text
)";

// Returns the assembler's message, or an empty string when the sources assemble, so success is
// checked by comparing against "".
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
    // what names the case in the failure output, and error is only the start of the expected
    // message.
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
    // rfind(..., 0) == 0 holds only when the message begins with the expected prefix, so longer
    // messages that add hints still pass.
    for (const Case &c : cases) {
        std::string error = AssembleError(kGame, c.script);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
}

// Settings the engine refuses at start, variables that would share one
// value, and saves that name nothing are refused where they are written.
TEST(KtasmChecks, WhatWouldFailAtStartOrSilentlyIsRefusedAtItsLine)
{
    const std::string kTail = "global n 1000 int = 0\n";
    struct Case {
        const char *what;
        std::string game;
        const char *script;
        const char *error;
    } cases[] = {
        {"width below 128", "title \"t\"\nsize 100 100\n" + kTail, "label SYSTEM_START\n",
         "game.txt:2: size 100 100: the width is 128..8192 and the height 16..8192"},
        {"height above 8192", "size 640 9000\n" + kTail, "label SYSTEM_START\n",
         "game.txt:1: size 640 9000:"},
        {"a third size number", "title \"t\"\nsize 640 480 32\n" + kTail, "label SYSTEM_START\n",
         "game.txt:2: unexpected \"32\""},
        {"a stray word", "size 640 480 deep\n" + kTail, "label SYSTEM_START\n",
         "game.txt:1: unexpected \"deep\""},
        {"logic thread 2", "size 640 480\nlogic_thread 2\n" + kTail, "label SYSTEM_START\n",
         "game.txt:2: logic_thread is 0 or 1"},
        {"sound 3", "size 640 480\nsound 3\n" + kTail, "label SYSTEM_START\n",
         "game.txt:2: sound is 0 (none)"},
        {"a title above 128 bytes", "title \"" + std::string(129, 't') + "\"\nsize 640 480\n" + kTail,
         "label SYSTEM_START\n", "game.txt:1: the title is 129 bytes; at most 128"},
        {"two variables, one number", "size 640 480\n" + kTail + "global other 1001 int\nglobal m 1000 int\n",
         "label SYSTEM_START\n", "game.txt:4: variable m has the number 1000 of variable n (line 2)"},
        {"a local on a global's number", "size 640 480\n" + kTail + "local 0 m 1000 int\n",
         "label SYSTEM_START\n", "game.txt:3: variable m has the number 1000 of variable n (line 2)"},
        {"a stray number after a command", "size 640 480\n" + kTail, "label SYSTEM_START\nwait frames=1 2\n",
         "main.kts:2: unexpected \"2\""},
        {"save_load naming no save", "size 640 480\n" + kTail, "label SYSTEM_START\nsave_load slot=1\n",
         "main.kts:2: save_load needs file=\"NAME\" (a save file) or memory=N"},
    };
    for (const Case &c : cases) {
        std::string error = AssembleError(c.game, c.script);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
    // What the engine takes: the desktop's size, the bounds, locals of two
    // scripts on one number, two names for one system value, a write that
    // builds its record for the write naming the save, a named load.
    const std::string game = "size 0 0\nlogic_thread 1\nsound 2\nsystem a 10 int\nsystem b 10 int\n" + kTail +
        "local 0 x 1001 int\nlocal 1 y 1001 int\n";
    // Accepted values for each setting: size 0 0, logic_thread 1, sound 2, two system names on
    // number 10, and locals of scripts 0 and 1 both on 1001 all assemble, as do save_write with
    // and without file and save_load with memory.
    EXPECT_EQ(AssembleError(game,
                            "label SYSTEM_START\nsave_write slot=1, variable=n\n"
                            "save_write slot=2, variable=n, file=\"s\"\nsave_load slot=1, memory=3\n"),
              "");
    // The exact bounds pass: width 128 and height 16 at the low end, and 8192 by 8192 at the high
    // end.
    EXPECT_EQ(AssembleError("size 128 16\n", "label SYSTEM_START\n"), "");
    EXPECT_EQ(AssembleError("size 8192 8192\n", "label SYSTEM_START\n"), "");
}

// Every file of a built game, to compare two builds.
std::map<std::string, std::vector<uint8_t>> BuiltFiles(const std::string &game, const std::string &script,
                                                       std::string *error)
{
    // When assembly fails the map stays empty and *error holds the message; BuildFiles is given
    // the same error string.
    GameBuilder g;
    std::map<std::string, std::vector<uint8_t>> files;
    if (AssembleSources(game, {{"main.kts", script}}, &g, error) == 0)
        g.BuildFiles(&files, error);
    return files;
}

// Sources saved as UTF-8 (with or without a byte-order mark) build the game
// their code page 932 form builds; a character code page 932 has no form for
// is named at its line and column.
TEST(KtasmChecks, Utf8SourcesBuildWhatTheirCodePage932FormBuilds)
{
    // "こんにちは、世界" and a title "ゲーム" in both encodings.
    const std::string kUtf8Text = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE3\x80\x81"
                                  "\xE4\xB8\x96\xE7\x95\x8C";
    const std::string kCp932Text = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45";
    const std::string kUtf8Title = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0",
                      kCp932Title = "\x83\x51\x81\x5B\x83\x80";
    auto game = [](const std::string &title) {
        return "title \"" + title + "\"\nsize 320 240\nglobal s 1000 text\n";
    };
    // The text appears in a comment, a text assignment and a command argument, so each of those
    // paths must convert it.
    auto script = [](const std::string &text) {
        return "label SYSTEM_START\n# " + text + "\ns = \"" + text + "\"\nappend_text text=\"" + text +
            "\"\n";
    };
    std::string error;
    // The code page 932 build is the reference that every UTF-8 variant must match, file for file.
    auto expected = BuiltFiles(game(kCp932Title), script(kCp932Text), &error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(expected.empty());
    struct Case {
        const char *what;
        std::string game, script;
    } cases[] = {
        {"UTF-8", game(kUtf8Title), script(kUtf8Text)},
        {"UTF-8 with byte-order marks", "\xEF\xBB\xBF" + game(kUtf8Title),
         "\xEF\xBB\xBF" + script(kUtf8Text)},
        {"a UTF-8 script beside a code page 932 game.txt", game(kCp932Title),
         "\xEF\xBB\xBF" + script(kUtf8Text)},
    };
    for (const Case &c : cases) {
        auto got = BuiltFiles(c.game, c.script, &error);
        EXPECT_EQ(error, "") << c.what;
        // The maps compare by name and bytes, so every built file must be identical.
        EXPECT_TRUE(got == expected) << c.what;
    }
    // U+1F600 and U+00E9 have no code page 932 form; the column counts
    // characters.
    EXPECT_EQ(AssembleError(game(kUtf8Title),
                            "label SYSTEM_START\nappend_text text=\"" + kUtf8Text + "\xF0\x9F\x98\x80\"\n"),
              "main.kts:2:27: the character \xF0\x9F\x98\x80 (U+1F600) has no code page 932 form");
    // The byte-order mark is not counted: title, a space, a quote and caf make 10 characters, so
    // the accented character is the 11th.
    EXPECT_EQ(AssembleError("\xEF\xBB\xBFtitle \"caf\xC3\xA9\"\nsize 320 240\n", "label SYSTEM_START\n"),
              "game.txt:1:11: the character \xC3\xA9 (U+00E9) has no code page 932 form");
}

TEST(KtasmChecks, WhatTheEngineAcceptsStillAssembles)
{
    // These values sit at the edges the checks allow: blend 18 and opacity 256 are the upper
    // bounds, x may be negative, blend may be a variable, and goto (name) takes its label from a
    // text variable.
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
    // The game gives its own text for 108180; every other code gets the standard text.
    const std::string game = std::string(kGame) + "error 108180 \"own text %s\"\n";
    ASSERT_EQ(AssembleSources(game, {{"main.kts", "label SYSTEM_START\n"}}, &g, &error), 0) << error;
    int own = 0, standard = 0;
    for (const auto &e : g.errorTexts) {
        // The loop counts entries instead of stopping at the first match, so a duplicate entry for
        // either code would fail the checks for 1.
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
    // Each code in the header is written as "= NNNNNN;", with six digits.
    std::regex code("= ([0-9]{6});");
    int codes = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), code), end; it != end; ++it) {
        uint32_t c = (uint32_t)std::stoul((*it)[1]);
        codes++;
        EXPECT_TRUE(FindDefaultErrorText(c) != nullptr || internal != GetErrorText((int)c))
            << c
            << " has neither a standard text in tools/ktasm/default_error_texts.cpp nor one of the engine's own";
    }
    // If the header were missing or unreadable, the loop would check nothing; more than 50 matches
    // shows that it was really read.
    EXPECT_GT(codes, 50);
}

TEST(KtasmChecks, StandardTextsTakeTheValuesTheirCodesReport)
{
    // "label [%s] not found" fills the label; a range error the command,
    // argument, value and both bounds.
    struct Case {
        uint32_t code;
        // How many %s and how many %d the standard text for code must hold.
        int strings, numbers;
    } cases[] = {{108180, 1, 0}, {101000, 2, 3}, {100310, 2, 4}, {100030, 2, 0},
                 {900050, 0, 0}, {101240, 2, 2}, {102040, 0, 0}};
    for (const Case &c : cases) {
        const char *text = FindDefaultErrorText(c.code);
        ASSERT_NE(text, nullptr) << c.code;
        int s = 0, d = 0;
        // The bytes 0x81–0x9F and 0xE0–0xFC lead a two-byte character; its trail byte is stepped
        // over so that it is never read as part of a %s or %d.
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
    // Every catalog command must have its "### name (slot " heading, and the blend row must show
    // its range, 0..18.
    std::string reference = CatalogReference();
    for (const CatalogCommand &c : Catalog())
        EXPECT_NE(reference.find("### " + c.name + " (slot "), std::string::npos) << c.name;
    EXPECT_NE(reference.find("| 54 | blend | number | 0..18 | blend mode 0..18"), std::string::npos);
    std::ifstream in(KOTAVE_SOURCE_DIR "/docs/authoring.md");
    std::stringstream doc;
    doc << in.rdbuf();
    // The guide must contain the reference word for word, so any change to the catalog needs the
    // guide updated from ktasm --commands.
    EXPECT_NE(doc.str().find(reference), std::string::npos)
        << "docs/authoring.md differs from the catalog: paste the output of \"ktasm --commands\"";
}

// Each meaning line belongs to an argument its command has, fits one table
// cell, and every argument of every command has one.
TEST(KtasmChecks, ArgumentMeaningsBelongToTheirArguments)
{
    // Each meaning entry names a command and one of that command's arguments.
    for (int i = 0; i < CatalogMeaningCount(); i++) {
        std::string command, argument;
        std::string text = CatalogMeaningEntry(i, &command, &argument);
        int slot = CatalogFindCommand(command);
        ASSERT_GE(slot, 0) << command;
        bool found = CatalogFindParam(slot, argument) >= 0;
        // A meaning written for a bare name also covers parameters that differ from it only by
        // trailing digits; one for x would cover x1 and x2. The bare != p.name test limits this to
        // names that had digits, since exact names are found by CatalogFindParam.
        for (const CatalogParam &p : Catalog()[slot].params) {
            std::string bare = p.name;
            while (!bare.empty() && bare.back() >= '0' && bare.back() <= '9')
                bare.pop_back();
            found = found || (bare == argument && bare != p.name);
        }
        EXPECT_TRUE(found) << command << " has no argument " << argument;
        // With no | and no line break, the meaning fits one cell of the Markdown table.
        EXPECT_EQ(text.find_first_of("|\n"), std::string::npos) << command << " " << argument;
        EXPECT_FALSE(text.empty()) << command << " " << argument;
    }
    for (int slot = 0; slot < kCatalogSlots; slot++) {
        for (const CatalogParam &p : Catalog()[slot].params) {
            // A parameter of kind KIND_NOTHING named "_" needs no meaning.
            if (p.kind == KIND_NOTHING && p.name == "_")
                continue;
            EXPECT_NE(CatalogMeaning(slot, p.name), nullptr) << Catalog()[slot].name << " " << p.name;
        }
    }
}

}  // namespace ktasm_checks_test
