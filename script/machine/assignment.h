// The assignment statement and the three declaration commands.
#pragma once
#include <cstdint>

struct ArgumentRecord;

// The assignment of value to the variable element target names, with the
// target record's operator; data is the script's data section. 0 or -1.
int AssignFromRecords(const ArgumentRecord *target, const ArgumentRecord *value, const uint8_t *data,
                      uint32_t dataSize);
// A declaration: target holds the variable with its dimension sizes as
// indices, value the initial value (may be null: 0, 0.0 or the empty text).
int DeclareFromRecords(uint8_t type, const ArgumentRecord *target, const ArgumentRecord *value,
                       const uint8_t *data, uint32_t dataSize);

// The command handlers (slots 53, 50, 25 and 92), on the current instruction.
int8_t CmdAssign(void);
int8_t CmdDeclareIntVar(void);
int8_t CmdDeclareFloatVar(void);
int8_t CmdDeclareStringVar(void);
// Registers these four handlers and the variable-information command (103).
void RegisterVariableCommands(void);
