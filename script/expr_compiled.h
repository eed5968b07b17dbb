// Expressions compiled when their script is loaded. The common integer
// expressions (constants, script variables and system values read whole or
// by one index, the arithmetic, comparison and logic opcodes) become a short
// list of fixed-width operations on an accumulator: constants decoded and
// folded, each variable bound to its record with a guard on the record's
// type, the loop counter read in place, and a constant, a variable or the
// loop counter taken by the operation that uses it (a commutative operation
// takes its left operand so when that read has no effect). Anything else
// (sigils, texts, several indices, malformed bytes, more depth than the
// compiled stack holds) is not compiled, and its script runs it through the
// expression machine as before.
//
// A compiled expression gives the machine's result and leaves the machine's
// record of the last variable (lastVarNumber, lastElementIndex, lastSigil,
// isReference, indexCount, indexValues) as the machine would; it reads the
// system values through their readers in the machine's order, and reports an
// index outside its variable (kErrIndexRange) at the point where the machine does.
// A constant index is checked by the guards before anything is read.
#pragma once
#include <cstdint>

#include "base/arith.h"
#include "script/command_table.h"
#include "script/expr_machine.h"
#include "script/flow_control.h"
#include "script/object_records.h"
#include "script/system_values.h"
#include "script/variables.h"

// Where the second operand of a two-operand operation comes from.
enum CompiledOperand : uint8_t {
    XOPD_STACK = 0,  // the entry below the top (the top is the first operand)
    XOPD_CONST = 1,  // imm
    XOPD_VAR = 2,    // element imm of an int64 script variable
    XOPD_LOOP = 3,   // the running task's loop counter (system value 48)
    XOPD_COUNT = 4
};

enum CompiledOpCode : uint8_t {
    // Loads: the value becomes the top entry.
    XOP_CONST,  // imm
    // Each read, then its form by an index on top (which it replaces).
    XOP_VAR,  // element imm of an int64 script variable
    XOP_VAR_AT,
    XOP_VAR_DOUBLE,  // element imm of a double script variable, truncated
    XOP_VAR_DOUBLE_AT,
    XOP_SYSTEM,  // system value `number`, element imm, through its reader
    XOP_SYSTEM_AT,
    XOP_LOOP,     // the loop counter
    XOP_LOOP_AT,  // the loop counter after the check of the index
    XOP_NEG,
    // Two operands: XOP_BINARY + kind * XOPD_COUNT + operand, kind in order
    // + - * / % > < >= <= and or xor logical-and logical-or = !=.
    XOP_BINARY,
    XOP_BINARY_KINDS = 16,
};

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
    // A read by the index on top, which can fail: the read before it in
    // bytecode order had a known element, imm (else that read, by an index on
    // top too, left the machine's record itself).
    XF_PREVIOUS_KNOWN = 2,
};

struct CompiledOp {
    uint8_t code;
    uint8_t flags;
    uint16_t unused;
    uint32_t number;      // the variable
    VariableRecord *var;  // its record (records live as long as the scripts)
    int64_t imm;
};

// A variable the expression reads: the type it was compiled for, and the
// size its first dimension must exceed for the constant indices.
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
    uint8_t lastVarKnown;
    uint8_t lastIndexKnown;
    uint8_t readsLoopCounter;  // in place: guarded on its reader
    uint32_t lastVarNumber;
    int64_t lastElementIndex;
    int64_t lastIndexValue;
    CompiledGuard guards[8];
    CompiledOp ops[1];  // opCount of them
};

constexpr int kCompiledStackDepth = 32;

// The bytecode's compiled form for the integer modes (a value read by
// EvalExprInt), from the heap; null when the compiler does not cover it.
CompiledExpr *CompileIntExpr(const uint8_t *code, uint32_t length);
void FreeCompiledExpr(CompiledExpr *expr);

// ---- running (inline: statement handlers run it without a call) ---------------------------

// Element e of an int64 script variable as the machine pushes it.
inline int64_t CompiledIntValue(const VariableRecord *v, int64_t e)
{
    return e < v->elementCount && v->intElements ? v->intElements[e] : 0;
}

inline int64_t CompiledDoubleValue(const VariableRecord *v, int64_t e)
{
    return e < v->elementCount && v->floatElements ? TruncDoubleToInt64(v->floatElements[e]) : 0;
}

inline int64_t CompiledSystemValue(uint32_t n, uint8_t flags, int64_t e)
{
    return (flags & XF_DOUBLE) ? TruncDoubleToInt64(FetchNumericValue(n, e)) : ReadSystemValue(n, e);
}

// Reports an index outside its variable as the machine's ")" does, with the
// machine's record of the bracket left as it leaves it. -1.
int CompiledIndexOutside(const CompiledOp *op, int64_t index);

