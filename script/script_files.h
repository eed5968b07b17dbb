// Compiled scenario scripts "ktbin\ktt%05d.kbn" (loaded on first use,
// sections descrambled, instructions bound to the command table, constant
// labels resolved) and the label table "ktbin\ktl.kbn".
#pragma once
#include <cstdint>

#include "script/machine/command_table.h"

struct TaskObject;

// One argument of an instruction, 12 bytes, where it lies in the loaded file.
struct ArgumentRecord {
    uint8_t paramId;
    uint8_t unused;
    uint8_t exprType;  // 1-4 for an expression
    uint8_t assignOp;
    uint32_t length;  // of the expression in the data section
    uint32_t offset;  // from the start of the data section
};
static_assert(sizeof(ArgumentRecord) == 12, "argument records are 12 bytes");

constexpr uint32_t kResolvedLabelMark = 0x10000000u;
constexpr int kScriptHeaderSize = 32;
constexpr int kMaxInstructionArgs = 99;

struct HandlerArrayPair {
    CommandHandler *entries[2];  // [0] PauseThenDispatch, [1] the command handlers
    // What the compiler made of each instruction, beside the handlers that
    // run it (script/machine/compiled_statements.h); null when nothing was compiled.
    struct CompiledStatement *statements;
};

struct ScriptRecord {
    int32_t instructionCount;
    HandlerArrayPair *handlerArrays;
    uint16_t *extraWords;
    uint8_t *argCounts;
    ArgumentRecord **argRecords;
    uint8_t *data;
    uint32_t *lineTable;              // a copy of the line section (aligned words)
    const uint8_t *instructionWords;  // the instruction section, inside fileData
    // Kept with the record: the loaded file and the data section's size.
    uint8_t *fileData;
    uint32_t dataSize;
    uint8_t loadFailed;  // the file was missing or refused (reported)
};

struct LabelRecord {
    char *name;
    uint32_t hash;
    uint32_t pc;
    uint16_t scriptNumber;
    int8_t blockDepth;
    int8_t loopDepth;
};

extern LabelRecord **gLabels;
extern uint32_t gLabelCount;
extern uint32_t gLabelBuckets[256];

// 1 when the script is loaded (now or before) with at least one instruction;
// 0 when its file is missing or refused: that is reported once (kErrFileMissing
// or kErrFileRead with the path) and the record stays empty.
int LoadScriptFile(uint16_t scriptNumber);
// 0, or 1 after a reported failure.
int LoadLabelTable(void);
// The label index, or -1.
int32_t FindLabelByName(const char *name, uint32_t length);

// Points a task at a loaded script: scriptNumber and the six table pointers.
// 0, or -1 when the script has no instructions (its load failed).
int EnterScript(TaskObject *task, uint16_t scriptNumber);
// The data-section size of a task's current script (0 when none).
uint32_t ScriptDataSize(uint16_t scriptNumber);

void FreeScripts(void);
void FreeLabels(void);
