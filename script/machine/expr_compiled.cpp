// The compiler of assignments' integer values and the runner of the compiled
// assignments.
#include "script/machine/expr_compiled.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/errors.h"
#include "base/arith.h"
#include "base/bytes.h"
#include "base/kt_assert.h"
#include "core/frame_state.h"
#include "script/machine/command_table.h"
#include "script/machine/compiled_statements.h"
#include "script/machine/expr_machine.h"
#include "script/machine/flow_control.h"
#include "script/object_records.h"
#include "script/machine/system_values.h"
#include "script/machine/variables.h"

namespace {

constexpr uint32_t kLoopCounterValue = 48;
constexpr uint32_t kCallParamValue = 53;
constexpr uint32_t kCallReturnValue = 60;

// The call's int parameters and returns while their reader stands.
bool IsCallIntValue(uint32_t n)
{
    return (n == kCallParamValue || n == kCallReturnValue) && gSystemValues[n].readInt == ReadCallInt;
}

// System values that take a variable as their first index, and record it.
bool TakesVariableIndex(uint32_t n) { return n == 50 || n == 51 || n == 52 || n == 70; }

int BinaryOf(uint8_t opcode)
{
    static const char kOpcodes[] = "+-*/%><ZSAO^&|=!";
    for (int k = 0; k < XOP_BINARY_KINDS; k++)
        if (kOpcodes[k] == (char)opcode)
            return k;
    return -1;
}

int64_t Binary(int kind, int64_t x, int64_t y)
{
    switch (kind) {
    case XB_ADD: return AddWrap64(x, y);
    case XB_SUB: return SubWrap64(x, y);
    case XB_MUL: return MulWrap64(x, y);
    case XB_DIV: return DivWrap64(x, y);
    case XB_REM: return RemWrap64(x, y);
    case XB_GT: return x > y;
    case XB_LT: return x < y;
    case XB_GE: return x >= y;
    case XB_LE: return x <= y;
    case XB_AND: return x & y;
    case XB_OR: return x | y;
    case XB_XOR: return x ^ y;
    case XB_LAND: return x != 0 && y != 0;
    case XB_LOR: return x != 0 || y != 0;
    case XB_EQ: return x == y;
    default: return x != y;
    }
}

// The kind that takes its operands the other way round (b op' a = a op b),
// or -1.
int SwappedKind(int kind)
{
    switch (kind) {
    case XB_GT: return XB_LT;
    case XB_LT: return XB_GT;
    case XB_GE: return XB_LE;
    case XB_LE: return XB_GE;
    case XB_SUB:
    case XB_DIV:
    case XB_REM: return -1;
    default: return kind;
    }
}

enum NodeKind : uint8_t { N_CONST, N_LOAD, N_NEG, N_BINARY };

struct Node {
    NodeKind kind;
    uint8_t load;  // N_LOAD: XOP_VAR, XOP_VAR_DOUBLE, XOP_SYSTEM or XOP_LOOP
    uint8_t flags;
    uint8_t binary;   // N_BINARY: BinaryKind
    uint32_t number;  // N_LOAD
    int64_t value;    // N_CONST: the value; N_LOAD: the element (constant index)
    int a, b;         // children; N_LOAD by a run-time index: a is the index, else -1
    int64_t index;    // N_LOAD by a constant index: the index as given
};

struct Bracket {
    uint32_t number;
    int items;  // stack entries below the bracket
};

// The target of an element assignment: the variable and its index nodes.
struct ElementTarget {
    uint32_t number;
    int count;
    int indices[kExprMaxBrackets];
};

struct Compiler {
    Node nodes[96];
    int nodeCount;
    int stack[kCompiledStackDepth];
    int items;
    int machineDepth;  // the machine's own depth, placeholders included
    Bracket brackets[8];
    int bracketCount;
    int lastVarNode;    // the node of the last variable read in bytecode order
    int lastIndexNode;  // the node of the last index bracket
    CompiledGuard guards[8];
    int guardCount;
    // From 1: ops[0] is left for XOP_NOTE_TARGET, and 64 operations and the
    // assignment follow.
    CompiledOp ops[66];
    int opCount;
    int runtimeDepth, maxDepth;

