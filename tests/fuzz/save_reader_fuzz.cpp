// Fuzz target for the save reader: the input is one save image. It is put in
// the save folder and in memory save 0, every kind of record is loaded from
// both through the load command (variables of each shape, a group, a layer,
// the memory-save bundle), and a record is written into the file (an append
// or a rewrite, which walks every old record). Nothing may read outside the
// image or a buffer, whatever the bytes.
//
// Seeds: images of every kind of record written by ktsave, and each of
// ktsave's damages of one of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/engine_options.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "graphics/layer_object.h"
#include "graphics/layer_save_record.h"
#include "resources/compression.h"
#include "resources/descramble.h"
#include "resources/file_sources.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/object_records.h"
#include "script/machine/runner.h"
#include "script/save/save_commands.h"
#include "script/save/save_stream.h"
#include "script/script_files.h"
#include "tests/fuzz/fuzz_entry.h"
#include "tools/ktasm/asm_text.h"
#include "tools/ktsave/save_image.h"

namespace {

std::string gFolder;

// The game the script is assembled against. Globals 1000 to 1006 take one value, one dimension or
// two (m is 10 by 5, so 50 ints), and g is declared after "category 2". The seed records in
// MakeSeeds use these same numbers and shapes.
const char kGame[] = R"(
global a 1000 int
global arr 1001 int 10
global d 1002 double
global t 1003 text
global tt 1004 text 3
global m 1005 int 10 5
category 2
global g 1006 int 4
)";

// RunOne runs every instruction but the last (the wait). Each load reads one slot number, from
// file "f" or from memory save 0, and the slots match the records MakeSeeds builds. The closing
// save_write adds a record to the same file after all the loads.
const char kScript[] = R"(label SYSTEM_START
save_load slot=1, variable=a, file="f"
save_load slot=2, variable=@arr, file="f"
save_load slot=3, variable=t, file="f"
save_load slot=4, variable=@tt, file="f"
save_load slot=5, file="f"
save_load slot=6, layer="pic", file="f"
save_load slot=7, variable=d, file="f"
save_load slot=8, variable=@m, file="f"
save_load slot=1, variable=a, memory=0
save_load slot=4, variable=@tt, memory=0
save_load slot=5, memory=0
save_load slot=6, layer="pic", memory=0
save_load slot=1024, file="f"
save_write slot=3, variable=a, file="f"
wait frames=1
)";

// Backing store for the engine's compiled-file list. It lives for the whole run because
// gCompilerFiles points into these four vectors.
std::vector<std::string> sNames;
std::vector<std::vector<uint8_t>> sData;
std::vector<MemoryListEntry> sEntries;
std::vector<MemoryListEntry *> sPointers;

