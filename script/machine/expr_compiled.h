// Assignments compiled when their script is loaded. The value of an
// assignment to a lone int64 script variable, when it is one of the common
// integer expressions (constants, script variables and system values read
// whole or by one index, the arithmetic, comparison and logic opcodes),
// becomes a short list of fixed-width operations on an accumulator: constants decoded and
// folded, each variable bound to its record with a guard on the record's
// type, the loop counter and the call's int values read in place, and a
// constant, a variable, the loop counter or a call's int value taken by the
// operation that uses it (a commutative operation
// takes its left operand so when that read has no effect). Anything else
// (sigils, texts, several indices, malformed bytes, more depth than the
// compiled stack holds) is not compiled, and its script runs it through the
// expression machine as before. The list ends by assigning the result to the
// target, so the statement runs in one call.
//
// A compiled assignment leaves the machine's record of the last variable
// (lastVarNumber, lastElementIndex, lastSigil, isReference, indexCount,
// indexValues, mode) as the machine would; it reads the system values through
// their readers in the machine's order, and reports an index outside its
// variable (kErrIndexRange) at the point where the machine does. A constant
// index is checked by the guards before anything is read.
#pragma once
#include <cstdint>

struct VariableRecord;

// Where the second operand of a two-operand operation comes from.
enum CompiledOperand : uint8_t {
    XOPD_STACK = 0,  // the entry below the top (the top is the first operand)
    XOPD_CONST = 1,  // imm
    XOPD_VAR = 2,    // element imm of an int64 script variable
    XOPD_LOOP = 3,   // the running task's loop counter (system value 48)
    XOPD_CALL = 4,   // int parameter or return imm of the call level (XOP_CALL_INT's read)
    XOPD_COUNT = 5
};

enum CompiledOpCode : uint8_t {
    // Loads: the value becomes the top entry (the first entry, or one spilled
    // to the stack by the XOP_SPILL_ form below).
    XOP_CONST,  // imm
    // Each read, then its form by an index on top (which it replaces).
    XOP_VAR,  // element imm of an int64 script variable
    XOP_VAR_AT,
    XOP_VAR_DOUBLE,  // element imm of a double script variable, truncated
    XOP_VAR_DOUBLE_AT,
    XOP_SYSTEM,  // system value `number`, element imm, through its reader
    XOP_SYSTEM_AT,
    XOP_LOOP,      // the loop counter
    XOP_LOOP_AT,   // the loop counter after the check of the index
    XOP_CALL_INT,  // int parameter or return imm of the call level (system value 53 or 60) in place
    XOP_NEG,
    // The first operation of a list whose reads can be seen (a system value's
    // reader, a read by an index on top that can report): the machine's
    // record after the target number was evaluated. Such a list ends with
    // XOP_ASSIGN or XOP_STORE, which set the parts of the record known here
    // again.
    XOP_NOTE_TARGET,
    // The last operation of every list: acc assigned to element 0 of the
    // int64 script variable number (record var) through assignment operator
    // imm; XOP_STORE for operator 0 (a plain store). The _WHOLE_RECORD forms
    // end a list whose reads cannot be seen and set the whole record, known
    // here, at once.
    XOP_ASSIGN,
    XOP_ASSIGN_WHOLE_RECORD,
    XOP_STORE,
    XOP_STORE_WHOLE_RECORD,
    // A value's list (CompileIntValue) begins by resetting the machine as an
    // integer evaluation does, and ends by handing acc over with the parts
    // of the record known here set again. A list of more than one operation
    // whose reads cannot be seen (no reader runs, no read can fail) does
    // both at its end instead (XOP_RESULT_WHOLE_RECORD).
    XOP_BEGIN_VALUE,
    XOP_RESULT,
    XOP_RESULT_WHOLE_RECORD,
    // An element assignment's list (CompileElementAssignment): the target's
    // evaluation begins it (the machine's record reset for an integer
    // evaluation); its indices, computed on top, give the element by the
    // variable's dimensions (XOP_ELEMENT_1 for one index, XOP_ELEMENT for
    // imm of them), reported as the machine's ")" reports it when outside;
    // the value follows, and the element is assigned through operator imm
    // (XOP_STORE_ELEMENT for operator 0).
    XOP_BEGIN_ELEMENT,
    XOP_ELEMENT_1,
    XOP_ELEMENT,
    XOP_ASSIGN_ELEMENT,
    XOP_STORE_ELEMENT,
    // A block command's condition (CompileCondition) begins with the
    // command's check of the running task's blocks and the reset of a value's
    // list: XOP_OPEN_BLOCK opens a block ending at imm, XOP_INNERMOST_BLOCK
    // finds the innermost one; either leaves the list (nothing done, 1) when
    // the handler must run. XOP_BRANCH ends it as XOP_RESULT does, then moves
    // the task when the value is 0: to `number`, or the block's end when 0.
    XOP_OPEN_BLOCK,
    XOP_INNERMOST_BLOCK,
    XOP_BRANCH,
    // An assignment to a double or text variable (CompileTypedAssignment):
    // the value's evaluation begins in machine mode imm (its text empty).
    XOP_VALUE_MODE,
    // Double values: the top entry in a double accumulator; the double below
    // a new entry is spilled by XOP_D_SPILL (its bits). The loads: imm's
    // bits, element imm of a double or an int64 script variable (each also
    // by the index on top, which it replaces), the loop counter.
    XOP_D_SPILL,
    XOP_D_CONST,
    XOP_D_VAR,
    XOP_D_VAR_AT,
    XOP_D_VAR_INT,
    XOP_D_VAR_INT_AT,
    XOP_D_LOOP,
    XOP_D_NEG,
    // The element assigned (its operator imm; XOP_D_STORE_ELEMENT for 0).
    XOP_D_STORE_ELEMENT,
    XOP_D_ASSIGN_ELEMENT,
    // Text values: each piece appended to the value's text while the two fit
    // in the machine's text, as its "+" joins them: count bytes at imm of
    // the list's texts, element imm of a text script variable (or by the
    // index on top), the decimal text of the int64 on top.
    XOP_T_CONST,
    XOP_T_VAR,
    XOP_T_VAR_AT,
    XOP_T_INT,
    // The element given the text (=) or appended to (+=).
    XOP_T_STORE_ELEMENT,
    XOP_T_APPEND_ELEMENT,
    // The loads above when the top entry is spilled to the stack first.
    XOP_SPILL_CONST,
    XOP_SPILL_VAR,
    XOP_SPILL_VAR_DOUBLE,
    XOP_SPILL_SYSTEM,
    XOP_SPILL_LOOP,
    XOP_SPILL_CALL_INT,
    // Two operands: XOP_BINARY + kind * XOPD_COUNT + operand, kind in order
    // + - * / % > < >= <= and or xor logical-and logical-or = !=.
    XOP_BINARY,
    XOP_BINARY_KINDS = 16,
};

