// The compiled data set: the input is a game's "ktbin" files, which are
// served as the script compiler's files (as in a debug run). The project
// settings and the data set are loaded, and when they load the task "SYSTEM"
// runs for a few frames. Records of the input: one byte naming the file
// (its value modulo the table below), three bytes of length (little-endian,
// cut to what remains), the bytes.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/frame_state.h"
#include "core/object_tree.h"
#include "platform/clock.h"
#include "resources/descramble.h"
#include "resources/file_sources.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/message_text.h"
#include "script/object_records.h"
#include "script/project_settings.h"
#include "script/machine/runner.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tests/support/object_tree_support.h"
#include "tools/ktasm/asm_text.h"

namespace {

// Looked up by each record's first byte modulo kNameCount. Several records may name the same file,
// and each becomes its own entry. MakeSeeds compares built file names with these strings, so a
// built file not named here never reaches a seed.
const char *const kNames[] = {
    "ktbin\\ktcfg.kbn",    "ktbin\\ktc.kbn",      "ktbin\\ktt.kbn",      "ktbin\\ktt_list.kbn",
    "ktbin\\ktv.kbn",      "ktbin\\kte.kbn",      "ktbin\\ktl.kbn",      "ktbin\\ktt00000.kbn",
    "ktbin\\ktt00001.kbn", "ktbin\\ktt00002.kbn", "ktbin\\ktt00003.kbn",
};
// Eleven names, so a record byte of 13 picks 13 % 11 = 2, "ktbin\\ktt.kbn".
constexpr int kNameCount = (int)(sizeof kNames / sizeof kNames[0]);
// The most task-tree turns per input; fewer run once a quit is requested.
constexpr int kFrames = 4;
// Written to gDispatchBudget at the start of every input, then set back to zero at its end.
constexpr uint64_t kInstructionsPerTurn = 20000;

void Setup()
{
    // The descramble tables and the virtual clock last for the whole process, so they are set up
    // once and not per input.
    static bool done = false;
    if (done)
        return;
    done = true;
    InitDescrambleTables();
    PlatClockSetVirtual(1);
}

// The input's files as the compiler's list (the entries point into data).
struct ServedFiles {
    std::vector<MemoryListEntry> entries;
    std::vector<MemoryListEntry *> pointers;
    std::vector<std::string> names;
};

void Serve(const uint8_t *data, size_t size, ServedFiles *out)
{
    size_t at = 0;
    // Stops at 32 entries, or when fewer than the four header bytes remain; such a short tail is
    // ignored.
    while (at + 4 <= size && out->entries.size() < 32) {
        int which = data[at] % kNameCount;
        // A little-endian 24-bit length: bytes 0x10 0x02 0x00 give 0x000210 = 528.
        size_t length = (size_t)data[at + 1] | (size_t)data[at + 2] << 8 | (size_t)data[at + 3] << 16;
        at += 4;
        // With 528 claimed but only 100 bytes left, the entry is served as 100 bytes and `at`
        // lands exactly on `size`.
        if (length > size - at)
            length = size - at;
        MemoryListEntry e;
        e.name = (char *)kNames[which];
        e.length = (uint32_t)length;
        // The entry points into the input rather than a copy, so `data` must outlive the run.
        e.data = (uint8_t *)data + at;
        out->entries.push_back(e);
        at += length;
    }
    // Pointers are taken only once `entries` is complete, because a later push_back could
    // reallocate it and move earlier entries.
    for (MemoryListEntry &e : out->entries)
        out->pointers.push_back(&e);
    // The global list now points into `out` and the input, so both must stay alive until
    // gCompilerFiles is cleared at the end of the run.
    gCompilerFiles.count = (int32_t)out->pointers.size();
    gCompilerFiles.entries = out->pointers.data();
}

void MakeTaskTree()
{
    // A zeroed root for each input, released by FreeTaskTree after the frames.
    gTaskRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    ObjectNode *sys = CreateObjectByPath(gTaskRoot, "SYSTEM", 0, 100);
    if (!sys)
        std::abort();
    TaskObject *t = CreateTaskObject(sys);
    if (!t)
        std::abort();
    // Marks the SYSTEM node's task as the system task before any frame runs.
    t->isSystemTask = 1;
}

// A few small games in the assembler's text form.
const char *const kGames[][2] = {
    {"title \"seed\"\nsize 640 480\nshow 1\nglobal a 1000 int\nglobal t 1001 text 4\n"
     "error 108180 \"label [%s] not found\"\n",
     "label SYSTEM_START\na += 3\nloop 4\na *= 2\nif a > 20\nbreak\nendif\nendloop\n"
     "t[1] = \"x\" + str(a)\ncall SUB 5\nwait frames=1\ngoto SYSTEM_START\n"
     "label SUB\nreturn\n"},
    {"title \"two\"\nsize 320 240\nshow 0\nglobal d 1000 double\nglobal n 1001 int 3 3\n",
     "label SYSTEM_START\nd += 1.5\nn[1, 2] = 7\nif n[1, 2] == 7 && d > 1\nn[0, 0] = -1\nelseif 1\n"
     "n[0, 1] = 2\nelse\nn[2, 2] = 3\nendif\ngoto (\"MISSING\")\n"},
    {"title \"three\"\nsize 800 600\nshow 1\nglobal s 1000 text\nglobal i 1001 int\n",
     "label SYSTEM_START\ns = \"abc\"\ni = num(\"12\") % 5\nloop 3\ni += 1\ncontinue\nendloop\n"
     "wait frames=2\nexit\n"},
};

// Assembles each game and builds its files, skipping a game whose assembly or build fails. Each
// file becomes one record, so a 300-byte file at index 0 is written as 00 2C 01 00 followed by its
// bytes.
void MakeSeeds(FuzzSeeds *seeds)
{
    for (const auto &game : kGames) {
        GameBuilder g;
        std::string error;
        if (AssembleSources(game[0], {{"main.kts", game[1]}}, &g, &error) != 0)
            continue;
        std::map<std::string, std::vector<uint8_t>> files;
        if (g.BuildFiles(&files, &error) != 0)
            continue;
        std::vector<uint8_t> input;
        for (const auto &f : files) {
            int which = -1;
            for (int i = 0; i < kNameCount; i++)
                if (f.first == kNames[i])
                    which = i;
            // Sizes of 2^24 or more cannot fit the three length bytes.
            if (which < 0 || f.second.size() >= (1u << 24))
                continue;
            size_t n = f.second.size();
            input.push_back((uint8_t)which);
            input.push_back((uint8_t)n);
            input.push_back((uint8_t)(n >> 8));
            input.push_back((uint8_t)(n >> 16));
            input.insert(input.end(), f.second.begin(), f.second.end());
        }
        seeds->push_back(input);
    }
}

}  // namespace

