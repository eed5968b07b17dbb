// A game for the script benchmarks: its compiled files served as the
// script compiler's in-memory files, the error reporter counting instead of
// showing, the task "SYSTEM" and the script commands registered.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "resources/descramble.h"
#include "resources/file_sources.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/message_text.h"
#include "script/object_records.h"
#include "script/machine/runner.h"
#include "script/script_files.h"
#include "tools/ktasm/kbn_builder.h"

inline int gBenchErrors;

inline void BenchCountError(int, int, const char *) { gBenchErrors++; }
inline void BenchNoDialog(const char *, const char *, int) {}
inline void BenchNoBox(const char *, const char *) {}

// Builds and loads the game; 0, or the data set loader's result.
inline int LoadBenchGame(const GameBuilder &g)
{
    static std::vector<std::string> names;
    static std::vector<std::vector<uint8_t>> data;
    static std::vector<MemoryListEntry> entries;
    static std::vector<MemoryListEntry *> pointers;
    std::map<std::string, std::vector<uint8_t>> files;
    std::string error;
    if (g.BuildFiles(&files, &error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    for (auto &f : files) {
        names.push_back(f.first);
        data.push_back(f.second);
    }
    entries.resize(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        entries[i].name = names[i].data();
        entries[i].length = (uint32_t)data[i].size();
        entries[i].data = data[i].data();
        pointers.push_back(&entries[i]);
    }
    gCompilerFiles.count = (int32_t)pointers.size();
    gCompilerFiles.entries = pointers.data();

    gErrorDialogBackend.runDialog = BenchNoDialog;
    gErrorDialogBackend.messageBox = BenchNoBox;
    gErrorDialogBackend.recordError = BenchCountError;
    InitDescrambleTables();
    gTaskRoot = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    ObjectNode *sys = CreateObjectByPath(gTaskRoot, "SYSTEM", 0, 100);
    TaskObject *t = CreateTaskObject(sys);
    t->isSystemTask = 1;
    RegisterScriptCommands();
    CreateMessageTextState();
    return LoadScriptDataSet();
}

// The task "SYSTEM", pointed at a label.
inline TaskObject *PointSystemAt(const char *label)
{
    ObjectNode *n = FindObjectByPath(gTaskRoot, "SYSTEM", LookupObject);
    TaskObject *t = (TaskObject *)n->payload;
    int32_t l = FindLabelByName(label, (uint32_t)std::strlen(label));
    MoveTaskTo(t, gLabels[l]->scriptNumber, gLabels[l]->pc, 0, 0);
    t->waitFrames = 0;
    return t;
}
