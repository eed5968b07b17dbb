// The fixed table of 121 command handlers, indexed by the opcode of a
// compiled instruction. Every slot starts as CmdUnassigned; each subsystem
// registers the handlers of its slots.
#pragma once
#include <cstdint>

struct TaskObject;
struct ObjectNode;

constexpr int kCommandSlotCount = 121;

// A command handler: reads gCurrentTask, gCurrentPc and the argument records;
// 0 goes on with the next instruction, anything else stops the task's turn.
typedef int8_t (*CommandHandler)(void);

extern CommandHandler gCommandTable[kCommandSlotCount];

// The running task, its node and the instruction being executed. The
// interpreter owns them; the definitions here stand until it exists.
extern TaskObject *gCurrentTask;
extern ObjectNode *gCurrentTaskNode;
extern uint32_t gCurrentPc;

// Reports kErrCommandUnassigned (fatal) and returns -1.
int8_t CmdUnassigned(void);
// Returns 0.
int8_t CmdNoOperation(void);

// The handler of array 0 of every script: waits out the inactive pause, then
// dispatches. The interpreter defines it; the stand-in here stops the task.
int8_t PauseThenDispatch(void);

// Every slot back to CmdUnassigned, then the handlers registered so far
// (RegisterCommandHandler keeps a list, so the table can be rebuilt).
void InstallCommandTable(void);
// 0, or -1 for a slot outside 0..120 or a null handler. Takes effect at once
// and again at every InstallCommandTable.
int RegisterCommandHandler(int slot, CommandHandler handler);
