// The script runner: the tasks of the task tree run once per frame pass,
// from the highest priority to the lowest, each executing instructions
// through its script's handler arrays until a handler returns non-zero. Also
// the pause step every instruction passes while the game is paused, the
// debug four-corner abort, and the task records.
#pragma once
#include <cstdint>

struct ObjectNode;
struct TaskObject;

// gCurrentTask, gCurrentTaskNode and gCurrentPc are declared in
// script/machine/command_table.h and defined here.
extern int64_t gTaskScanKey;  // rerun skip: tasks above this priority wait
extern int8_t gDispatchResult;
extern uint64_t gDispatchCount;  // instructions executed in debug mode
extern uint8_t gCornerBits;      // screen corners the mouse visited

// A task record with frame 0 of each stack and both run flags 1, made the
// node's payload; null after reporting kErrOutOfMemory.
TaskObject *CreateTaskObject(ObjectNode *node);
// Frees a task record with its frames and locals.
void FreeTaskObject(TaskObject *task);

// Runs the tasks under one node (groups recursively). 0.
int RunScriptTasks(ObjectNode *node);
// The frame step's script call: RunScriptTasks on the task root, then frees
// the tasks that ended during the pass. 0.
int RunScriptTaskTree(void);

// The handler of array 0: waits while the game is paused, then dispatches;
// 1 when the run is ending.
int8_t PauseThenDispatch(void);
// Clears the message-wait flag and the message text when the flag is set.
int ResumeAfterMessage(TaskObject *task);

// Points a task at pc of a script (loading it when needed), with the given
// block and loop depths. 0, or -1 after a report.
int MoveTaskTo(TaskObject *task, uint16_t scriptNumber, uint32_t pc, int8_t blockDepth, int8_t loopDepth);
// A task ended by a return from its outermost level: unlinked from the tree
// at once, freed after the pass.
void EndTaskNode(ObjectNode *node);
// Frees the tasks ended so far (the end of a pass; tests).
void FreeEndedTasks(void);

// The corner test of the debug abort, at screen position (x, y) on a
// desktop of w x h; asks and quits when all four corners were visited.
void NoteCornerVisit(int32_t x, int32_t y, int32_t w, int32_t h);

// Fills the command table slots of the script machine's own commands and
// the system values of the engine state (start-up, before the data set is
// loaded; again after InstallCommandTable is harmless).
void RegisterScriptCommands(void);

// Test builds: the most instructions one task may run in one turn before the
// turn is ended (0: no limit).
extern uint64_t gDispatchBudget;