    int NewNode(const Node &n)
    {
        if (nodeCount >= (int)(sizeof nodes / sizeof nodes[0]))
            return -1;
        nodes[nodeCount] = n;
        return nodeCount++;
    }
    bool Push(int node)
    {
        if (node < 0 || items >= kCompiledStackDepth || machineDepth + 1 >= kExprStackSize)
            return false;
        stack[items++] = node;
        machineDepth++;
        return true;
    }
    bool PushConst(int64_t v) { return Push(NewNode(Node{N_CONST, 0, 0, 0, 0, v, -1, -1, 0})); }
    // The guard of a variable read as a number: int64 or double (texts,
    // missing records and variables of no type are left to the machine).
    bool Guard(uint32_t number, uint32_t firstDimensionAbove, uint8_t *type)
    {
        VariableRecord *v = GetVariableRecord(number);
        if (!v || (v->type != VAR_INT && v->type != VAR_DOUBLE))
            return false;
        *type = v->type;
        for (int i = 0; i < guardCount; i++) {
            if (guards[i].var == v) {
                if (firstDimensionAbove > guards[i].firstDimensionAbove)
                    guards[i].firstDimensionAbove = firstDimensionAbove;
                return true;
            }
        }
        if (guardCount >= (int)(sizeof guards / sizeof guards[0]))
            return false;
        guards[guardCount++] = CompiledGuard{v, firstDimensionAbove, v->type};
        return true;
    }
    // A read of variable `number`: element 0 ("H"), the constant index
    // `index`, or the run-time index node `indexNode`.
    bool Read(uint32_t number, bool bracket, int64_t index, int indexNode)
    {
        uint8_t type;
        uint32_t above = bracket && indexNode < 0 ? (uint32_t)(uint64_t)index + 1 : 0;
        if (bracket && indexNode < 0 && (uint32_t)(uint64_t)index == UINT32_MAX)
            return false;  // never inside a variable: left to the machine's report
        if (TakesVariableIndex(number) || !Guard(number, above, &type))
            return false;
        Node n = {N_LOAD, XOP_SYSTEM, 0, 0, number, (int64_t)(uint32_t)(uint64_t)index, indexNode, -1, index};
        if (number >= kFirstScriptVariable)
            n.load = type == VAR_DOUBLE ? XOP_VAR_DOUBLE : XOP_VAR;
        else if (type == VAR_DOUBLE)
            n.flags = XF_DOUBLE;
        else if (number == kLoopCounterValue && gSystemValues[kLoopCounterValue].readInt == ReadLoopCounter)
            n.load = XOP_LOOP;
        else if (IsCallIntValue(number) && indexNode < 0)
            n.load = XOP_CALL_INT;
        if (!bracket)
            n.value = 0;
        // A read by a run-time index can fail: it then leaves the element of
        // the read before it in bytecode order, known here when that read's
        // index is.
        if (indexNode >= 0 && lastVarNode >= 0 && nodes[lastVarNode].a < 0) {
            n.flags |= XF_PREVIOUS_KNOWN;
            n.index = nodes[lastVarNode].value;
        }
        int node = NewNode(n);
        lastVarNode = node;
        if (bracket)
            lastIndexNode = node;
        return Push(node);
    }

    // Reads the bytecode onto the node stack. With target, the bytes are an
    // assignment's target ["V" variable][indices][")"]: its variable and the
    // nodes of its indices go to *target, the stack is left empty.
    bool Parse(const uint8_t *code, uint32_t length, ElementTarget *target)
    {
        const uint8_t *p = code, *end = code + length;
        while (p < end) {
            uint32_t left = (uint32_t)(end - p);
            uint32_t l;
            if (left < 3 || (l = LoadU16LE(p + 1)) > left - 3)
                return false;
            uint8_t opcode = p[0];
            const uint8_t *op = p + 3;
            p += 3 + l;
            bool ok = true;
            switch (opcode) {
            case 'B': ok = l >= 1 && PushConst((int8_t)op[0]); break;
            case 'W': ok = l >= 2 && PushConst((int16_t)LoadU16LE(op)); break;
            case 'I': ok = l >= 4 && PushConst((int32_t)LoadU32LE(op)); break;
            case 'L': ok = l >= 8 && PushConst((int64_t)LoadU64LE(op)); break;
            case 'F': {
                if (l < 8)
                    return false;
                uint64_t raw = LoadU64LE(op);
                double d;
                std::memcpy(&d, &raw, 8);
                ok = PushConst(TruncDoubleToInt64(d));
                break;
            }
            case 'H':
                // A sigil makes a reference value: left to the machine.
                ok = l >= 3 && op[0] != '`' && op[0] != '#' && Read(LoadU16LE(op + 1), false, 0, -1);
                break;
            case 'V':
                if (l < 3 || op[0] == '`' || op[0] == '#' || bracketCount >= 8 || machineDepth > 255 ||
                    machineDepth + 1 >= kExprStackSize)
                    return false;
                brackets[bracketCount++] = Bracket{LoadU16LE(op + 1), items};
                machineDepth++;  // the machine's placeholder; nothing at run time
                break;
            case ')': {
                if (bracketCount == 0)
                    return false;
                Bracket b = brackets[--bracketCount];
                if (target && bracketCount == 0) {
                    // The target's own bracket closes its bytes: its indices
                    // stay on the stack for XOP_ELEMENT, nothing is read.
                    int n = items - b.items;
                    if (p != end || b.items != 0 || n < 1 || n > kExprMaxBrackets)
                        return false;
                    target->number = b.number;
                    target->count = n;
                    for (int k = 0; k < n; k++)
                        target->indices[k] = stack[k];
                    items = 0;
                    break;
                }
                if (items != b.items + 1)
                    return false;  // one index only
                int index = stack[--items];
                machineDepth -= 2;
                if (nodes[index].kind == N_CONST)
                    ok = Read(b.number, true, nodes[index].value, -1);
                else
                    ok = Read(b.number, true, 0, index);
                break;
            }
            case 'R': {
                if (items < 1)
                    return false;
                int top = stack[items - 1];
                if (nodes[top].kind == N_CONST)
                    nodes[top].value = NegWrap64(nodes[top].value);
                else
                    stack[items - 1] = NewNode(Node{N_NEG, 0, 0, 0, 0, 0, top, -1, 0});
                ok = stack[items - 1] >= 0;
                break;
            }
            case 'i':  // a number stays as it is
                ok = items >= 1;
                break;
            case ',': break;
            default: {
                int kind = BinaryOf(opcode);
                if (kind < 0 || items < 2)
                    return false;
                int b = stack[--items], a = stack[--items];
                machineDepth -= 2;
                if (nodes[a].kind == N_CONST && nodes[b].kind == N_CONST)
                    ok = PushConst(Binary(kind, nodes[a].value, nodes[b].value));
                else
                    ok = Push(NewNode(Node{N_BINARY, 0, 0, (uint8_t)kind, 0, 0, a, b, 0}));
                break;
            }
            }
            if (!ok)
                return false;
        }
        return !target || target->count > 0;
    }