void Setup()
{
    // Setup does its work once: a non-empty gFolder means the engine is already built.
    if (!gFolder.empty())
        return;
    FuzzResetReports();
    gFolder = FuzzScratchFolder();
    // The engine's save folder takes backslashes and a trailing separator.
    std::string engineFolder = gFolder + "/";
    for (char &c : engineFolder)
        c = c == '/' ? '\\' : c;
    std::snprintf(gSaveFolder, sizeof gSaveFolder, "%s", engineFolder.c_str());
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s/companions", KOTAVE_BUILD_DIR);
    if (LoadZlibDll() != 0 || LoadSnappyDll() != 0)
        std::abort();

    GameBuilder g;
    std::string error;
    std::map<std::string, std::vector<uint8_t>> files;
    // Assembly or build errors are printed before aborting, because no round can run without the
    // compiled script.
    if (AssembleSources(kGame, {{"main.kts", kScript}}, &g, &error) != 0 ||
        g.BuildFiles(&files, &error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    for (auto &f : files) {
        sNames.push_back(f.first);
        sData.push_back(f.second);
    }
    // Sized once before any address is taken, so no later growth can move the entries sPointers
    // refers to.
    sEntries.resize(sNames.size());
    for (size_t i = 0; i < sNames.size(); i++) {
        sEntries[i] = MemoryListEntry{};
        sEntries[i].name = sNames[i].data();
        sEntries[i].length = (uint32_t)sData[i].size();
        sEntries[i].data = sData[i].data();
        sPointers.push_back(&sEntries[i]);
    }
    gCompilerFiles.count = (int32_t)sPointers.size();
    gCompilerFiles.entries = sPointers.data();
    InitDescrambleTables();
    // The SYSTEM task RunOne looks up by path each round.
    gTaskRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    TaskObject *t = CreateTaskObject(CreateObjectByPath(gTaskRoot, "SYSTEM", 0, 100));
    t->isSystemTask = 1;
    RegisterScriptCommands();
    // The save commands' handlers are registered under 54 and 86 after the general command table.
    RegisterCommandHandler(54, CmdSaveLoad);
    RegisterCommandHandler(86, CmdSaveWrite);
    if (LoadScriptDataSet() != 0)
        std::abort();
    // A layer tree with "W0/pic" to load layers into.
    gLayerRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    // The layer tree's root needs a zeroed LayerObject payload; RunOne adds "W0/pic" under it.
    gLayerRoot->payload = std::calloc(1, sizeof(LayerObject));
    gLayerContext = (char *)std::calloc(kContextPathSize, 1);
    std::strcpy(gLayerContext, "W0");
    CreateBlankCg("W0", 8, 8, 1);
    InstallLayerRecordHooks();
}

void RunOne(const uint8_t *data, size_t size)
{
    // Each round overwrites f.sd with the input. An empty input leaves an empty file.
    std::string path = gFolder + "/f.sd";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    // Memory save 0 is filled only when space can be reserved. Otherwise it stays as ResetSaveData
    // left it.
    ResetSaveData();
    SaveStream *m = &gMemorySaves[0];
    if (size && ReserveSaveStream(m, size) == 0) {
        std::memcpy(m->buffer, data, size);
        m->length = (uint32_t)size;
    }
    // The target layer is made again if an earlier round left no "W0/pic".
    ObjectNode *pic = FindObjectByPath(gLayerRoot, "W0/pic", LookupAny);
    if (!pic) {
        pic = CreateObjectByPath(gLayerRoot, "W0/pic", 0, 1);
        AttachNewLayerObject(pic);
    }
    TaskObject *t = (TaskObject *)FindObjectByPath(gTaskRoot, "SYSTEM", LookupObject)->payload;
    ScriptRecord *s = gScripts[t->scriptNumber];
    gCurrentTask = t;
    // Each handler is called directly rather than through the runner. gQuitRequested is cleared
    // before each call so that every command runs whatever an earlier one set.
    for (uint32_t pc = 0; pc + 1 < (uint32_t)s->instructionCount; pc++) {
        gCurrentPc = pc;
        gQuitRequested = 0;
        s->handlerArrays->entries[1][pc]();
    }
    // Cleared so the next round starts without a pending quit.
    gQuitRequested = 0;
}

void MakeSeeds(FuzzSeeds *seeds)
{
    // Pixel data for a 3 by 2 picture at 4 bytes each: 24 bytes, byte i = i*11, so the last is
    // 253.
    std::vector<uint8_t> pixels(4 * 3 * 2);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(i * 11);
    std::vector<int64_t> fifty(50, 3), ten(10, 7);
    std::vector<SaveImageRecord> records = {
        VariableRecord(1, 1000, SavedInts({}, {42})),
        VariableRecord(2, 1001, SavedInts({10}, ten)),
        VariableRecord(3, 1003, SavedTexts({}, {"text"})),
        VariableRecord(4, 1004, SavedTexts({3}, {"a", "bb", "ccc"})),
        GroupRecord(5, {VariableRecord(0, 1006, SavedInts({4}, {1, 2, 3, 4}))}),
        LayerRecord(6, LayerSnapshot(3, 2, pixels)),
        VariableRecord(7, 1002, SavedDoubles({}, {2.5})),
        VariableRecord(8, 1005, SavedInts({10, 5}, fifty)),
    };
    std::vector<uint8_t> plain = BuildSaveImage(records);
    seeds->push_back(plain);
    // The second seed adds a memory-save bundle holding the plain image, an empty part and the
    // plain image again.
    records.push_back(BundleRecord({plain, {}, plain}));
    seeds->push_back(BuildSaveImage(records));
    for (const std::string &kind : DamageKinds()) {
        // Each damage kind starts from a fresh copy of the plain image. It becomes a seed only
        // when DamageSaveImage returns 0.
        std::vector<uint8_t> damaged = plain;
        if (DamageSaveImage(&damaged, kind) == 0)
            seeds->push_back(damaged);
    }
}

}  // namespace

const FuzzEntry gFuzzEntry = {600, MakeSeeds};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Setup runs on the first call only; the reports are reset every call.
    Setup();
    FuzzResetReports();
    RunOne(data, size);
    return 0;
}
