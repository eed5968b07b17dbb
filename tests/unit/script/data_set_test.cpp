// Loading the compiled data set: files built by the assembler, served from
// the compiler's file list and from a real pack.
#include <filesystem>

#include <unistd.h>

#include "resources/compression.h"
#include "resources/pack_index.h"
#include "script/machine/arg_eval.h"
#include "script/machine/system_values.h"
#include "script_fixture.h"
#include "tools/pack_builder.h"

namespace data_set_test {

using DataSetTest = ScriptTest;

TEST_F(DataSetTest, SystemTaskStandsAtSystemStart)
{
    GameBuilder h;
    // The load is expected to give a gVariableCount of 1501, one more than this highest variable
    // number.
    h.highestVariable = 1500;
    h.tableValue = 77;
    ScriptBuilder &main = h.AddScript("main.kts");
    main.Command(104, {main.Arg(0, ExprBuilder().Int(1))});
    ScriptBuilder &other = h.AddScript("other.kts");
    other.Command(104, {other.Arg(0, ExprBuilder().Int(1))});
    other.If(ExprBuilder().Int(1));
    other.Loop(ExprBuilder().Int(2));
    other.Label("SYSTEM_START");  // depths 1 and 1 at the label
    other.Command(104, {other.Arg(0, ExprBuilder().Int(1))});
    other.EndLoop();
    other.EndIf();

    // Codes() is printed on failure, so a non-zero load result also shows the error codes that
    // were reported.
    ASSERT_EQ(Load(h), 0) << ::testing::PrintToString(Codes());
    EXPECT_TRUE(gScriptErrors.empty());
    EXPECT_EQ(gVariableCount, 1501u);
    EXPECT_EQ(ReadSystemValue(124, 0), 77);
    TaskObject *t = SystemTask();
    EXPECT_EQ(t->scriptNumber, 1);
    // The label takes no instruction index, so the Command, If and Loop built before it hold
    // indexes 0 to 2 and pc 3 is the command right after SYSTEM_START.
    EXPECT_EQ(t->pc, 3u);
    EXPECT_EQ(t->blockDepth, 1);
    EXPECT_EQ(t->loopDepth, 1);
    // The task reads the same bytecode buffer as the loaded record of script 1, not a separate
    // buffer.
    EXPECT_EQ(t->data, gScripts[1]->data);
    EXPECT_EQ(gScripts[0], nullptr);  // loaded on first use only
    EXPECT_STREQ(gScriptNames[1], "other.kts");
    // The command table has 121 entries, numbered 0 to 120, which is why the load-error case with
    // opcode 200 is rejected.
    EXPECT_EQ(gCommandInfo.count, 121u);
}

// Global definitions are applied when the data set loads, a definition scoped to script 1 only
// when that script loads, and reloading a loaded script keeps changed values.
TEST_F(DataSetTest, DefinitionsApplyByScope)
{
    GameBuilder g = SmallGame();
    g.Define(1000, 1, {3}, 1).intInit = 7;
    g.Define(1001, 2, {}, 3).floatInit = 2.5;
    // The dimensions {2, 2} give four elements, and the loop below checks that each one holds the
    // joined text.
    AsmVarDef &text = g.Define(1002, 3, {2, 2}, 1);
    // The initialiser is an expression: two text constants joined by '+', evaluated at load to
    // give "abcd".
    text.textInit = ExprBuilder().Text("ab").Text("cd").Op('+').Bytes();
    AsmVarDef &local = g.Define(1003, 1, {}, 2);
    local.script = 1;
    local.intInit = 9;
    g.AddScript("sub.kts").Command(104);

    ASSERT_EQ(Load(g), 0);
    // Element 2 is the last of the three that {3} gives, so the int initialiser reaches beyond the
    // first element.
    EXPECT_EQ(GetIntVarElement(1000, 2), 7);
    EXPECT_EQ(GetDoubleVarElement(1001, 0), 2.5);
    for (int e = 0; e < 4; e++)
        EXPECT_STREQ(GetStringVarElement(1002, e), "abcd");
    EXPECT_EQ(gVariables[1003]->type, 0);  // script 1 not loaded yet
    ASSERT_EQ(LoadScriptFile(1), 1);
    EXPECT_EQ(GetIntVarElement(1003, 0), 9);
    SetNumberVarElement(1003, 0, 5);
    // Both calls return 1, and the 5 set between them survives, so loading an already loaded
    // script does not apply its initialisers again.
    EXPECT_EQ(LoadScriptFile(1), 1);  // a second load changes nothing
    EXPECT_EQ(GetIntVarElement(1003, 0), 5);
}

// Labels named by constants become label indexes when the script loads, while a goto whose target
// is read from a variable keeps its unresolved form.
TEST_F(DataSetTest, ConstantLabelsAreResolvedAtLoad)
{
    GameBuilder g = SmallGame();
    g.Define(1000, 3, {}, 1).textInit = ExprBuilder().Text("SYSTEM_START").Bytes();
    ScriptBuilder &s = g.Scripts()[0];
    s.Label("TARGET");
    s.Goto("TARGET");
    s.Call("TARGET");
    s.GotoExpr(ExprBuilder().Var(1000), ASM_TEXT);
    ASSERT_EQ(Load(g), 0);
    ScriptRecord *r = gScripts[0];
    // The second argument is the byte length of the name, 6 for "TARGET" and 7 for "NOWHERE".
    int32_t target = FindLabelByName("TARGET", 6);
    ASSERT_GE(target, 0);
    // A resolved Goto stores kResolvedLabelMark plus the label index in its argument's length
    // field, so a length at or above the mark means the target is already known.
    EXPECT_EQ(r->argRecords[1][0].length, kResolvedLabelMark + (uint32_t)target);
    // For a Call, the resolved index is read from bytes 2 and 3 of its first argument record, low
    // byte first.
    const uint8_t *call = (const uint8_t *)&r->argRecords[2][0];
    EXPECT_EQ(call[2] | (call[3] << 8), target > 0 ? target : 0);
    EXPECT_LT(r->argRecords[3][0].length, kResolvedLabelMark);  // reads a variable: left for run time
    EXPECT_EQ(FindLabelByName("NOWHERE", 7), -1);
}

TEST_F(DataSetTest, ScriptSectionsAreDescrambledPerSection)
{
    GameBuilder g = SmallGame();
    ScriptBuilder &s = g.Scripts()[0];
    // This sets the source line recorded for the next command, and the line table below reports it
    // as 40.
    s.line = 40;
    // A data section of 5 bytes: "B" with a 2-byte operand would not fit; use "W".
    s.Command(104, {s.Arg(0, ExprBuilder().Raw('B', {5, 0}))});
    ASSERT_EQ(Load(g), 0);
    ScriptRecord *r = gScripts[0];
    ASSERT_EQ(r->instructionCount, 2);
    EXPECT_EQ(r->dataSize, 9u);  // 4 + 5 bytes of bytecode: the line section starts again at key byte 0
    // Entry 0 belongs to the instruction that SmallGame already supplies, and entry 1 belongs to
    // the command added here.
    EXPECT_EQ(r->lineTable[0], 1u);
    EXPECT_EQ(r->lineTable[1], 40u);
    EXPECT_EQ(r->argCounts[1], 1);
    EXPECT_EQ(r->argRecords[1][0].exprType, ASM_INT);
    // The argument offset indexes the descrambled data directly, and at that offset it finds the
    // raw 'B' opcode byte.
    EXPECT_EQ(r->data[r->argRecords[1][0].offset], 'B');
    // Instruction 1 gets its handler from gCommandTable by opcode, while instruction 0 gets
    // PauseThenDispatch.
    EXPECT_EQ(r->handlerArrays->entries[1][0], gCommandTable[104]);
    EXPECT_EQ(r->handlerArrays->entries[0][0], PauseThenDispatch);
}

// Describes one fatal load error: a change made to a freshly built, valid file set, the error code
// it must cause and, optionally, a piece of the message.
struct LoadErrorCase {
    const char *name;
    // The builder is passed in as well as the file map, so a case can change the builder and
    // rebuild only the one file it damages.
    void (*mutate)(GameBuilder &g, std::map<std::string, std::vector<uint8_t>> &files);
    int code;
    const char *text;  // a part of the reported text, or null
};
// ctest lists a parameterised test with its printed parameter after its
// name, which already holds the label: the error code the case expects,
// not a dump of the bytes.
void PrintTo(const LoadErrorCase &c, std::ostream *os) { *os << c.code; }

static const LoadErrorCase kLoadErrors[] = {
    {"version 554",
     [](GameBuilder &g, auto &f) {
         g.version = 554;
         // Only the variable table file is rebuilt, so it alone carries version 554.
         f["ktbin\\ktt.kbn"] = g.VariableTableFile();
     },
     105000, nullptr},
    {"script number not below the count",
     [](GameBuilder &g, auto &f) {
         g.scriptListOverride = true;
         // The list names script 1 while the game has one script, so the number is not below the
         // script count.
         g.scriptListNumbers = {1};
         f["ktbin\\ktt_list.kbn"] = g.ScriptListFile();
     },
     901030, nullptr},
    {"missing kte", [](GameBuilder &, auto &f) { f.erase("ktbin\\kte.kbn"); }, 104060, "ktbin\\kte.kbn"},
    {"missing ktl", [](GameBuilder &, auto &f) { f.erase("ktbin\\ktl.kbn"); }, 104060, "ktbin\\ktl.kbn"},
    {"missing script", [](GameBuilder &, auto &f) { f.erase("ktbin\\ktt00000.kbn"); }, 104060,
     "ktbin\\ktt00000.kbn"},
    {"no SYSTEM_START",
     [](GameBuilder &, auto &f) {
         // A separate builder makes a label file whose only label is ELSEWHERE, and that file
         // replaces the valid one.
         GameBuilder h;
         h.AddScript("a.kts").Label("ELSEWHERE");
         h.Scripts()[0].Command(104);
         f["ktbin\\ktl.kbn"] = h.LabelFile();
     },
     108180, "SYSTEM_START"},
    {"definition beyond the table, unselected",
     [](GameBuilder &g, auto &f) {
         g.Define(1200, 1, {}, 2).script = 5;
         // Only the definitions file is rebuilt, so the variable table keeps its SmallGame size.
         f["ktbin\\ktv.kbn"] = g.DefinitionsFile();
     },
     900070, nullptr},
    {"opcode above 120",
     [](GameBuilder &g, auto &f) {
         g.Scripts()[0].MutableInstructions()[0].opcode = 200;
         f["ktbin\\ktt00000.kbn"] = g.ScriptFile(g.Scripts()[0]);
     },
     104010, "ktbin\\ktt00000.kbn"},
    {"argument count above 99",
     [](GameBuilder &g, auto &f) {
         ScriptBuilder &s = g.Scripts()[0];
         // This makes 100 copies of one argument, one more than the 99 in the case name.
         std::vector<AsmArg> args(100, s.Arg(0, ExprBuilder().Int(1)));
         s.Command(104, args);
         f["ktbin\\ktt00000.kbn"] = g.ScriptFile(s);
     },
     104010, "ktbin\\ktt00000.kbn"},
    {"jump without its label record",
     [](GameBuilder &g, auto &f) {
         // Command 42 is added with no arguments and no label.
         g.Scripts()[0].Command(42);
         f["ktbin\\ktt00000.kbn"] = g.ScriptFile(g.Scripts()[0]);
     },
     104010, "ktbin\\ktt00000.kbn"},
    {"variable count above 65536",
     [](GameBuilder &g, auto &f) {
         g.highestVariable = 70000;
         f["ktbin\\ktt.kbn"] = g.VariableTableFile();
     },
     104010, "ktbin\\ktt.kbn"},
    {"nine dimensions",
     [](GameBuilder &g, auto &f) {
         // Each of the nine dimensions has size 1, so the element count stays at 1 and only the
         // number of dimensions is out of range.
         g.Define(1000, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1);
         f["ktbin\\ktv.kbn"] = g.DefinitionsFile();
     },
     104010, "ktbin\\ktv.kbn"},
};

class LoadErrorTest : public ScriptTest, public ::testing::WithParamInterface<LoadErrorCase> {};

// For every case, LoadScriptDataSet must return 1, leave exactly one error that is fatal, and
// raise the quit request.
TEST_P(LoadErrorTest, ReportsOneFatalError)
{
    GameBuilder g = SmallGame();
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    // A complete file set is built first, so each mutation damages files that would otherwise
    // load.
    ASSERT_EQ(g.BuildFiles(&files, &error), 0);
    GetParam().mutate(g, files);
    ServeFiles(files);
    EXPECT_EQ(LoadScriptDataSet(), 1);
    ASSERT_EQ(gScriptErrors.size(), 1u) << ::testing::PrintToString(Codes());
    EXPECT_EQ(gScriptErrors[0].code, GetParam().code);
    EXPECT_EQ(gScriptErrors[0].fatal, 1);
    if (GetParam().text) {
        EXPECT_NE(gScriptErrors[0].text.find(GetParam().text), std::string::npos) << gScriptErrors[0].text;
    }
    EXPECT_NE(gQuitRequested.load(), 0);
}

// Test names may hold only letters, digits and '_', so every other character becomes '_'; for
// example, "version 554" becomes "version_554".
INSTANTIATE_TEST_SUITE_P(Files, LoadErrorTest, ::testing::ValuesIn(kLoadErrors), [](const auto &info) {
    std::string n = info.param.name;
    for (char &c : n)
        if (!isalnum((unsigned char)c))
            c = '_';
    return n;
});

// Every file cut at every length: one fatal report, never a crash.
TEST_F(DataSetTest, CutFilesGiveOneFatalReport)
{
    GameBuilder g = SmallGame();
    g.Define(1000, 3, {2}, 1).textInit = ExprBuilder().Text("x").Bytes();
    g.Define(1001, 2, {2}, 1).floatInit = 1.5;
    g.errorTexts.push_back({901030, "script %d"});
    ScriptBuilder &s = g.Scripts()[0];
    s.Label("L1");
    s.Goto("L1");
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    ASSERT_EQ(g.BuildFiles(&files, &error), 0);
    // ktcfg is taken out before the loop, so it is neither cut nor handed to the loader.
    files.erase("ktbin\\ktcfg.kbn");
    for (const auto &f : files) {
        // Every length of the small files, about 200 more of the larger ones.
        size_t step = f.second.size() / 200 + 1;
        // Every length from 0 to 63 is tried, then every step bytes; for a 10000-byte file the
        // step is 51, giving 64, 115, 166 and so on. A cut never equals the full size.
        for (size_t cut = 0; cut < f.second.size(); cut += (cut < 64 ? 1 : step)) {
            // Each pass copies the whole map, so exactly one file is damaged per load.
            auto damaged = files;
            damaged[f.first].resize(cut);
            ServeFiles(damaged);
            // Errors, the quit flag and the system task are reset before each load, so an earlier
            // failure cannot count toward this one's single report.
            gScriptErrors.clear();
            gQuitRequested = 0;
            ResetSystemTask();
            int r = LoadScriptDataSet();
            ASSERT_NE(r, 0) << f.first << " cut at " << cut;
            ASSERT_EQ(gScriptErrors.size(), 1u)
                << f.first << " cut at " << cut << ": " << ::testing::PrintToString(Codes());
            ASSERT_EQ(gScriptErrors[0].fatal, 1);
            // This frees whatever the failed load allocated before the next attempt.
            FreeScriptDataSet();
        }
    }
}

TEST_F(DataSetTest, MoreThan256ErrorTextsKeepTheFirst256)
{
    GameBuilder g = SmallGame();
    g.errorTexts.clear();
    for (uint32_t i = 0; i < 300; i++)
        g.errorTexts.push_back({500000 + i, "t" + std::to_string(i)});
    ASSERT_EQ(Load(g), 0);
    EXPECT_EQ(gErrorTextCount, 256);
    // Entry 255 is the 256th text added, so its code is 500000 + 255.
    EXPECT_EQ(gErrorTextTable[255].code, 500255u);
    EXPECT_STREQ(gErrorTextTable[255].text, "t255");
}

// The whole set from a real pack in the game folder.
TEST_F(DataSetTest, LoadsFromAPack)
{
    char tmpl[] = "/tmp/kotave-script-XXXXXX";
    // mkdtemp replaces the XXXXXX and creates the directory, returning null on failure.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s/companions", KOTAVE_BUILD_DIR);
    ASSERT_EQ(LoadZlibDll(), 0);
    GameBuilder g = SmallGame();
    std::string error;
    ASSERT_EQ(g.WritePack(dir + "/data.kpf", &error), 0) << error;
    std::snprintf(gPackFolder, sizeof gPackFolder, "%s", dir.c_str());
    // The pack folder is set before the index is built, and LoadScriptDataSet then finds its files
    // through that index.
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(LoadScriptDataSet(), 0) << ::testing::PrintToString(Codes());
    EXPECT_EQ(SystemTask()->pc, 0u);
    // The system task shares its handler arrays with script 0's record.
    EXPECT_EQ(SystemTask()->handlerArrays, gScripts[0]->handlerArrays);
    // The pack index, companion libraries and both folder globals are cleared, so later tests do
    // not read this pack.
    FreePackIndex();
    FreeCompanionLibraries();
    gPackFolder[0] = 0;
    gCompanionFolder[0] = 0;
    std::error_code ec;
    // This uses the error_code overload, so a failed removal does not throw.
    std::filesystem::remove_all(dir, ec);
}

// The same set as loose files in the game folder.
TEST_F(DataSetTest, LoadsFromLooseFiles)
{
    char tmpl[] = "/tmp/kotave-script-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    GameBuilder g = SmallGame();
    std::string error;
    ASSERT_EQ(g.WriteFolder(dir, &error), 0) << error;
    // LoadScriptDataSet runs with the written folder as the working directory, and the old
    // directory is restored afterwards.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(LoadScriptDataSet(), 0) << ::testing::PrintToString(Codes());
    EXPECT_EQ(chdir(cwd), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_F(DataSetTest, ErrorLocationIsTheRunningScriptLine)
{
    GameBuilder g = SmallGame();
    g.Scripts()[0].line = 30;
    g.Scripts()[0].Command(104);
    ASSERT_EQ(Load(g), 0);
    // A successful load installs the hook that gives the script file and line for an error.
    ASSERT_NE(gErrorLocationHook, nullptr);
    const char *file = nullptr;
    int line = 0;
    gCurrentTask = nullptr;
    // With no current task, the hook returns 0.
    EXPECT_EQ(gErrorLocationHook(&file, &line), 0);
    gCurrentTask = SystemTask();
    gCurrentPc = 1;
    ASSERT_EQ(gErrorLocationHook(&file, &line), 1);
    EXPECT_STREQ(file, "main.kts");
    EXPECT_EQ(line, 30);
}

// Every byte of every file set to 0xFF in turn: the load either succeeds or
// stops at one fatal report, and every expression of a loaded script can be
// evaluated without a crash.
TEST_F(DataSetTest, DamagedBytesNeverCrash)
{
    GameBuilder g = SmallGame();
    g.Define(1000, 1, {4}, 1);
    g.Define(1001, 3, {2}, 1).textInit = ExprBuilder().Text("ab").Text("c").Op('+').Bytes();
    ScriptBuilder &s = g.Scripts()[0];
    // The two assignments give the loaded script element targets, arithmetic, and a number-to-text
    // join to evaluate after damage.
    s.Assign(ExprBuilder().Open(1000).Int(2).Close(), 1, ExprBuilder().Var(1000).Int(3).Op('*'));
    s.Assign(ExprBuilder().Open(1001).Int(1).Close(), 0, ExprBuilder().Text("x").Int(5).Op('s').Op('+'),
             ASM_TEXT);
    s.Goto("SYSTEM_START");
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    ASSERT_EQ(g.BuildFiles(&files, &error), 0);
    files.erase("ktbin\\ktcfg.kbn");
    for (const auto &f : files) {
        size_t step = f.second.size() / 200 + 1;
        for (size_t at = 0; at < f.second.size(); at += (at < 64 ? 1 : step)) {
            auto damaged = files;
            // Each chosen byte is set to 0xFF in turn, in a fresh copy of the file set.
            damaged[f.first][at] = 0xFF;
            ServeFiles(damaged);
            gScriptErrors.clear();
            gQuitRequested = 0;
            ResetSystemTask();
            int r = LoadScriptDataSet();
            // A load may pass with no report or fail with one, but never with more.
            ASSERT_LE(gScriptErrors.size(), 1u) << f.first << " at " << at;
            if (r == 0) {
                ScriptRecord *sr = gScripts[SystemTask()->scriptNumber];
                for (int k = 0; k < sr->instructionCount; k++) {
                    for (int a = 0; a < sr->argCounts[k]; a++) {
                        int64_t v;
                        // Every argument of every instruction in the system task's script is
                        // evaluated against the buffer and its size; the result is ignored, and
                        // the test only requires that nothing crashes.
                        EvalArgInt(&sr->argRecords[k][a], sr->data, sr->dataSize, &v);
                    }
                }
            }
            FreeScriptDataSet();
        }
    }
}

}  // namespace data_set_test