const FuzzEntry gFuzzEntry = {3000, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Setup();
    FuzzResetReports();
    ServedFiles files;
    Serve(data, size, &files);
    // Every input starts at the same virtual time, so task timing does not depend on earlier
    // inputs.
    PlatClockSetVirtualNow(1000);
    MakeTaskTree();
    RegisterScriptCommands();
    ResetArgDecoder();
    gDispatchBudget = kInstructionsPerTurn;
    gScriptCycle = 0;
    gTaskScanKey = 0;
    // The calls short-circuit in this order: settings load only after the message text state is
    // created, the data set only after the settings, and frames run only when all three return 0.
    if (CreateMessageTextState() == 0 && LoadProjectSettings() == 0 && LoadScriptDataSet() == 0) {
        for (int f = 0; f < kFrames && !gQuitRequested; f++) {
            gFrameCount++;
            gTaskRerun = 0;
            gScriptCycle++;
            RunScriptTaskTree();
        }
    }
    // Teardown runs whether or not loading succeeded, so the next input starts from an empty tree
    // and data set.
    FreeEndedTasks();
    FreeTaskTree(gTaskRoot);
    gTaskRoot = nullptr;
    // These point into the freed tree, so they are cleared.
    gCurrentTask = nullptr;
    gCurrentTaskNode = nullptr;
    gCurrentPc = 0;
    FreeMessageTextState();
    FreeScriptDataSet();
    // The list points into this call's `files` and `data`, which go out of scope on return.
    gCompilerFiles = CompilerFileList{};
    gDispatchBudget = 0;
    return 0;
}