    bool Emit(uint8_t code, uint32_t number, int64_t imm, uint8_t flags)
    {
        if (opCount >= 64)
            return false;
        ops[1 + opCount++] = CompiledOp{code, flags, 0, number, GetVariableRecord(number), imm};
        return true;
    }
    // A node that an operation can take as its second operand.
    int OperandOf(int node) const
    {
        const Node &n = nodes[node];
        if (n.kind == N_CONST)
            return XOPD_CONST;
        if (n.kind == N_LOAD && n.a < 0 && n.load == XOP_VAR)
            return XOPD_VAR;
        if (n.kind == N_LOAD && n.a < 0 && n.load == XOP_LOOP)
            return XOPD_LOOP;
        return -1;
    }
    bool EmitOperand(int kind, int node)
    {
        const Node &n = nodes[node];
        int operand = OperandOf(node);
        int64_t imm = n.value;
        // A constant divisor of 0 or -1 becomes the multiplication that gives
        // the same result (x / 0 = x % 0 = x % -1 = x * 0, x / -1 = x * -1,
        // all wrapping), so the division by a constant needs no test.
        if (operand == XOPD_CONST && (kind == XB_DIV || kind == XB_REM) && (imm == 0 || imm == -1)) {
            imm = kind == XB_DIV ? imm : 0;
            kind = XB_MUL;
        }
        return Emit((uint8_t)(XOP_BINARY + kind * XOPD_COUNT + operand), n.number, imm, 0);
    }
    bool Spill()
    {
        if (++runtimeDepth > maxDepth)
            maxDepth = runtimeDepth;
        return runtimeDepth <= kCompiledStackDepth;
    }
    // A load after Spill: its form that spills the top entry when there is one.
    uint8_t LoadCode(uint8_t load) const
    {
        if (runtimeDepth == 1)
            return load;
        switch (load) {
        case XOP_CONST: return XOP_SPILL_CONST;
        case XOP_VAR: return XOP_SPILL_VAR;
        case XOP_VAR_DOUBLE: return XOP_SPILL_VAR_DOUBLE;
        case XOP_SYSTEM: return XOP_SPILL_SYSTEM;
        case XOP_CALL_INT: return XOP_SPILL_CALL_INT;
        default: return XOP_SPILL_LOOP;
        }
    }
    bool Generate(int node)
    {
        const Node &n = nodes[node];
        switch (n.kind) {
        case N_CONST: return Spill() && Emit(LoadCode(XOP_CONST), 0, n.value, 0);
        case N_NEG: return Generate(n.a) && Emit(XOP_NEG, 0, 0, 0);
        case N_LOAD: {
            if (n.a >= 0)  // the index on top becomes the value
                return Generate(n.a) && Emit((uint8_t)(n.load + 1), n.number, n.index, n.flags);
            return Spill() && Emit(LoadCode(n.load), n.number, n.value, n.flags);
        }
        case N_BINARY: {
            if (OperandOf(n.b) >= 0)
                return Generate(n.a) && EmitOperand(n.binary, n.b);
            int swapped = SwappedKind(n.binary);
            // The left operand read after the right one: reads of script
            // variables and the loop counter have no effect to keep in order.
            if (swapped >= 0 && OperandOf(n.a) >= 0)
                return Generate(n.b) && EmitOperand(swapped, n.a);
            if (!Generate(n.a) || !Generate(n.b))
                return false;
            runtimeDepth--;
            return Emit((uint8_t)(XOP_BINARY + n.binary * XOPD_COUNT + XOPD_STACK), 0, 0, 0);
        }
        }
        return false;
    }
};

}  // namespace

// The list of `target op= value`, or of the value alone (asValue; target
// and op unused).
// With targetCode, the assignment's target is one element of an int64
// script variable: its indices are computed and the element found first
// (XOP_ELEMENT), as the machine evaluates the target before the value.
namespace {
// The block command a condition is compiled with.
struct BlockCommand {
    bool opens;
    uint32_t jump, end;
};
}  // namespace

