// The expression machine: postfix bytecode ([opcode][u16 L][L operand bytes])
// run on a 1024-entry value stack in four modes, returning a 64-bit integer,
// a double or a text; variable reads, index brackets with bounds checks and
// the recording of the variable an expression names happen inside it.
#pragma once
#include <cstddef>
#include <cstdint>

struct ArgumentRecord;

constexpr int kExprStackSize = 1024;
constexpr int kExprMaxBrackets = 8;

enum ExprMode : uint8_t { EXPR_INT = 1, EXPR_DOUBLE = 2, EXPR_TEXT_INT = 3, EXPR_TEXT_DOUBLE = 4 };

struct ExprMachine {
    uint32_t lastVarNumber;
    int64_t lastElementIndex;
    uint8_t targetMode;   // declarations: variables are recorded, not read
    uint8_t isReference;  // 1 after opcode "v"
    uint8_t lastSigil;    // 1 "`", 2 "#", 0 none
    int8_t indexCount;
    int64_t indexValues[kExprMaxBrackets];
    char *outText;
    uint32_t outLength;
    int64_t intStack[kExprStackSize];
    double floatStack[kExprStackSize];
    char *textBuffers[kExprStackSize];  // 4096 bytes each, made on first use
    uint16_t nextText;
    uint16_t slotText[kExprStackSize];
    uint32_t textLength[kExprStackSize];  // length of each text buffer's content
    uint16_t depth;
    uint8_t mode;
    uint8_t indexDepth;
    uint8_t indexStart[kExprMaxBrackets];
    uint32_t indexVar[kExprMaxBrackets];
    uint32_t indexSigil[kExprMaxBrackets];
};

extern ExprMachine gExprMachine;

// How the last evaluation ended (it stopped at a failing opcode, it stopped
// with a reported error), whether it runs in an integer mode with the fast
// paths on (the double copy of a number is never read then, so it is not
// written), and whether the fast paths are on (SetExprFastPaths).
struct ExprRunFlags {
    uint8_t lastFailed;
    uint8_t lastReported;
    uint8_t intOnly;
    uint8_t fastPaths;
};
extern ExprRunFlags gExprRunFlags;
extern uint8_t gLabelVariableUsed;

// A handler gets its instruction's operand bytes.
typedef int (*ExprOpcodeFn)(const uint8_t *operand, uint32_t length);
extern ExprOpcodeFn gExprOpcodes[256];

// The evaluator matrix: entry = row * 5 + expression type (1-4). Rows 0-2
// return a number through EvalResult, row 3 a text.
union ExprEvaluator {
    int64_t (*asInt)(const uint8_t *code, uint32_t length);
    double (*asFloat)(const uint8_t *code, uint32_t length);
    uint32_t (*asText)(char *out, const uint8_t *code, uint32_t length);
    void *any;
};
extern ExprEvaluator gExprEvaluators[20];

int64_t EvalExprInt(const uint8_t *code, uint32_t length);
int64_t EvalExprFloatAsInt(const uint8_t *code, uint32_t length);
double EvalExprIntAsFloat(const uint8_t *code, uint32_t length);
double EvalExprFloat(const uint8_t *code, uint32_t length);
// out must hold kTextBufferSize bytes; returns the text length (a numeric
// result leaves the empty text).
uint32_t EvalExprToString(char *out, const uint8_t *code, uint32_t length);
uint32_t EvalExprToStringFloat(char *out, const uint8_t *code, uint32_t length);

// 0, or -1 when an opcode failed (it has reported, except in label mode and
// for a text that is not a hexadecimal number).
int RunExprBytecode(const uint8_t *code, uint32_t length);
// 1 when the last evaluation stopped at a failing opcode.
int ExprLastFailed(void);
// 1 when it stopped with a reported error.
int ExprLastReported(void);
// Fills the opcode table; with variablesAllowed 0 the variable opcodes fail
// (label mode).
void InstallExprOpcodes(int variablesAllowed);
// With 0 every opcode goes through the table (the reference the in-place
// integer loop is tested against); 1 by default.
void SetExprFastPaths(int enabled);
// The machine as an evaluation leaves it before its first opcode: no entry,
// no index, no failure; the last variable kept.
inline void ResetExprMachineRecord(void)
{
    ExprMachine &m = gExprMachine;
    gExprRunFlags.lastFailed = 0;
    gExprRunFlags.lastReported = 0;
    m.depth = 0;
    m.nextText = 1;
    m.indexDepth = 0;
    m.indexCount = 0;
    m.indexValues[0] = 0;
    m.lastSigil = 0;
    m.isReference = 0;
    m.slotText[0] = 0;
    m.intStack[0] = 0;
    m.floatStack[0] = 0.0;
}
// The same for an evaluation in the given mode.
inline void ResetExprMachine(uint8_t mode)
{
    gExprMachine.mode = mode;
    ResetExprMachineRecord();
    gExprRunFlags.intOnly = gExprRunFlags.fastPaths && (mode & 1);
}
// The machine as an integer evaluation of a lone constant v leaves it (what
// EvalExprInt does for one, without reading its bytes).
inline void NoteIntConstantEvaluated(int64_t v)
{
    gExprMachine.mode = EXPR_INT;
    ResetExprMachineRecord();
    gExprRunFlags.intOnly = gExprRunFlags.fastPaths;
    gExprMachine.intStack[0] = v;
    gExprMachine.depth = 1;
}
// The machine as an integer evaluation of a lone reference to a variable
// (opcode "v") leaves it: the variable recorded, the number 0 pushed.
inline void NoteReferenceEvaluated(uint32_t number, uint8_t sigil)
{
    ExprMachine &m = gExprMachine;
    m.mode = EXPR_INT;
    ResetExprMachineRecord();
    gExprRunFlags.intOnly = gExprRunFlags.fastPaths;
    m.lastVarNumber = number;
    m.lastSigil = sigil;
    m.lastElementIndex = 0;
    m.isReference = 1;
    m.depth = 1;
}
// Fills the evaluator matrix and the opcode table (normal mode).
void InitExprMachineTables(void);
// The text of an "M" operand (at least the quote byte) as the machine pushes
// it: escapes resolved, double-byte characters kept whole, at most 4095
// bytes, ending at an inner zero. Its length; out holds 4096 bytes.
uint32_t DecodeTextOperand(const uint8_t *operand, uint32_t length, char *out);
// Turns stack entry slot into a copy of text; 0, or -1 when no buffer is left.
int PushStringBuffer(int slot, const char *text);

// The target of an assignment (an argument record, see script/machine/arg_eval.h):
// EvalArgInt's result, with the variable it names recorded. A lone plain
// script variable is recorded without running the expression, and a text
// variable is not copied onto the stack (its value is never used).
int EvalArgTarget(const ArgumentRecord *rec, const uint8_t *data, uint32_t dataSize, int64_t *out);

// The text of an argument record that is a lone plain script text variable
// shorter than the machine's texts, read in place (no copy): *text points at
// element 0's storage (valid until that variable changes), *length is its
// length, and the machine's record is left as the text evaluation leaves it.
// 0, or 1 for any other expression (the caller evaluates it; nothing was done).
int ViewArgText(const ArgumentRecord *rec, const uint8_t *data, uint32_t dataSize, const char **text,
                uint32_t *length);

// Frees the text buffers (tests and shutdown).
void FreeExprMachine(void);
