// The command argument decoder: evaluates the argument records of the
// running instruction by the kinds the command list gives, checks each
// numeric value against its validation rule, and leaves the results in the
// one shared record gDecodedArgs, found by parameter id through a position
// map.
#pragma once
#include <cstdint>

constexpr int kArgPositionCount = 100;  // positions 1..99
constexpr int kArgParamIdCount = 256;
constexpr int kArgTextSize = 4096;
// The command rows the decoder reads a call's and a return's values by.
enum { SLOT_GOSUB_ROW = 43, SLOT_RETURN_ROW = 79 };

struct DecodedArgs {
    uint8_t gArgCount;
    uint8_t gArgPosition[kArgParamIdCount];  // 1-based position by parameter id, 0 absent
    int32_t gArgParamId[kArgPositionCount];
    int32_t gArgExprType[kArgPositionCount];
    int32_t gArgAssignOp[kArgPositionCount];
    uint32_t gArgLength[kArgPositionCount];
    uint32_t gArgOffset[kArgPositionCount];
    int64_t gArgValue[kArgPositionCount];
    int32_t gArgVarNumber[kArgPositionCount];
    int64_t gArgElementIndex[kArgPositionCount];
    uint8_t gArgIsReference[kArgPositionCount];
    const uint8_t *gArgExprPointer[kArgPositionCount];
    char *gArgText[kArgPositionCount];  // kArgTextSize bytes, made on first use
    // A text argument's text and length: gArgText's copy, or with texts in
    // place a lone text variable's own storage (see DecodeCommandArgsInPlace).
    const char *gArgTextView[kArgPositionCount];
    uint32_t gArgTextLength[kArgPositionCount];
};

extern DecodedArgs gDecodedArgs;
// Per command slot, 1 at start-up (an engine table of app/startup.cpp);
// the option command changes them.
extern uint8_t gCommandOptions[128];

// 0 when every argument is decoded and valid, -1 after a reported rule
// violation (the arguments after it are not decoded).
int8_t DecodeCommandArgs(int slot);
// The same, except that a text argument naming a lone plain text variable
// is not copied: gArgTextView points at the variable's element (ArgText is
// not filled). For commands that read their texts before they store any
// text, so the storage cannot change under them.
int8_t DecodeCommandArgsInPlace(int slot);
// The same for the subroutine call: text arguments always through the text
// evaluator of expression type 3.
int8_t DecodeGosubArgs(int slot);

// The compiled call's and return's decoding (DecodeGosubArgs when gosub is
// 1, else DecodeCommandArgs), c being the running instruction's statement:
// the values by position (gArgValue's, or a pending record's), null after a
// reported rule violation. While gDecodeLazily is set (inside the runner's
// loop) an instruction whose plans give all its values leaves its record
// pending instead of writing it. SettleDecodedArgs writes the pending
// records, in order, as their decodings would have written them: the
// decoder runs it first, the runner before every handler but the
// assignments' and the compiled calls' and returns' and when its loop ends,
// and it runs before the decoder's buffers or a script's images are freed.
// Nothing else reads the record while the runner's loop runs.
const int64_t *DecodeCallValues(const struct CompiledStatement &c, int slot, int gosub);
extern uint8_t gDecodeLazily;
// A compiled call inside the runner's loop, t running statement c at pc:
// when the call stays inside t's script, to frames already made, and its
// values can be worked out without anything left to the machine
// (c.callInPlace, every read's guards held, the text buffers made, the rules
// of its ids as at load), the arguments decoded with the record left pending,
// the callee's frame filled and the task moved in one run, as
// CmdGosubCompiled does them; otherwise CmdGosubCompiled runs, with nothing
// done before it. Its result.
int8_t RunCompiledCall(struct TaskObject *t, const struct CompiledStatement &c, uint32_t pc);
// A compiled return of one value (its image's loneValue) inside the runner's
// loop, t running statement c with a call open at depth: its value decoded
// with the record left pending (or decoded at once where it cannot be), the
// caller's frame filled and the task moved back, as CmdReturnCompiled does
// them. Its result. With the runner's chain (its statements, count and
// budget), a statement after the call that takes one of the call's int
// values runs at once when the runner would run it next: the return is then
// counted in chain->left, the taking left to the runner to count.
int8_t RunCompiledReturn(struct TaskObject *t, const struct CompiledStatement &c, int depth,
                         struct CompiledChain *chain);
extern uint8_t gPendingDecodes;  // records left pending
void WritePendingDecodes(void);
inline void SettleDecodedArgs(void)
{
    if (gPendingDecodes)
        WritePendingDecodes();
}
// The compiled statement of the instruction the decoder last decoded, when
// its image was taken (what a command works out once for an instruction
// hangs on it); null otherwise.
struct CompiledStatement *DecodedStatement(void);

// The decoder leaves an instruction's record unwritten when the record still
// holds what the same instruction's decoding wrote last and that is the
// same on every run (constants and references only). Whoever writes to the
// record other than the decoder (tests filling it by hand) says so first.
void ForgetDecodedImage(void);

// Checks one value against a validation rule (0-28; others accept all);
// reports the rule's error with the command and argument names and returns
// -1, else 0.
int CheckArgRule(int rule, int64_t value, const char *commandName, const char *argName);

// 1 when a value passes rule 1-25 or 28 (the rules that do not follow the
// window's size), without a report; 0 otherwise.
int ArgRuleHolds(int rule, int64_t value);

// The position of a parameter id (0: absent) and its decoded values.
inline int ArgPos(int paramId) { return gDecodedArgs.gArgPosition[(uint8_t)paramId]; }
inline int64_t ArgInt(int paramId, int64_t dflt)
{
    int p = ArgPos(paramId);
    return p ? gDecodedArgs.gArgValue[p] : dflt;
}
inline const char *ArgText(int paramId)
{
    int p = ArgPos(paramId);
    return p && gDecodedArgs.gArgText[p] ? gDecodedArgs.gArgText[p] : "";
}

// A text argument's text and length as decoded ("" and 0 when absent).
inline const char *ArgTextView(int paramId, uint32_t *length)
{
    int p = ArgPos(paramId);
    const char *text = p ? gDecodedArgs.gArgTextView[p] : nullptr;
    *length = text ? gDecodedArgs.gArgTextLength[p] : 0;
    return text ? text : "";
}

// The running command's name and the name of one of its arguments, from the
// command list ("" when unknown).
const char *CommandNameOf(int slot);
const char *CommandArgNameOf(int slot, int paramId);

int8_t CmdSetCommandOptions(void);
int8_t CmdArgsOnly15(void);

// All option bytes back to 1 and the decoded record cleared (start-up, tests).
void ResetArgDecoder(void);
// Frees the argument text buffers (shutdown, tests).
void FreeArgDecoder(void);