// Two double operands: kDoubleBinary + kind * 2 + operand, the operand the
// entry below (0) or the constant of imm's bits (1), kinds as above.
constexpr int kDoubleBinary = (int)XOP_BINARY + (int)XOP_BINARY_KINDS * (int)XOPD_COUNT;
constexpr int kCompiledOpCodes = kDoubleBinary + (int)XOP_BINARY_KINDS * 2;
static_assert(kCompiledOpCodes <= 256, "an operation is a byte");

enum CompiledBinaryKind : int {
    XB_ADD,
    XB_SUB,
    XB_MUL,
    XB_DIV,
    XB_REM,
    XB_GT,
    XB_LT,
    XB_GE,
    XB_LE,
    XB_AND,
    XB_OR,
    XB_XOR,
    XB_LAND,
    XB_LOR,
    XB_EQ,
    XB_NE
};

enum CompiledOpFlags : uint8_t {
    XF_DOUBLE = 1,  // the system value reads as a double (truncated)
    // A read by the index on top, or an element assignment's element, which
    // can fail: the read before it in bytecode order had a known element, imm
    // (else that read, by an index on top too, left the machine's record
    // itself, or there was none).
    XF_PREVIOUS_KNOWN = 2,
};

struct CompiledOp {
    uint8_t code;
    uint8_t flags;
    uint16_t count;       // XOP_ELEMENT: the number of indices
    uint32_t number;      // the variable
    VariableRecord *var;  // its record (records live as long as the scripts)
    int64_t imm;
};

// A variable the statement reads or assigns: the type it was compiled for,
// and the size its first dimension must exceed for the constant indices.
struct CompiledGuard {
    VariableRecord *var;
    uint32_t firstDimensionAbove;
    uint8_t type;
};

struct CompiledExpr {
    uint16_t opCount;
    uint8_t guardCount;
    // The machine's record of the last variable when it is known here
    // (read whole or by a constant index): number, element, index bracket.
    // A list that ends with a _WHOLE_RECORD form knows all of it: a list
    // that reads no variable leaves the target's number and element 0, one
    // that reads no element by an index leaves no index.
    uint8_t lastVarKnown;
    uint8_t lastIndexKnown;
    int8_t indexCount;
    uint8_t readsLoopCounter;  // in place: guarded on its reader
    uint8_t readsCallValues;   // the call's int values in place: guarded on their reader
    // A value's list of loads without a reader or a failing index, negations
    // and integer operations only: run by a runner of its own.
    uint8_t plainValue;
    // gVariableShapeVersion when the guards (and the loop counter's reader)
    // last held: while it stands, no variable's type or size and no reader
    // has changed since, and they hold still.
    uint64_t guardsHeldAt;
    uint32_t target;  // the assigned variable
    uint32_t lastVarNumber;
    int64_t lastElementIndex;
    int64_t lastIndexValue;
    CompiledGuard guards[8];
    const char *texts;  // the constant texts of XOP_T_CONST, after the operations
    CompiledOp ops[1];  // opCount of them, the last an assignment
};

constexpr int kCompiledStackDepth = 32;

