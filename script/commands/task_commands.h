// The task commands: start a task (or re-point one) at a label with its
// priority, run flags and locals, or restore it from a task state text; end
// a task; and read a task's facts, its state text among them.
#pragma once
#include <cstdint>

int8_t CmdTaskStart(void);
int8_t CmdTaskEnd(void);
int8_t CmdTaskInfo(void);

// The priority a start command gives: the current one's low 32 bits (1 for
// a task that does not exist yet) combined with value by the assignment
// operator (0 set, 1 add, 2 subtract, 3 multiply, 4 divide, a divisor of 0
// leaving it; others leave it); after 2, 3 and 4 a result below 1 becomes 1.
int64_t TaskStartPriority(int exists, int64_t current, int op, int64_t value);
