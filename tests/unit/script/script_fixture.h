// A data set built by the assembler, served through the compiler's
// in-memory file list, the error reporter recorded instead of shown, and
// the script machine's state reset between tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "resources/descramble.h"
#include "resources/file_sources.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/machine/expr_machine.h"
#include "script/object_records.h"
#include "script/script_files.h"
#include "script/machine/variables.h"
#include "script/machine/arg_decoder.h"
#include "tests/support/object_tree_support.h"
#include "tools/ktasm/asm_text.h"
#include "tools/ktasm/kbn_builder.h"

struct ScriptRecordedError {
    int code;
    int fatal;
    std::string text;
};

inline std::vector<ScriptRecordedError> gScriptErrors;

inline void ScriptRecordError(int code, int fatal, const char *text)
{
    gScriptErrors.push_back({code, fatal, text ? text : ""});
}
inline void ScriptNoDialog(const char *, const char *, int) {}
inline void ScriptNoBox(const char *, const char *) {}

// Serves a set of files as the script compiler's in-memory files.
class CompilerFiles {
public:
    void Set(const std::map<std::string, std::vector<uint8_t>> &files)
    {
        Clear();
        for (const auto &f : files) {
            names_.push_back(f.first);
            data_.push_back(f.second);
        }
        for (size_t i = 0; i < names_.size(); i++) {
            MemoryListEntry e;
            e.name = names_[i].data();
            e.length = (uint32_t)data_[i].size();
            e.data = data_[i].data();
            entries_.push_back(e);
        }
        for (auto &e : entries_)
            pointers_.push_back(&e);
        gCompilerFiles.count = (int32_t)pointers_.size();
        gCompilerFiles.entries = pointers_.data();
    }
    void Clear()
    {
        gCompilerFiles = CompilerFileList{};
        names_.clear();
        data_.clear();
        entries_.clear();
        pointers_.clear();
    }

private:
    std::vector<std::string> names_;
    std::vector<std::vector<uint8_t>> data_;
    std::vector<MemoryListEntry> entries_;
    std::vector<MemoryListEntry *> pointers_;
};

// Runs the instructions of task t's script from its pc to the end, one after
// the other (straight-line code), stopping at the first handler that does not
// return 0. The number of instructions run.
inline int RunTaskStraight(TaskObject *t)
{
    gCurrentTask = t;
    ScriptRecord *sc = gScripts[t->scriptNumber];
    int n = 0;
    while (t->pc < (uint32_t)sc->instructionCount) {
        gCurrentPc = t->pc++;
        n++;
        if (sc->handlerArrays->entries[1][gCurrentPc]() != 0)
            break;
    }
    return n;
}

// Assembles LINES after "label SYSTEM_START" as the script "main.kts" of a
// game whose game.txt is GAME_TEXT, serves its files through FILES, rewinds
// "SYSTEM", registers the commands under test, loads the data set and runs
// SYSTEM's instructions one at a time until one ends the pass or the script
// ends; the number of instructions run, or -1 (a test failure is added).
inline int RunAssembledLines(const std::string &gameText, const std::string &lines, CompilerFiles *files,
                             void (*registerCommands)())
{
    FreeScriptDataSet();
    GameBuilder g;
    std::string error;
    if (AssembleSources(gameText, {{"main.kts", "label SYSTEM_START\n" + lines}}, &g, &error) != 0) {
        ADD_FAILURE() << error;
        return -1;
    }
    std::map<std::string, std::vector<uint8_t>> built;
    if (g.BuildFiles(&built, &error) != 0) {
        ADD_FAILURE() << error;
        return -1;
    }
    files->Set(built);
    TaskObject *t = (TaskObject *)FindObjectByPath(gTaskRoot, "SYSTEM", LookupObject)->payload;
    t->pc = 0;
    t->scriptNumber = 0;
    t->blockDepth = t->loopDepth = 0;
    t->handlerArrays = t->extraWords = t->argCounts = t->argRecords = t->data = t->lineTable = nullptr;
    registerCommands();
    if (LoadScriptDataSet() != 0) {
        ADD_FAILURE() << "data set";
        return -1;
    }
    return RunTaskStraight(t);
}