// 0 and *out; 1 when a guard failed (a variable's type or size changed:
// nothing was read, the caller runs the bytecode instead); -1 after a
// reported error.
// The operations run with the top entry in acc and the entries below it
// spilled to the stack: a load spills acc first (the first spill, of
// nothing, fills stack[0]).
__attribute__((always_inline)) inline int RunCompiledInt(const CompiledExpr *x, int64_t *out)
{
    for (int i = 0; i < x->guardCount; i++) {
        const CompiledGuard &g = x->guards[i];
        if (g.var->type != g.type || g.var->dimensions[0] < g.firstDimensionAbove)
            return 1;
    }
    if (x->readsLoopCounter && gSystemValues[48].readInt != ReadLoopCounter)
        return 1;
    ExprMachine &m = gExprMachine;
    m.mode = EXPR_INT;
    m.isReference = 0;
    m.lastSigil = 0;
    m.indexCount = 0;
    m.indexValues[0] = 0;
    int64_t stack[kCompiledStackDepth + 1];
    int64_t *below = stack;  // where the next spill goes
    int64_t acc = 0, b, index;
    for (const CompiledOp *op = x->ops, *end = x->ops + x->opCount; op < end; op++) {
        switch (op->code) {
        case XOP_CONST:
            *below++ = acc;
            acc = op->imm;
            continue;
        case XOP_VAR:
            *below++ = acc;
            acc = CompiledIntValue(op->var, op->imm);
            continue;
        case XOP_VAR_DOUBLE:
            *below++ = acc;
            acc = CompiledDoubleValue(op->var, op->imm);
            continue;
        case XOP_SYSTEM:
            *below++ = acc;
            acc = CompiledSystemValue(op->number, op->flags, op->imm);
            continue;
        case XOP_LOOP:
            *below++ = acc;
            acc = LoopCounterOf(gCurrentTask);
            continue;
        case XOP_NEG: acc = NegWrap64(acc); continue;
        case XOP_VAR_AT:
        case XOP_VAR_DOUBLE_AT:
        case XOP_SYSTEM_AT:
        case XOP_LOOP_AT: {
            // The index on top: its lower 32 bits, unsigned, must be below
            // the first dimension.
            index = acc;
            if ((uint32_t)(uint64_t)index >= op->var->dimensions[0])
                return CompiledIndexOutside(op, index);
            int64_t e = (uint32_t)(uint64_t)index;
            if (op->code == XOP_VAR_AT)
                acc = CompiledIntValue(op->var, e);
            else if (op->code == XOP_VAR_DOUBLE_AT)
                acc = CompiledDoubleValue(op->var, e);
            else if (op->code == XOP_SYSTEM_AT)
                acc = CompiledSystemValue(op->number, op->flags, e);
            else
                acc = LoopCounterOf(gCurrentTask);
            // Left in the machine's record as its ")" leaves it; a later read
            // whose element is known sets it again at the end.
            m.indexCount = 1;
            m.indexValues[0] = index;
            m.lastVarNumber = op->number;
            m.lastElementIndex = e;
            continue;
        }
#define KOTAVE_COMPILED_BINARY(kind, expr)                     \
    case XOP_BINARY + kind *(int)XOPD_COUNT + (int)XOPD_STACK: \
        b = acc;                                               \
        acc = *--below;                                        \
        acc = expr;                                            \
        continue;                                              \
    case XOP_BINARY + kind *(int)XOPD_COUNT + (int)XOPD_CONST: \
        b = op->imm;                                           \
        acc = expr;                                            \
        continue;                                              \
    case XOP_BINARY + kind *(int)XOPD_COUNT + (int)XOPD_VAR:   \
        b = CompiledIntValue(op->var, op->imm);                \
        acc = expr;                                            \
        continue;                                              \
    case XOP_BINARY + kind *(int)XOPD_COUNT + (int)XOPD_LOOP:  \
        b = LoopCounterOf(gCurrentTask);                       \
        acc = expr;                                            \
        continue;
            KOTAVE_COMPILED_BINARY(XB_ADD, AddWrap64(acc, b))
            KOTAVE_COMPILED_BINARY(XB_SUB, SubWrap64(acc, b))
            KOTAVE_COMPILED_BINARY(XB_MUL, MulWrap64(acc, b))
            KOTAVE_COMPILED_BINARY(XB_DIV, DivWrap64(acc, b))
            KOTAVE_COMPILED_BINARY(XB_REM, RemWrap64(acc, b))
            KOTAVE_COMPILED_BINARY(XB_GT, acc > b)
            KOTAVE_COMPILED_BINARY(XB_LT, acc < b)
            KOTAVE_COMPILED_BINARY(XB_GE, acc >= b)
            KOTAVE_COMPILED_BINARY(XB_LE, acc <= b)
            KOTAVE_COMPILED_BINARY(XB_AND, acc & b)
            KOTAVE_COMPILED_BINARY(XB_OR, acc | b)
            KOTAVE_COMPILED_BINARY(XB_XOR, acc ^ b)
            KOTAVE_COMPILED_BINARY(XB_LAND, acc != 0 && b != 0)
            KOTAVE_COMPILED_BINARY(XB_LOR, acc != 0 || b != 0)
            KOTAVE_COMPILED_BINARY(XB_EQ, acc == b)
            KOTAVE_COMPILED_BINARY(XB_NE, acc != b)
#undef KOTAVE_COMPILED_BINARY
        default: __builtin_unreachable();
        }
    }
    if (x->lastIndexKnown) {
        m.indexCount = 1;
        m.indexValues[0] = x->lastIndexValue;
    }
    if (x->lastVarKnown) {
        m.lastVarNumber = x->lastVarNumber;
        m.lastElementIndex = x->lastElementIndex;
    }
    *out = acc;
    return 0;
}