static CompiledExpr *Compile(const uint8_t *code, uint32_t length, uint32_t target, uint8_t op, bool asValue,
                             bool failingReads, const uint8_t *targetCode = nullptr,
                             uint32_t targetLength = 0, const BlockCommand *block = nullptr)
{
    if (!code || length == 0 || op > 8)
        return nullptr;
    Compiler c;
    std::memset(&c, 0, sizeof c);
    c.lastVarNode = -1;
    c.lastIndexNode = -1;
    const bool element = targetCode != nullptr;
    if (element) {
        ElementTarget et{};
        uint8_t type = VAR_NONE;
        if (!c.Parse(targetCode, targetLength, &et) || et.number < kFirstScriptVariable ||
            !c.Guard(et.number, 0, &type) || type != VAR_INT)
            return nullptr;
        for (int k = 0; k < et.count; k++)
            if (!c.Generate(et.indices[k]))
                return nullptr;
        KT_ASSERT(c.runtimeDepth == et.count);
        // Outside its variable, the element leaves the machine's record of
        // the last read of its indices.
        const bool known = c.lastVarNode >= 0 && c.nodes[c.lastVarNode].a < 0;
        if (!c.Emit(et.count == 1 ? XOP_ELEMENT_1 : XOP_ELEMENT, et.number,
                    known ? c.nodes[c.lastVarNode].value : 0, known ? XF_PREVIOUS_KNOWN : 0))
            return nullptr;
        c.ops[c.opCount].count = (uint16_t)et.count;
        // The indices are taken; the value is evaluated from a fresh machine,
        // whose reads follow the element's.
        target = et.number;
        c.runtimeDepth = 0;
        c.items = 0;
        c.bracketCount = 0;
        c.machineDepth = 0;
        c.lastVarNode = -1;
        c.lastIndexNode = -1;
    }
    if (!c.Parse(code, length, nullptr))
        return nullptr;
    // The result is entry 0; anything left above it would not be used. The
    // target is guarded with the values: an int64 variable.
    uint8_t targetType = VAR_INT;
    if (c.items != 1 || c.bracketCount != 0 || !c.Generate(c.stack[0]))
        return nullptr;
    if (!asValue && !element &&
        (target < kFirstScriptVariable || !c.Guard(target, 0, &targetType) || targetType != VAR_INT))
        return nullptr;
    // The run keeps the entries below the accumulator in a fixed array of
    // kCompiledStackDepth: the list must never spill past it, and must end
    // with every spill taken back (the result alone, in the accumulator).
    KT_ASSERT(c.maxDepth <= kCompiledStackDepth && c.runtimeDepth == 1);
    bool seen = false, readsLoopCounter = false, readsCallValues = false;
    for (int i = 1; i <= c.opCount; i++) {
        // A spilling load is its load for what it reads.
        uint8_t code = c.ops[i].code == XOP_SPILL_SYSTEM ? (uint8_t)XOP_SYSTEM
            : c.ops[i].code == XOP_SPILL_LOOP            ? (uint8_t)XOP_LOOP
            : c.ops[i].code == XOP_SPILL_CALL_INT        ? (uint8_t)XOP_CALL_INT
                                                         : c.ops[i].code;
        if (code == XOP_CALL_INT)
            readsCallValues = true;
        if (code == XOP_LOOP || code == XOP_LOOP_AT ||
            (code >= XOP_BINARY && (code - XOP_BINARY) % XOPD_COUNT == XOPD_LOOP))
            readsLoopCounter = true;
        bool at =
            code == XOP_SYSTEM_AT || code == XOP_VAR_AT || code == XOP_VAR_DOUBLE_AT || code == XOP_LOOP_AT;
        if (at && asValue && !failingReads)
            return nullptr;
        if (at || code == XOP_SYSTEM)
            seen = true;
    }
    if (asValue && block) {
        // The command's check and the reset first, the branch last.
        c.ops[0] = CompiledOp{block->opens ? (uint8_t)XOP_OPEN_BLOCK : (uint8_t)XOP_INNERMOST_BLOCK,
                              0,
                              0,
                              0,
                              nullptr,
                              (int64_t)block->end};
        c.ops[c.opCount + 1] = CompiledOp{XOP_BRANCH, 0, 0, block->jump, nullptr, 0};
        seen = true;
    } else if (asValue) {
        // The reset first, and acc handed over with the known record last.
        c.ops[0] = CompiledOp{XOP_BEGIN_VALUE, 0, 0, 0, nullptr, 0};
        c.ops[c.opCount + 1] = CompiledOp{XOP_RESULT, 0, 0, 0, nullptr, 0};
        seen = true;
    }
    if (element) {
        // The target's evaluation begins the list, and the element is
        // assigned at its end.
        c.ops[0] = CompiledOp{XOP_BEGIN_ELEMENT, 0, 0, target, nullptr, 0};
        c.ops[c.opCount + 1] = CompiledOp{op == 0 ? (uint8_t)XOP_STORE_ELEMENT : (uint8_t)XOP_ASSIGN_ELEMENT,
                                          0,
                                          0,
                                          target,
                                          GetVariableRecord(target),
                                          op};
        seen = true;
    } else if (!asValue) {
        c.ops[0] = CompiledOp{XOP_NOTE_TARGET, 0, 0, target, nullptr, 0};
        uint8_t last = op == 0 ? (seen ? XOP_STORE : XOP_STORE_WHOLE_RECORD)
                               : (seen ? XOP_ASSIGN : XOP_ASSIGN_WHOLE_RECORD);
        c.ops[c.opCount + 1] = CompiledOp{last, 0, 0, target, GetVariableRecord(target), op};
    }
    const CompiledOp *first = seen ? c.ops : c.ops + 1;
    int count = c.opCount + 1 + seen;  // the assignment included
    CompiledExpr *x =
        (CompiledExpr *)KtCalloc(1, sizeof(CompiledExpr) + sizeof(CompiledOp) * (size_t)(count - 1));
    if (!x)
        return nullptr;
    x->opCount = (uint16_t)count;
    x->readsLoopCounter = readsLoopCounter;
    x->readsCallValues = readsCallValues;
    x->guardCount = (uint8_t)c.guardCount;
    x->target = target;
    x->lastVarNumber = target;
    if (c.lastVarNode >= 0 && c.nodes[c.lastVarNode].a < 0) {
        x->lastVarKnown = 1;
        x->lastVarNumber = c.nodes[c.lastVarNode].number;
        x->lastElementIndex = c.nodes[c.lastVarNode].value;
    }
    if (c.lastIndexNode >= 0 && c.nodes[c.lastIndexNode].a < 0) {
        x->lastIndexKnown = 1;
        x->indexCount = 1;
        x->lastIndexValue = c.nodes[c.lastIndexNode].index;
    }
    std::memcpy(x->guards, c.guards, sizeof c.guards);
    std::memcpy(x->ops, first, sizeof(CompiledOp) * (size_t)count);
    return x;
}

