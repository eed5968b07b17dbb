// The compiled data set: the command list "ktc.kbn", the variable table
// "ktt.kbn", the script list "ktt_list.kbn", the variable definitions
// "ktv.kbn" and the error texts "kte.kbn", loaded in a fixed order by
// LoadScriptDataSet, which then points the task "SYSTEM" at "SYSTEM_START".
#pragma once
#include <cstdint>

struct ScriptRecord;

// Command descriptions: per slot, the name and per argument the name, kind
// (0 numeric, 1 text, 2 raw expression, other: nothing) and validation rule.
struct CommandInfoTables {
    uint32_t count;
    const char **names;
    const char ***argNames;
    const uint8_t **argKinds;
    const uint8_t **argRules;
    uint8_t *argCounts;
};
extern CommandInfoTables gCommandInfo;
extern const char *gErrnoTexts[37];

extern ScriptRecord **gScripts;
extern char **gScriptNames;      // by script number; "" for a number not in the list
extern uint32_t *gScriptValues;  // in file order
extern uint32_t gScriptCount;

extern uint8_t *gVariableDefinitions;  // the whole "ktv.kbn"
extern uint32_t gVariableDefinitionsSize;

constexpr uint32_t kDataSetVersion = 555;
constexpr uint32_t kMaxVariableNumber = 65535;

// 0 loaded and "SYSTEM" stands at "SYSTEM_START"; 1 a file failed (reported);
// -1 the task "SYSTEM" is missing.
int LoadScriptDataSet(void);
int LoadErrorTexts(void);
int LoadCommandTable(void);
int LoadVariableTableFile(void);
int LoadScriptList(void);
int LoadVariableDefinitions(void);
int AllocScriptRecordTable(void);
// -1: the global definitions (scopes 1 and 3); else those of one script.
int InitScriptVariables(int scriptNumber);
// Re-initialises the global (scope 1) definitions whose type mask has bit
// (category - 1) set. 0 or -1.
int ResetVariablesByCategory(int scope, uint32_t intMask, uint32_t floatMask, uint32_t textMask);

// Frees every table of the data set, the scripts, labels and variables
// (tests and shutdown).
void FreeScriptDataSet(void);
