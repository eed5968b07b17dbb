// The task state text: a task's block, call and loop stacks, its message
// value, program counter and current script, as printable text that scripts
// keep in a text variable (and so in save data) and hand back to the task
// start command.
//
// After eight raw signature bytes 01 02 ... 08 every byte of state is two
// lower-case letters, "a" plus the high nibble then "a" plus the low one
// (0xA5 is "kf"); a 32-bit value is its four bytes from the most significant
// down. In order: the block depth and each block (saved loop depth, start,
// end), the call depth and each call level (saved block depth, saved loop
// depth, return pc, return script as 32 bits), the loop depth and each loop
// (saved block depth, start, end, the low 32 bits of counter and limit), the
// first message value, the pc, the length of the script's source file name,
// and the name itself as raw bytes. Parameters, results, locals, run flags,
// waits and call lines are not part of it.
//
// The deepest state (63 levels of each stack) is kTaskStateTextCap bytes with
// the longest name; a text longer than the 4,096-byte argument text of the
// start command cannot come back through it, so only states up to about 55
// levels in all round-trip through a script.
#pragma once
#include <cstddef>
#include <cstdint>

struct TaskObject;

constexpr int kTaskStateMaxDepth = 63;
constexpr size_t kTaskStateNameMax = 262;
constexpr size_t kTaskStateHeaderSize = 8 + 2 + 2 + 2 + 8 + 8 + 8;  // 38
constexpr size_t kTaskStateTextCap =
    kTaskStateHeaderSize + (size_t)kTaskStateMaxDepth * (18 + 20 + 34) + kTaskStateNameMax + 1;

// Writes the text of task into out (cap bytes; not terminated). The length,
// or -1 for a null argument or a text that does not fit.
int EncodeTaskState(char *out, size_t cap, const TaskObject *task);

// Reads a state text of length bytes back into task. The whole text is
// checked before anything changes: a missing signature, a depth above 63, a
// byte that is no letter pair or a text shorter than its parts is error
// kErrRecordInternal, a script name that no script of the data set has (compared without
// regard to ASCII case) error kErrTaskStateScript naming the start command; both fatal,
// result 0 and the task untouched. The length read, or -1 for a null argument.
// The task's script tables are not changed: the caller enters the script.
int DecodeTaskState(const char *text, size_t length, TaskObject *task);