CompiledExpr *CompileIntAssignment(const uint8_t *code, uint32_t length, uint32_t target, uint8_t op)
{
    return Compile(code, length, target, op, false, true);
}

CompiledExpr *CompileElementAssignment(const uint8_t *targetCode, uint32_t targetLength, const uint8_t *code,
                                       uint32_t length, uint8_t op)
{
    if (!targetCode || targetLength == 0)
        return nullptr;
    return Compile(code, length, 0, op, false, true, targetCode, targetLength);
}

CompiledExpr *CompileIntValue(const uint8_t *code, uint32_t length, bool failingReads)
{
    return Compile(code, length, 0, 0, true, failingReads);
}

CompiledExpr *CompileCondition(const uint8_t *code, uint32_t length, bool opensBlock, uint32_t jump,
                               uint32_t end)
{
    const BlockCommand block = {opensBlock, jump, end};
    return Compile(code, length, 0, 0, true, false, nullptr, 0, &block);
}

void FreeCompiledExpr(CompiledExpr *expr) { std::free(expr); }

// ---- running ------------------------------------------------------------------------------

namespace {

// Element e of an int64 script variable as the machine pushes it.
inline int64_t IntValue(const VariableRecord *v, int64_t e)
{
    return e < v->elementCount && v->intElements ? v->intElements[e] : 0;
}

inline int64_t DoubleValue(const VariableRecord *v, int64_t e)
{
    return e < v->elementCount && v->floatElements ? TruncDoubleToInt64(v->floatElements[e]) : 0;
}

inline int64_t SystemValue(uint32_t n, uint8_t flags, int64_t e)
{
    return (flags & XF_DOUBLE) ? TruncDoubleToInt64(FetchNumericValue(n, e)) : ReadSystemValue(n, e);
}

// Reports an index outside its variable as the machine's ")" does, with the
// machine's record of the bracket left as it leaves it. -1.
int IndexOutside(const CompiledOp *op, int64_t index)
{
    ExprMachine &m = gExprMachine;
    if (op->flags & XF_PREVIOUS_KNOWN)
        m.lastElementIndex = op->imm;
    uint32_t number = op->number;
    m.indexCount = 1;
    m.indexValues[0] = index;
    m.lastVarNumber = number;
    m.lastSigil = 0;
    ReportScriptErrorNoArgs(kErrIndexRange, kFatal);
    return -1;
}

}  // namespace

// The guards of x after gVariableShapeVersion moved: 0 when they hold (and
// are taken to hold until it moves again), 1 when one failed.
static int CheckGuards(CompiledExpr *x)
{
    for (int i = 0; i < x->guardCount; i++) {
        const CompiledGuard &g = x->guards[i];
        if (g.var->type != g.type || g.var->dimensions[0] < g.firstDimensionAbove)
            return 1;
    }
    if (x->readsLoopCounter && gSystemValues[kLoopCounterValue].readInt != ReadLoopCounter)
        return 1;
    if (x->readsCallValues &&
        (gSystemValues[kCallParamValue].readInt != ReadCallInt ||
         gSystemValues[kCallReturnValue].readInt != ReadCallInt))
        return 1;
    x->guardsHeldAt = gVariableShapeVersion;
    return 0;
}