// The compiled form of `target op= value` for an int64 script variable
// target, assignment operator op (0-8) and the value's bytecode in the
// integer modes (a value read by EvalExprInt), from the heap; null when the
// compiler does not cover it.
CompiledExpr *CompileIntAssignment(const uint8_t *code, uint32_t length, uint32_t target, uint8_t op);
// The compiled form of `variable[indices] op= value` for a target
// ["V" variable][indices][")"] naming one element of an int64 script
// variable by one to eight indices, operator op (0-8), and the value's
// bytecode in the integer modes; null when the compiler does not cover it.
// Run by RunCompiledAssignment.
CompiledExpr *CompileElementAssignment(const uint8_t *targetCode, uint32_t targetLength, const uint8_t *code,
                                       uint32_t length, uint8_t op);
// The compiled form of `target op= value` for a double (targetType
// VAR_DOUBLE, op 0-8) or text (VAR_TEXT, op 0 or 1) script variable: a lone
// one (targetCode null, target its number) or one element of one by one to
// eight indices (targetCode ["V" variable][indices][")"]), the target's
// record evaluated in machine mode targetMode, the value in valueMode
// (EXPR_DOUBLE for a double target, EXPR_TEXT_INT or EXPR_TEXT_DOUBLE for a
// text one, as the assignment evaluates it). A double value is made of
// numbers, int64 and double script variables (whole or by one index), the
// loop counter and the arithmetic and comparison opcodes; a text value of
// texts joined one after another: constants, text script variables (whole
// or by one index) and integer values made text. Null when the compiler does
// not cover it. Run by RunCompiledAssignment.
CompiledExpr *CompileTypedAssignment(const uint8_t *targetCode, uint32_t targetLength, uint32_t target,
                                     uint8_t targetType, uint8_t targetMode, const uint8_t *code,
                                     uint32_t length, uint8_t valueMode, uint8_t op);
// The compiled form of an integer value alone (an argument of a command, a
// condition, a count, a call's value, an assignment's target or value), for
// the value's bytecode in the integer modes; null when the compiler does not
// cover it. A read of an element by an index computed at run time can fail:
// it is compiled only with failingReads, for a caller that stops at a
// failure (the machine's result after one is its own).
CompiledExpr *CompileIntValue(const uint8_t *code, uint32_t length, bool failingReads);
// The compiled form of a block command's condition (the bytecode in the
// integer modes) with the command itself: a block's beginning (opensBlock,
// the block's end `end`) or a branch, and where a false condition goes
// (jump, 0 for the block's end). Run by RunCompiledAssignment: 1 when the
// handler must run (nothing was done), else 0. Null when the compiler does
// not cover the value.
CompiledExpr *CompileCondition(const uint8_t *code, uint32_t length, bool opensBlock, uint32_t jump,
                               uint32_t end);
void FreeCompiledExpr(CompiledExpr *expr);

// ---- running ------------------------------------------------------------------------------

// Runs the assignment: 0 after it (x's record of the guards kept up to
// date); 1 when a guard failed (a variable's type or size or the loop
// counter's reader changed: nothing was read or written, the caller runs the
// bytecode instead); -1 after a reported error.
int RunCompiledAssignment(CompiledExpr *x);
// The runner's state for RunCompiledChain: the running task's statements
// and instruction count, and the instructions left in its budget.
struct CompiledStatement;
struct CompiledChain {
    const CompiledStatement *statements;
    uint32_t count;
    uint64_t left;
};
// Runs the list of the running instruction (its pc already moved on) as
// RunCompiledAssignment does, then, while no event is pending and the budget
// lasts, the instructions after it that run without their handlers: compiled
// assignments and conditions, loop ends that go round again, and the else,
// skip and end of blocks. COMPILED_CHAIN_HANDLER when a guard of the first
// list failed or its handler must run (nothing was done); -1 after a reported
// error (the failing instruction not counted in chain->left); each one done
// is counted in chain->left. Then COMPILED_CHAIN_HANDED_BACK when the next
// instruction is the runner's and was checked as the runner's loop checks it
// (its pc inside the script, no event pending, budget left), so the runner
// runs it at once; 0 when the runner must look (the budget ran out, an event
// is pending or the pc left the script).
enum CompiledChainResult { COMPILED_CHAIN_HANDLER = 1, COMPILED_CHAIN_HANDED_BACK = 2 };
int RunCompiledChain(CompiledExpr *x, CompiledChain *chain);
// Runs a value compiled by CompileIntValue: 0 with the value in *out and the
// machine's record as EvalExprInt leaves it; 1 when a guard failed (nothing
// was read, the caller evaluates the bytecode); -1 after a read by an index
// outside its variable was reported.
int RunCompiledValue(CompiledExpr *x, int64_t *out);
// The same for a plain value's list (x->plainValue), with the machine left
// as it was: the caller sets the record the list would leave
// (NoteLoadEvaluated), unless the statement it runs next sets the record of
// the last variable whole. 0 with the value in *out; 1 when a guard failed.
int RunPlainValueUnrecorded(CompiledExpr *x, int64_t *out);