// What a command's tests need around their scripts: a game with a few
// variables (r int 1000, s text 1001, d double 1002), a task tree of their
// own with "SYSTEM", an emptied argument decoder, and the script lines
// assembled and run straight through. Begin in SetUp, End in TearDown.
inline const char kCommandTestGame[] = R"(title "t"
size 128 48
global r 1000 int
global s 1001 text
global d 1002 double
)";

class CommandScripts {
public:
    void Begin()
    {
        InitDescrambleTables();
        ResetArgDecoder();
        savedTaskRoot_ = gTaskRoot;
        gTaskRoot = NewTestTaskTree();
        ASSERT_NE(gTaskRoot, nullptr);
    }
    void End()
    {
        FreeScriptDataSet();
        files_.Clear();
        gCurrentTask = nullptr;
        gCurrentPc = 0;
        FreeTaskTree(gTaskRoot);
        gTaskRoot = savedTaskRoot_;
        ResetArgDecoder();
        FreeArgDecoder();
    }
    // The number of instructions run, or -1 (see RunAssembledLines).
    int Run(const std::string &lines, void (*registerCommands)())
    {
        return RunAssembledLines(kCommandTestGame, lines, &files_, registerCommands);
    }

private:
    CompilerFiles files_;
    ObjectNode *savedTaskRoot_ = nullptr;
};

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = gErrorDialogBackend;
        gErrorDialogBackend.runDialog = ScriptNoDialog;
        gErrorDialogBackend.messageBox = ScriptNoBox;
        gErrorDialogBackend.recordError = ScriptRecordError;
        gErrorDialogBackend.forceCursorVisible = nullptr;
        gScriptErrors.clear();
        gQuitRequested = 0;
        InitDescrambleTables();
        // A task tree of its own: the root and "SYSTEM".
        savedTaskRoot_ = gTaskRoot;
        gTaskRoot = NewTestTaskTree();
        ASSERT_NE(gTaskRoot, nullptr);
    }

    void TearDown() override
    {
        FreeScriptDataSet();
        files_.Clear();
        gCurrentTask = nullptr;
        gCurrentPc = 0;
        gQuitRequested = 0;
        gErrorDialogBackend = saved_;
        FreeTaskTree(gTaskRoot);
        gTaskRoot = savedTaskRoot_;
    }

    static TaskObject *SystemTask()
    {
        ObjectNode *n = FindObjectByPath(gTaskRoot, "SYSTEM", LookupObject);
        return n ? (TaskObject *)n->payload : nullptr;
    }

    static void ResetSystemTask()
    {
        TaskObject *t = SystemTask();
        if (!t)
            return;
        t->pc = 0;
        t->scriptNumber = 0;
        t->blockDepth = 0;
        t->loopDepth = 0;
        t->handlerArrays = t->extraWords = t->argCounts = t->argRecords = t->data = t->lineTable = nullptr;
    }

    // A small game: script 0 "main.kts" starting at SYSTEM_START.
    static GameBuilder SmallGame()
    {
        GameBuilder g;
        g.highestVariable = 1100;
        g.errorTexts.push_back({105000, "version"});
        g.errorTexts.push_back({108180, "label [%s] not found"});
        ScriptBuilder &s = g.AddScript("main.kts");
        s.Label("SYSTEM_START");
        s.Command(104, {s.Arg(0, ExprBuilder().Int(1))});
        return g;
    }

    // Serves the game's files; 0 or -1.
    int Serve(const GameBuilder &g)
    {
        std::map<std::string, std::vector<uint8_t>> files;
        std::string error;
        if (g.BuildFiles(&files, &error) != 0) {
            ADD_FAILURE() << error;
            return -1;
        }
        files_.Set(files);
        return 0;
    }

    void ServeFiles(const std::map<std::string, std::vector<uint8_t>> &files) { files_.Set(files); }

    int Load(const GameBuilder &g)
    {
        if (Serve(g) != 0)
            return -99;
        return LoadScriptDataSet();
    }

    // RunTaskStraight on the SYSTEM task.
    static int RunStraight() { return RunTaskStraight(SystemTask()); }

    static std::vector<int> Codes()
    {
        std::vector<int> c;
        for (const auto &e : gScriptErrors)
            c.push_back(e.code);
        return c;
    }

    CompilerFiles files_;
    ErrorDialogBackend saved_;
    ObjectNode *savedTaskRoot_ = nullptr;
};