// The operations run with the top entry in acc and the entries below it
// spilled to the stack: a load spills acc first unless it is the first
// entry (the compiler chose its form). Each operation jumps straight to the next one's
// code through the label table (threaded code: no loop test, and a jump of
// its own per operation for the branch predictor); the assignment leaves.
static int RunCompiled(CompiledExpr *x, int64_t *out, CompiledChain *chain)
{
// The four operand forms of each two-operand kind, in CompiledOpCode order:
// the kind's name, its result, and its result by a constant (the constant
// divisors 0 and -1 never get here).
#define KOTAVE_BINARY_KINDS(X)                      \
    X(ADD, AddWrap64(acc, b), AddWrap64(acc, b))    \
    X(SUB, SubWrap64(acc, b), SubWrap64(acc, b))    \
    X(MUL, MulWrap64(acc, b), MulWrap64(acc, b))    \
    X(DIV, DivWrap64(acc, b), acc / b)              \
    X(REM, RemWrap64(acc, b), acc % b)              \
    X(GT, acc > b, acc > b)                         \
    X(LT, acc < b, acc < b)                         \
    X(GE, acc >= b, acc >= b)                       \
    X(LE, acc <= b, acc <= b)                       \
    X(AND, acc &b, acc &b)                          \
    X(OR, acc | b, acc | b)                         \
    X(XOR, acc ^ b, acc ^ b)                        \
    X(LAND, acc != 0 && b != 0, acc != 0 && b != 0) \
    X(LOR, acc != 0 || b != 0, acc != 0 || b != 0)  \
    X(EQ, acc == b, acc == b)                       \
    X(NE, acc != b, acc != b)
#define KOTAVE_BINARY_LABELS(name, expr, byConstant) \
    &&name##_STACK, &&name##_CONST, &&name##_VAR, &&name##_LOOP,
    static const void *const kLabels[] = {&&L_CONST,
                                          &&L_VAR,
                                          &&L_VAR_AT,
                                          &&L_VAR_DOUBLE,
                                          &&L_VAR_DOUBLE_AT,
                                          &&L_SYSTEM,
                                          &&L_SYSTEM_AT,
                                          &&L_LOOP,
                                          &&L_LOOP_AT,
                                          &&L_CALL_INT,
                                          &&L_NEG,
                                          &&L_NOTE_TARGET,
                                          &&L_ASSIGN,
                                          &&L_ASSIGN_WHOLE_RECORD,
                                          &&L_STORE,
                                          &&L_STORE_WHOLE_RECORD,
                                          &&L_BEGIN_VALUE,
                                          &&L_RESULT,
                                          &&L_BEGIN_ELEMENT,
                                          &&L_ELEMENT_1,
                                          &&L_ELEMENT,
                                          &&L_ASSIGN_ELEMENT,
                                          &&L_STORE_ELEMENT,
                                          &&L_OPEN_BLOCK,
                                          &&L_INNERMOST_BLOCK,
                                          &&L_BRANCH,
                                          &&L_SPILL_CONST,
                                          &&L_SPILL_VAR,
                                          &&L_SPILL_VAR_DOUBLE,
                                          &&L_SPILL_SYSTEM,
                                          &&L_SPILL_LOOP,
                                          &&L_SPILL_CALL_INT,
                                          KOTAVE_BINARY_KINDS(KOTAVE_BINARY_LABELS)};
#undef KOTAVE_BINARY_LABELS
    static_assert(sizeof kLabels / sizeof kLabels[0] ==
                      (int)XOP_BINARY + (int)XOP_BINARY_KINDS * (int)XOPD_COUNT,
                  "a label for every operation");

    if (x->guardsHeldAt != gVariableShapeVersion && CheckGuards(x))
        return COMPILED_CHAIN_HANDLER;
    ExprMachine &m = gExprMachine;
    int64_t stack[kCompiledStackDepth + 1];
    int64_t *below = stack;  // where the next spill goes
    int64_t acc = 0, b, index, e, element = 0;
    int chained = 0;  // a list after the first of a chain
    // The chain's instruction: its task, pc, statement and block frame.
    TaskObject *task = nullptr;
    uint32_t pc = 0;
    const CompiledStatement *following = nullptr;
    BlockFrame *frame = nullptr;
    // Each statement kind's step in a chain, in CompiledStatementKind order.
    static const void *const kStatements[] = {&&chain_leave, &&chain_list,  &&chain_leave,  &&chain_leave,
                                              &&chain_leave, &&chain_leave, &&chain_repeat, &&chain_list,
                                              &&chain_list,  &&chain_else,  &&chain_skip,   &&chain_end};
    static_assert(sizeof kStatements / sizeof kStatements[0] == STATEMENT_KIND_COUNT,
                  "a step for every kind");
    const CompiledOp *op = x->ops;
#define KOTAVE_NEXT goto *kLabels[(++op)->code]
    goto *kLabels[op->code];
// Each spilling load goes on into its load.
L_SPILL_CONST:
    *below++ = acc;
L_CONST:
    acc = op->imm;
    KOTAVE_NEXT;
L_SPILL_VAR:
    *below++ = acc;
L_VAR:
    acc = IntValue(op->var, op->imm);
    KOTAVE_NEXT;
L_SPILL_VAR_DOUBLE:
    *below++ = acc;
L_VAR_DOUBLE:
    acc = DoubleValue(op->var, op->imm);
    KOTAVE_NEXT;
L_SPILL_SYSTEM:
    *below++ = acc;
L_SYSTEM:
    acc = SystemValue(op->number, op->flags, op->imm);
    KOTAVE_NEXT;
L_SPILL_LOOP:
    *below++ = acc;
L_LOOP:
    acc = LoopCounterIn(*gCurrentTask);
    KOTAVE_NEXT;
L_SPILL_CALL_INT:
    *below++ = acc;
L_CALL_INT:
    acc = CallIntIn(*gCurrentTask, op->number, op->imm);
    KOTAVE_NEXT;
L_NEG:
    acc = NegWrap64(acc);
    KOTAVE_NEXT;
L_BEGIN_VALUE:
    ResetExprMachine(EXPR_INT);
    KOTAVE_NEXT;
// The block command's own work before its condition, as its handler does it.
L_OPEN_BLOCK : {
    TaskObject *t = gCurrentTask;
    const int depth = t->blockDepth;
    if (depth < 0 || depth + 1 >= kFlowStackDepth || !t->blockFrames[depth] || !t->blockFrames[depth + 1])
        goto handler;  // a report to make or a frame to allocate
    BlockFrame *f = t->blockFrames[depth];
    f->startPc = gCurrentPc;
    f->savedLoopDepth = (uint8_t)t->loopDepth;
    f->endPc = (uint32_t)op->imm;
    t->blockDepth = (int8_t)(depth + 1);
    ResetExprMachine(EXPR_INT);
    KOTAVE_NEXT;
}
L_INNERMOST_BLOCK:
    if (!InnermostBlockIn(gCurrentTask))
        goto handler;  // the report of a branch with no block open
    ResetExprMachine(EXPR_INT);
    KOTAVE_NEXT;
// The handler must run the statement: the caller runs it for the first
// list; a chained one is handed back to the runner as it stands (its pc
// back, checked already).
handler:
    if (!chained)
        return COMPILED_CHAIN_HANDLER;
    gCurrentTask->pc = gCurrentPc;
    return COMPILED_CHAIN_HANDED_BACK;
// The record after the target was evaluated (a lone variable: element 0, no
// index, no reference).
L_NOTE_TARGET:
    m.lastVarNumber = op->number;
    m.lastElementIndex = 0;
    m.mode = EXPR_INT;
    m.isReference = 0;
    m.lastSigil = 0;
    m.indexCount = 0;
    m.indexValues[0] = 0;
    KOTAVE_NEXT;
// An element assignment's target: the record as the target's evaluation
// begins, then its element, then the record as the value's evaluation begins
// (the last variable and element the target's, the index bracket reset).
L_BEGIN_ELEMENT:
    m.mode = EXPR_INT;
    m.isReference = 0;
    m.lastSigil = 0;
    m.indexCount = 0;
    m.indexValues[0] = 0;
    KOTAVE_NEXT;
L_ELEMENT_1:
    index = acc;
    if ((uint32_t)(uint64_t)index >= op->var->dimensions[0]) {
        if (op->flags & XF_PREVIOUS_KNOWN)
            m.lastElementIndex = op->imm;
        m.indexCount = 1;
        m.indexValues[0] = index;
        m.lastVarNumber = op->number;
        ReportScriptErrorNoArgs(kErrIndexRange, kFatal);
        return -1;
    }
    element = (uint32_t)(uint64_t)index;
    m.lastVarNumber = op->number;
    m.lastElementIndex = element;
    m.indexCount = 0;
    m.indexValues[0] = 0;
    KOTAVE_NEXT;
L_ELEMENT : {
    // The first indices were spilled, the last is on top.
    const int count = op->count;
    below -= count - 1;
    below[count - 1] = acc;
    for (int k = 0; k < count; k++)
        m.indexValues[k] = below[k];
    m.lastVarNumber = op->number;
    element = VarElementPosition(op->var, below, count);
    if (element < 0) {
        if (op->flags & XF_PREVIOUS_KNOWN)
            m.lastElementIndex = op->imm;
        m.indexCount = (int8_t)count;
        ReportScriptErrorNoArgs(kErrIndexRange, kFatal);
        return -1;
    }
    m.lastElementIndex = element;
    m.indexCount = 0;
    m.indexValues[0] = 0;
    KOTAVE_NEXT;
}
// A read by the index on top: its lower 32 bits, unsigned, must be below the
// first dimension. The machine's record is left as its ")" leaves it; a later
// read whose element is known sets it again at the end.
#define KOTAVE_READ_AT(value)                                \
    index = acc;                                             \
    if ((uint32_t)(uint64_t)index >= op->var->dimensions[0]) \
        return IndexOutside(op, index);                      \
    e = (uint32_t)(uint64_t)index;                           \
    acc = value;                                             \
    m.indexCount = 1;                                        \
    m.indexValues[0] = index;                                \
    m.lastVarNumber = op->number;                            \
    m.lastElementIndex = e;                                  \
    KOTAVE_NEXT;
L_VAR_AT:
    KOTAVE_READ_AT(IntValue(op->var, e))
L_VAR_DOUBLE_AT:
    KOTAVE_READ_AT(DoubleValue(op->var, e))
L_SYSTEM_AT:
    KOTAVE_READ_AT(SystemValue(op->number, op->flags, e))
L_LOOP_AT:
    KOTAVE_READ_AT(LoopCounterIn(*gCurrentTask))
#undef KOTAVE_READ_AT
#define KOTAVE_BINARY_BODIES(name, expr, byConstant) \
    name##_STACK : b = acc;                          \
    acc = *--below;                                  \
    acc = expr;                                      \
    KOTAVE_NEXT;                                     \
    name##_CONST : b = op->imm;                      \
    acc = byConstant;                                \
    KOTAVE_NEXT;                                     \
    name##_VAR : b = IntValue(op->var, op->imm);     \
    acc = expr;                                      \
    KOTAVE_NEXT;                                     \
    name##_LOOP : b = LoopCounterIn(*gCurrentTask);  \
    acc = expr;                                      \
    KOTAVE_NEXT;
    KOTAVE_BINARY_KINDS(KOTAVE_BINARY_BODIES)
#undef KOTAVE_BINARY_BODIES
#undef KOTAVE_BINARY_KINDS
#undef KOTAVE_NEXT
#define KOTAVE_WHOLE_RECORD               \
    m.mode = EXPR_INT;                    \
    m.isReference = 0;                    \
    m.lastSigil = 0;                      \
    m.indexCount = x->indexCount;         \
    m.indexValues[0] = x->lastIndexValue; \
    m.lastVarNumber = x->lastVarNumber;   \
    m.lastElementIndex = x->lastElementIndex;
#define KOTAVE_KNOWN_RECORD                       \
    if (x->lastIndexKnown) {                      \
        m.indexCount = 1;                         \
        m.indexValues[0] = x->lastIndexValue;     \
    }                                             \
    if (x->lastVarKnown) {                        \
        m.lastVarNumber = x->lastVarNumber;       \
        m.lastElementIndex = x->lastElementIndex; \
    }
L_STORE_WHOLE_RECORD:
    KOTAVE_WHOLE_RECORD
    goto store;
L_ASSIGN_WHOLE_RECORD:
    KOTAVE_WHOLE_RECORD
    goto assign;
L_STORE:
    KOTAVE_KNOWN_RECORD
    goto store;
L_RESULT:
    KT_ASSERT(below == stack && out);
    KOTAVE_KNOWN_RECORD
    // The machine leaves its result as its one entry.
    m.intStack[0] = acc;
    m.depth = 1;
    *out = acc;
    return 0;
L_STORE_ELEMENT:
    KT_ASSERT(below == stack);
    KOTAVE_KNOWN_RECORD
    // The target's guard held at the start; a reader run by the value may
    // still have changed the variable, as the operators check.
    if (op->var->type == VAR_INT && element < op->var->elementCount && op->var->intElements)
        op->var->intElements[element] = acc;
    goto finished;
L_ASSIGN_ELEMENT:
    KT_ASSERT(below == stack);
    KOTAVE_KNOWN_RECORD
    gAssignOps[op->imm](op->var, element, acc, 0.0);
    goto finished;
L_BRANCH:
    KT_ASSERT(below == stack);
    KOTAVE_KNOWN_RECORD
    m.intStack[0] = acc;
    m.depth = 1;
    if (acc == 0) {
        TaskObject *t = gCurrentTask;
        t->pc = op->number ? op->number : InnermostBlockIn(t)->endPc;
    }
    goto finished;
L_ASSIGN:
    KOTAVE_KNOWN_RECORD
assign:
    KT_ASSERT(below == stack);
    gAssignOps[op->imm](op->var, 0, acc, 0.0);
    goto finished;
store:
    KT_ASSERT(below == stack);
    if (op->var->elementCount > 0 && op->var->intElements)
        op->var->intElements[0] = acc;
    goto finished;
// The statement is done. In a chain, the runner's next instruction runs
// here while it is one of the statements that can (the runner's own steps:
// the budget counted, the pc and the event flag tested, gCurrentPc set);
// any other, or a list whose guards must be checked again, is handed back
// to the runner with its checks done, nothing done for it.
finished:
    if (!chain)
        return 0;
next:
    if (--chain->left == 0)
        return 0;
    task = gCurrentTask;
    pc = task->pc;
    if (pc >= chain->count || gEventPending.load(std::memory_order_relaxed))
        return 0;
    following = &chain->statements[pc];
    KT_ASSERT(following->kind < STATEMENT_KIND_COUNT);
    goto *kStatements[following->kind];
chain_list:
    // A compiled assignment always has its list; a condition may not.
    if (!following->value || following->value->guardsHeldAt != gVariableShapeVersion)
        return COMPILED_CHAIN_HANDED_BACK;
    gCurrentPc = pc;
    task->pc = pc + 1;
    x = following->value;
    below = stack;
    op = x->ops;
    chained = 1;
    goto *kLabels[op->code];
chain_repeat:
    gCurrentPc = pc;
    if (RepeatLoop(task))
        goto next;
    return COMPILED_CHAIN_HANDED_BACK;
chain_else:
    if (!InnermostBlockIn(task))
        return COMPILED_CHAIN_HANDED_BACK;
    gCurrentPc = pc;
    task->pc = pc + 1;
    goto next;
chain_skip:
    if (!(frame = InnermostBlockIn(task)))
        return COMPILED_CHAIN_HANDED_BACK;
    gCurrentPc = pc;
    task->pc = frame->endPc;
    goto next;
chain_end:
    if (!(frame = InnermostBlockIn(task)))
        return COMPILED_CHAIN_HANDED_BACK;
    gCurrentPc = pc;
    task->pc = pc + 1;
    task->blockDepth--;
    frame->endPc = 0;
    goto next;
chain_leave:
    return COMPILED_CHAIN_HANDED_BACK;
#undef KOTAVE_WHOLE_RECORD
#undef KOTAVE_KNOWN_RECORD
}

int RunCompiledAssignment(CompiledExpr *x) { return RunCompiled(x, nullptr, nullptr); }

int RunCompiledChain(CompiledExpr *x, CompiledChain *chain) { return RunCompiled(x, nullptr, chain); }

int RunCompiledValue(CompiledExpr *x, int64_t *out) { return RunCompiled(x, out, nullptr); }
