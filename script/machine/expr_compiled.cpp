// The compiler of assignments' integer values and the runner of the compiled
// assignments.
#include "script/machine/expr_compiled.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/errors.h"
#include "base/arith.h"
#include "base/bytes.h"
#include "base/cp932.h"
#include "base/kt_assert.h"
#include "base/numtext.h"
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

// The double machine's result of a two-operand kind (its "%" and the bit
// operations leave the first operand).
double DoubleBinary(int kind, double x, double y)
{
    switch (kind) {
    case XB_ADD: return x + y;
    case XB_SUB: return x - y;
    case XB_MUL: return x * y;
    case XB_DIV: return DivDouble(x, y);
    case XB_GT: return x > y;
    case XB_LT: return x < y;
    case XB_GE: return x >= y;
    case XB_LE: return x <= y;
    case XB_LAND: return x != 0 && y != 0;
    case XB_LOR: return x != 0 || y != 0;
    case XB_EQ: return x == y;
    case XB_NE: return x != y;
    default: return x;
    }
}

int64_t DoubleBits(double d)
{
    int64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// N_TEXT_CONST: a constant text (value its length, textOffset its place in
// the pool); N_TO_TEXT: the decimal text of an integer (a); N_CONCAT: two
// texts joined (a then b).
enum NodeKind : uint8_t { N_CONST, N_LOAD, N_NEG, N_BINARY, N_TEXT_CONST, N_TO_TEXT, N_CONCAT };

// What a node gives: an int64, a double (outside the index brackets of a
// double value) or a text.
enum ValueKind : uint8_t { VK_INT = 0, VK_DOUBLE = 1, VK_TEXT = 2 };

struct Node {
    NodeKind kind;
    uint8_t load;  // N_LOAD: XOP_VAR, XOP_VAR_DOUBLE, XOP_SYSTEM, XOP_LOOP or XOP_T_VAR
    uint8_t flags;
    uint8_t binary;   // N_BINARY: BinaryKind
    uint32_t number;  // N_LOAD
    int64_t value;    // N_CONST: the value; N_LOAD: the element (constant index)
    int a, b;         // children; N_LOAD by a run-time index: a is the index, else -1
    int64_t index;    // N_LOAD by a constant index: the index as given
    uint8_t vk;       // ValueKind
    double dvalue;    // N_CONST of VK_DOUBLE
    uint32_t textOffset;
};

// A node of the first nine fields, its value an int64.
Node MakeNode(NodeKind kind, uint8_t load, uint8_t flags, uint8_t binary, uint32_t number, int64_t value,
              int a, int b, int64_t index)
{
    Node n = {kind, load, flags, binary, number, value, a, b, index, VK_INT, 0.0, 0};
    return n;
}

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
    // The kind of each entry of the run's stack, from 1 (the top at
    // runtimeDepth).
    uint8_t kinds[kCompiledStackDepth + 2];
    // The machine's mode of the value (EXPR_INT but for a typed assignment's
    // value), and its constant texts.
    uint8_t valueMode;
    char texts[kTextBufferSize];
    uint32_t textsUsed;

    // Numbers are doubles outside the index brackets of a double mode, and
    // texts are values outside the brackets of a text mode.
    bool DoubleContext() const
    {
        return (valueMode == EXPR_DOUBLE || valueMode == EXPR_TEXT_DOUBLE) && bracketCount == 0;
    }
    bool TextContext() const { return valueMode >= EXPR_TEXT_INT && bracketCount == 0; }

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
    bool PushConst(int64_t v) { return Push(NewNode(MakeNode(N_CONST, 0, 0, 0, 0, v, -1, -1, 0))); }
    bool PushDoubleConst(double d)
    {
        Node n = MakeNode(N_CONST, 0, 0, 0, 0, 0, -1, -1, 0);
        n.vk = VK_DOUBLE;
        n.dvalue = d;
        return Push(NewNode(n));
    }
    // A number constant as the machine pushes it in this place.
    bool PushNumber(int64_t v) { return DoubleContext() ? PushDoubleConst((double)v) : PushConst(v); }
    // The guard of a variable read as a number: int64 or double; a text
    // script variable where texts are values, or as a target (missing
    // records and variables of no type are left to the machine).
    bool Guard(uint32_t number, uint32_t firstDimensionAbove, uint8_t *type, bool text = false)
    {
        VariableRecord *v = GetVariableRecord(number);
        if (!v || (v->type != VAR_INT && v->type != VAR_DOUBLE && !(text && v->type == VAR_TEXT)))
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
        if (TakesVariableIndex(number) ||
            !Guard(number, above, &type, TextContext() && number >= kFirstScriptVariable))
            return false;
        Node n = MakeNode(N_LOAD, XOP_SYSTEM, 0, 0, number, (int64_t)(uint32_t)(uint64_t)index, indexNode, -1,
                          index);
        n.vk = type == VAR_TEXT ? VK_TEXT : DoubleContext() ? VK_DOUBLE : VK_INT;
        if (number >= kFirstScriptVariable)
            n.load = type == VAR_DOUBLE ? XOP_VAR_DOUBLE : type == VAR_TEXT ? XOP_T_VAR : XOP_VAR;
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
            case 'B': ok = l >= 1 && PushNumber((int8_t)op[0]); break;
            case 'W': ok = l >= 2 && PushNumber((int16_t)LoadU16LE(op)); break;
            case 'I': ok = l >= 4 && PushNumber((int32_t)LoadU32LE(op)); break;
            case 'L': ok = l >= 8 && PushNumber((int64_t)LoadU64LE(op)); break;
            case 'F': {
                if (l < 8)
                    return false;
                uint64_t raw = LoadU64LE(op);
                double d;
                std::memcpy(&d, &raw, 8);
                ok = DoubleContext() ? PushDoubleConst(d) : PushConst(TruncDoubleToInt64(d));
                break;
            }
            case 'M': {
                // A text where texts are values: kept in the pool.
                if (!TextContext() || l < 1)
                    return false;
                char text[kTextBufferSize];
                uint32_t n = DecodeTextOperand(op, l, text);
                if (n > sizeof texts - textsUsed)
                    return false;
                std::memcpy(texts + textsUsed, text, n);
                Node t = MakeNode(N_TEXT_CONST, 0, 0, 0, 0, (int64_t)n, -1, -1, 0);
                t.vk = VK_TEXT;
                t.textOffset = textsUsed;
                textsUsed += n;
                ok = Push(NewNode(t));
                break;
            }
            case 's': {
                // An integer made text (a text stays as it is).
                if (!TextContext() || items < 1)
                    return false;
                int top = stack[items - 1];
                if (nodes[top].vk == VK_TEXT)
                    break;
                if (nodes[top].vk != VK_INT)
                    return false;
                Node t = MakeNode(N_TO_TEXT, 0, 0, 0, 0, 0, top, -1, 0);
                t.vk = VK_TEXT;
                stack[items - 1] = NewNode(t);
                ok = stack[items - 1] >= 0;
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
                if (nodes[top].vk == VK_TEXT)
                    return false;
                if (nodes[top].kind == N_CONST && nodes[top].vk == VK_DOUBLE) {
                    nodes[top].dvalue = -nodes[top].dvalue;
                } else if (nodes[top].kind == N_CONST) {
                    nodes[top].value = NegWrap64(nodes[top].value);
                } else {
                    Node n = MakeNode(N_NEG, 0, 0, 0, 0, 0, top, -1, 0);
                    n.vk = nodes[top].vk;
                    stack[items - 1] = NewNode(n);
                }
                ok = stack[items - 1] >= 0;
                break;
            }
            case 'i':  // a number stays as it is
                ok = items >= 1 && nodes[stack[items - 1]].vk != VK_TEXT;
                break;
            case ',': break;
            default: {
                int kind = BinaryOf(opcode);
                if (kind < 0 || items < 2)
                    return false;
                int b = stack[--items], a = stack[--items];
                machineDepth -= 2;
                const uint8_t vk = nodes[a].vk;
                if (vk == VK_TEXT || nodes[b].vk == VK_TEXT) {
                    // Only two texts joined: anything else reports.
                    if (vk != VK_TEXT || nodes[b].vk != VK_TEXT || kind != XB_ADD)
                        return false;
                    Node n = MakeNode(N_CONCAT, 0, 0, 0, 0, 0, a, b, 0);
                    n.vk = VK_TEXT;
                    ok = Push(NewNode(n));
                } else if (vk != nodes[b].vk) {
                    return false;
                } else if (vk == VK_DOUBLE && nodes[a].kind == N_CONST && nodes[b].kind == N_CONST) {
                    ok = PushDoubleConst(DoubleBinary(kind, nodes[a].dvalue, nodes[b].dvalue));
                } else if (nodes[a].kind == N_CONST && nodes[b].kind == N_CONST) {
                    ok = PushConst(Binary(kind, nodes[a].value, nodes[b].value));
                } else {
                    Node n = MakeNode(N_BINARY, 0, 0, (uint8_t)kind, 0, 0, a, b, 0);
                    n.vk = vk;
                    ok = Push(NewNode(n));
                }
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
        if (n.vk != VK_INT)
            return -1;
        if (n.kind == N_CONST)
            return XOPD_CONST;
        if (n.kind == N_LOAD && n.a < 0 && n.load == XOP_VAR)
            return XOPD_VAR;
        if (n.kind == N_LOAD && n.a < 0 && n.load == XOP_LOOP)
            return XOPD_LOOP;
        if (n.kind == N_LOAD && n.a < 0 && n.load == XOP_CALL_INT)
            return XOPD_CALL;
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
    // A new entry of kind vk on top: a double below it is spilled by an
    // operation of its own, an int below an int by the load's spilling form
    // (LoadCode). An int is never below a double: the ints of a double value
    // are its indices, taken inside their brackets.
    bool Spill(uint8_t vk = VK_INT)
    {
        if (++runtimeDepth > maxDepth)
            maxDepth = runtimeDepth;
        if (runtimeDepth > kCompiledStackDepth)
            return false;
        kinds[runtimeDepth] = vk;
        if (runtimeDepth > 1 && kinds[runtimeDepth - 1] == VK_DOUBLE)
            return Emit(XOP_D_SPILL, 0, 0, 0);
        return vk == VK_INT || runtimeDepth == 1;
    }
    // A load after Spill: its form that spills the top entry when there is one.
    uint8_t LoadCode(uint8_t load) const
    {
        if (runtimeDepth == 1 || kinds[runtimeDepth - 1] != VK_INT)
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
    // A double node: its loads, the double forms of the operations.
    bool GenerateDouble(int node)
    {
        const Node &n = nodes[node];
        KT_ASSERT(n.vk == VK_DOUBLE);
        switch (n.kind) {
        case N_CONST: return Spill(VK_DOUBLE) && Emit(XOP_D_CONST, 0, DoubleBits(n.dvalue), 0);
        case N_NEG: return GenerateDouble(n.a) && Emit(XOP_D_NEG, 0, 0, 0);
        case N_LOAD:
            if (n.a >= 0) {
                // The index on top becomes the value.
                uint8_t code = n.load == XOP_VAR ? (uint8_t)XOP_D_VAR_INT_AT
                    : n.load == XOP_VAR_DOUBLE   ? (uint8_t)XOP_D_VAR_AT
                                                 : (uint8_t)0;
                if (!code || !Generate(n.a) || !Emit(code, n.number, n.index, n.flags))
                    return false;
                kinds[runtimeDepth] = VK_DOUBLE;
                return true;
            } else {
                uint8_t code = n.load == XOP_VAR ? (uint8_t)XOP_D_VAR_INT
                    : n.load == XOP_VAR_DOUBLE   ? (uint8_t)XOP_D_VAR
                    : n.load == XOP_LOOP         ? (uint8_t)XOP_D_LOOP
                                                 : (uint8_t)0;
                return code && Spill(VK_DOUBLE) && Emit(code, n.number, n.value, n.flags);
            }
        case N_BINARY:
            if (!GenerateDouble(n.a))
                return false;
            if (nodes[n.b].kind == N_CONST)
                return Emit((uint8_t)(kDoubleBinary + n.binary * 2 + 1), 0, DoubleBits(nodes[n.b].dvalue), 0);
            if (!GenerateDouble(n.b))
                return false;
            runtimeDepth--;
            return Emit((uint8_t)(kDoubleBinary + n.binary * 2), 0, 0, 0);
        default: return false;
        }
    }
    // A text value: its pieces appended one after another, as texts joined
    // from the left (a text joined on the right is left to the machine).
    bool GenerateText(int node)
    {
        const Node &n = nodes[node];
        if (n.kind == N_CONCAT)
            return GenerateText(n.a) && GeneratePiece(n.b);
        return GeneratePiece(node);
    }
    bool GeneratePiece(int node)
    {
        const Node &n = nodes[node];
        switch (n.kind) {
        case N_TEXT_CONST:
            if (!Emit(XOP_T_CONST, 0, n.textOffset, 0))
                return false;
            ops[opCount].count = (uint16_t)n.value;
            return true;
        case N_LOAD:
            if (n.vk != VK_TEXT)
                return false;
            if (n.a < 0)
                return Emit(XOP_T_VAR, n.number, n.value, n.flags);
            if (!Generate(n.a) || !Emit(XOP_T_VAR_AT, n.number, n.index, n.flags))
                return false;
            runtimeDepth--;
            return true;
        case N_TO_TEXT:
            if (!Generate(n.a) || !Emit(XOP_T_INT, 0, 0, 0))
                return false;
            runtimeDepth--;
            return true;
        default: return false;
        }
    }
    bool Generate(int node)
    {
        const Node &n = nodes[node];
        if (n.vk == VK_DOUBLE)
            return GenerateDouble(node);
        if (n.vk != VK_INT)
            return false;
        switch ((int)n.kind) {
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

// An operation of a plain value's list (RunPlainValue): a load without a
// reader or a failing index, a negation, an integer operation, a value's
// ends.
static bool PlainOp(uint8_t code)
{
    switch (code) {
    case XOP_CONST:
    case XOP_VAR:
    case XOP_VAR_DOUBLE:
    case XOP_LOOP:
    case XOP_CALL_INT:
    case XOP_NEG:
    case XOP_BEGIN_VALUE:
    case XOP_RESULT:
    case XOP_RESULT_WHOLE_RECORD:
    case XOP_SPILL_CONST:
    case XOP_SPILL_VAR:
    case XOP_SPILL_VAR_DOUBLE:
    case XOP_SPILL_LOOP:
    case XOP_SPILL_CALL_INT: return true;
    default: return code >= XOP_BINARY && code < kDoubleBinary;
    }
}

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
// The target's type of an assignment, the mode its record is evaluated in,
// and the value's mode.
struct AssignedType {
    uint8_t targetType, targetMode, valueMode;
};
const AssignedType kIntAssignment = {VAR_INT, EXPR_INT, EXPR_INT};
}  // namespace

static CompiledExpr *Compile(const uint8_t *code, uint32_t length, uint32_t target, uint8_t op, bool asValue,
                             bool failingReads, const uint8_t *targetCode = nullptr,
                             uint32_t targetLength = 0, const BlockCommand *block = nullptr,
                             const AssignedType &typed = kIntAssignment)
{
    if (!code || length == 0 || op > 8)
        return nullptr;
    Compiler c;
    std::memset(&c, 0, sizeof c);
    c.lastVarNode = -1;
    c.lastIndexNode = -1;
    c.valueMode = EXPR_INT;
    const bool element = targetCode != nullptr;
    const bool text = typed.targetType == VAR_TEXT;
    if (element) {
        ElementTarget et{};
        uint8_t type = VAR_NONE;
        if (!c.Parse(targetCode, targetLength, &et) || et.number < kFirstScriptVariable ||
            !c.Guard(et.number, 0, &type, text) || type != typed.targetType)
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
    c.valueMode = typed.valueMode;
    if (!c.Parse(code, length, nullptr))
        return nullptr;
    // The result is entry 0; anything left above it would not be used. The
    // target is guarded with the values. A typed value begins in its mode.
    const uint8_t valueKind = text ? VK_TEXT : typed.targetType == VAR_DOUBLE ? VK_DOUBLE : VK_INT;
    uint8_t targetType = VAR_INT;
    if (c.items != 1 || c.bracketCount != 0 || c.nodes[c.stack[0]].vk != valueKind)
        return nullptr;
    if (typed.valueMode != EXPR_INT && !c.Emit(XOP_VALUE_MODE, 0, typed.valueMode, 0))
        return nullptr;
    if (!(text ? c.GenerateText(c.stack[0]) : c.Generate(c.stack[0])))
        return nullptr;
    if (!asValue && !element &&
        (target < kFirstScriptVariable || !c.Guard(target, 0, &targetType, text) ||
         targetType != typed.targetType))
        return nullptr;
    // The run keeps the entries below the accumulator in a fixed array of
    // kCompiledStackDepth: the list must never spill past it, and must end
    // with every spill taken back (the result alone, in the accumulator; a
    // text in the text's own place).
    KT_ASSERT(c.maxDepth <= kCompiledStackDepth && c.runtimeDepth == (text ? 0 : 1));
    bool seen = false, readsLoopCounter = false, readsCallValues = false;
    for (int i = 1; i <= c.opCount; i++) {
        // A spilling load is its load for what it reads.
        uint8_t code = c.ops[i].code == XOP_SPILL_SYSTEM ? (uint8_t)XOP_SYSTEM
            : c.ops[i].code == XOP_SPILL_LOOP            ? (uint8_t)XOP_LOOP
            : c.ops[i].code == XOP_SPILL_CALL_INT        ? (uint8_t)XOP_CALL_INT
                                                         : c.ops[i].code;
        const int operand =
            code >= XOP_BINARY && code < kDoubleBinary ? (code - XOP_BINARY) % XOPD_COUNT : -1;
        if (code == XOP_CALL_INT || operand == XOPD_CALL)
            readsCallValues = true;
        if (code == XOP_LOOP || code == XOP_LOOP_AT || code == XOP_D_LOOP || operand == XOPD_LOOP)
            readsLoopCounter = true;
        bool at = code == XOP_SYSTEM_AT || code == XOP_VAR_AT || code == XOP_VAR_DOUBLE_AT ||
            code == XOP_LOOP_AT || code == XOP_D_VAR_AT || code == XOP_D_VAR_INT_AT || code == XOP_T_VAR_AT;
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
    } else if (asValue && !seen && c.opCount > 1) {
        // Nothing sees the machine before the end: reset and handed over
        // there at once. (A lone read keeps its three operations: the
        // decoder reads it in place.)
        c.ops[c.opCount + 1] = CompiledOp{XOP_RESULT_WHOLE_RECORD, 0, 0, 0, nullptr, 0};
    } else if (asValue) {
        // The reset first, and acc handed over with the known record last.
        c.ops[0] = CompiledOp{XOP_BEGIN_VALUE, 0, 0, 0, nullptr, 0};
        c.ops[c.opCount + 1] = CompiledOp{XOP_RESULT, 0, 0, 0, nullptr, 0};
        seen = true;
    }
    // A typed assignment's last operation, for an element or the lone target
    // (its element 0).
    const uint8_t typedLast = typed.targetType == VAR_DOUBLE
        ? (op == 0 ? (uint8_t)XOP_D_STORE_ELEMENT : (uint8_t)XOP_D_ASSIGN_ELEMENT)
        : (op == 0 ? (uint8_t)XOP_T_STORE_ELEMENT : (uint8_t)XOP_T_APPEND_ELEMENT);
    if (text && op > 1)
        return nullptr;
    if (element) {
        // The target's evaluation begins the list, and the element is
        // assigned at its end.
        c.ops[0] = CompiledOp{XOP_BEGIN_ELEMENT, 0, 0, target, nullptr, typed.targetMode};
        const uint8_t last = typed.targetType != VAR_INT ? typedLast
            : op == 0                                    ? (uint8_t)XOP_STORE_ELEMENT
                                                         : (uint8_t)XOP_ASSIGN_ELEMENT;
        c.ops[c.opCount + 1] = CompiledOp{last, 0, 0, target, GetVariableRecord(target), op};
        seen = true;
    } else if (!asValue && typed.targetType != VAR_INT) {
        // The lone target is recorded, then its value begins in its mode.
        c.ops[0] = CompiledOp{XOP_NOTE_TARGET, 0, 0, target, nullptr, 0};
        c.ops[c.opCount + 1] = CompiledOp{typedLast, 0, 0, target, GetVariableRecord(target), op};
        seen = true;
    } else if (!asValue) {
        c.ops[0] = CompiledOp{XOP_NOTE_TARGET, 0, 0, target, nullptr, 0};
        uint8_t last = op == 0 ? (seen ? XOP_STORE : XOP_STORE_WHOLE_RECORD)
                               : (seen ? XOP_ASSIGN : XOP_ASSIGN_WHOLE_RECORD);
        c.ops[c.opCount + 1] = CompiledOp{last, 0, 0, target, GetVariableRecord(target), op};
    }
    const CompiledOp *first = seen ? c.ops : c.ops + 1;
    int count = c.opCount + 1 + seen;  // the assignment included
    // The constant texts follow the operations.
    const size_t opsSize = sizeof(CompiledExpr) + sizeof(CompiledOp) * (size_t)(count - 1);
    CompiledExpr *x = (CompiledExpr *)KtCalloc(1, opsSize + c.textsUsed);
    if (!x)
        return nullptr;
    std::memcpy((char *)x + opsSize, c.texts, c.textsUsed);
    x->texts = (const char *)x + opsSize;
    x->opCount = (uint16_t)count;
    x->readsLoopCounter = readsLoopCounter;
    x->readsCallValues = readsCallValues;
    x->plainValue = asValue && !block && count >= 2 && first[0].code != XOP_OPEN_BLOCK;
    for (int i = 0; x->plainValue && i < count; i++)
        x->plainValue = PlainOp(first[i].code);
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

CompiledExpr *CompileTypedAssignment(const uint8_t *targetCode, uint32_t targetLength, uint32_t target,
                                     uint8_t targetType, uint8_t targetMode, const uint8_t *code,
                                     uint32_t length, uint8_t valueMode, uint8_t op)
{
    const bool text = targetType == VAR_TEXT;
    if ((targetType != VAR_DOUBLE && !text) || (targetCode && targetLength == 0) ||
        (targetMode != EXPR_INT && targetMode != EXPR_DOUBLE) ||
        (text ? valueMode != EXPR_TEXT_INT && valueMode != EXPR_TEXT_DOUBLE : valueMode != EXPR_DOUBLE))
        return nullptr;
    const AssignedType typed = {targetType, targetMode, valueMode};
    return Compile(code, length, target, op, false, true, targetCode, targetLength, nullptr, typed);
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

inline double BitsDouble(int64_t bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Element e of a double script variable as the machine pushes it.
inline double DoubleElement(const VariableRecord *v, int64_t e)
{
    return e < v->elementCount && v->floatElements ? v->floatElements[e] : 0.0;
}

// A text value is built here (the scripts run one at a time).
char sTextValue[kTextBufferSize];

// Appends n bytes when the value's text and they fit in the machine's text,
// as its "+" joins two texts (the first piece always fits); the new length.
inline uint32_t AppendPiece(uint32_t length, const char *text, uint32_t n)
{
    if (length + n >= (uint32_t)kTextBufferSize)
        return length;
    std::memcpy(sTextValue + length, text, n);
    sTextValue[length + n] = 0;
    return length + n;
}

// Appends element e of a text script variable as the machine pushes it: a
// missing text is empty, a longer one than the machine's texts is cut at a
// whole character.
uint32_t AppendElementText(uint32_t length, const VariableRecord *v, int64_t e)
{
    const char *text = e < v->elementCount && v->stringElements ? v->stringElements[e] : nullptr;
    if (!text)
        text = "";
    size_t n = std::strlen(text);
    if (n >= (size_t)kTextBufferSize)
        n = Cp932PrefixLength(text, kTextBufferSize - 1);
    return AppendPiece(length, text, (uint32_t)n);
}

// The machine's record after a value's evaluation in the double mode, and in
// a text mode (its mode already set): the value its one entry.
inline void NoteDoubleEvaluated(double v)
{
    ExprMachine &m = gExprMachine;
    m.depth = 1;
    m.floatStack[0] = v;
    m.intStack[0] = TruncDoubleToInt64(v);
    m.slotText[0] = 0;
    gExprRunFlags.intOnly = 0;
    gExprRunFlags.lastFailed = 0;
    gExprRunFlags.lastReported = 0;
}
inline void NoteTextEvaluated(uint32_t length)
{
    ExprMachine &m = gExprMachine;
    m.depth = 1;
    m.floatStack[0] = 0.0;
    m.intStack[0] = 0;
    m.outLength = length;
    gExprRunFlags.intOnly = gExprRunFlags.fastPaths && (m.mode & 1);
    gExprRunFlags.lastFailed = 0;
    gExprRunFlags.lastReported = 0;
}

// `+=` on a text element as the assignment does it: the value appended when
// the element has a text and the two fit in the machine's text, in place.
void AppendToElement(VariableRecord *v, int64_t e, uint32_t n)
{
    if (v->type != VAR_TEXT || e >= v->elementCount || !v->stringElements || !v->stringElements[e])
        return;
    char *old = v->stringElements[e];
    const size_t oldLength = std::strlen(old);
    if (oldLength + n >= (size_t)kTextBufferSize)
        return;
    if (v->stringCapacities[e] < oldLength + n + 1) {
        char *p = (char *)KtRealloc(old, oldLength + n + 1);
        if (!p) {
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return;
        }
        v->stringElements[e] = old = p;
        v->stringCapacities[e] = (uint32_t)(oldLength + n + 1);
    }
    std::memcpy(old + oldLength, sTextValue, n + 1);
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

// The five operand forms of each two-operand kind, in CompiledOpCode order:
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

// The operations run with the top entry in acc and the entries below it
// spilled to the stack: a load spills acc first unless it is the first
// entry (the compiler chose its form). Each operation jumps straight to the next one's
// code through the label table (threaded code: no loop test, and a jump of
// its own per operation for the branch predictor); the assignment leaves.
static int RunCompiled(CompiledExpr *x, int64_t *out, CompiledChain *chain)
{
#define KOTAVE_BINARY_LABELS(name, expr, byConstant) \
    &&name##_STACK, &&name##_CONST, &&name##_VAR, &&name##_LOOP, &&name##_CALL,
// The double machine's two-operand kinds in the same order.
#define KOTAVE_DOUBLE_KINDS(X)                \
    X(D_ADD, dacc + db)                       \
    X(D_SUB, dacc - db)                       \
    X(D_MUL, dacc *db)                        \
    X(D_DIV, DivDouble(dacc, db))             \
    X(D_REM, dacc)                            \
    X(D_GT, (double)(dacc > db))              \
    X(D_LT, (double)(dacc < db))              \
    X(D_GE, (double)(dacc >= db))             \
    X(D_LE, (double)(dacc <= db))             \
    X(D_AND, dacc)                            \
    X(D_OR, dacc)                             \
    X(D_XOR, dacc)                            \
    X(D_LAND, (double)(dacc != 0 && db != 0)) \
    X(D_LOR, (double)(dacc != 0 || db != 0))  \
    X(D_EQ, (double)(dacc == db))             \
    X(D_NE, (double)(dacc != db))
#define KOTAVE_DOUBLE_LABELS(name, expr) &&name##_STACK, &&name##_CONST,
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
                                          &&L_RESULT_WHOLE_RECORD,
                                          &&L_BEGIN_ELEMENT,
                                          &&L_ELEMENT_1,
                                          &&L_ELEMENT,
                                          &&L_ASSIGN_ELEMENT,
                                          &&L_STORE_ELEMENT,
                                          &&L_OPEN_BLOCK,
                                          &&L_INNERMOST_BLOCK,
                                          &&L_BRANCH,
                                          &&L_VALUE_MODE,
                                          &&L_D_SPILL,
                                          &&L_D_CONST,
                                          &&L_D_VAR,
                                          &&L_D_VAR_AT,
                                          &&L_D_VAR_INT,
                                          &&L_D_VAR_INT_AT,
                                          &&L_D_LOOP,
                                          &&L_D_NEG,
                                          &&L_D_STORE_ELEMENT,
                                          &&L_D_ASSIGN_ELEMENT,
                                          &&L_T_CONST,
                                          &&L_T_VAR,
                                          &&L_T_VAR_AT,
                                          &&L_T_INT,
                                          &&L_T_STORE_ELEMENT,
                                          &&L_T_APPEND_ELEMENT,
                                          &&L_SPILL_CONST,
                                          &&L_SPILL_VAR,
                                          &&L_SPILL_VAR_DOUBLE,
                                          &&L_SPILL_SYSTEM,
                                          &&L_SPILL_LOOP,
                                          &&L_SPILL_CALL_INT,
                                          KOTAVE_BINARY_KINDS(KOTAVE_BINARY_LABELS)
                                              KOTAVE_DOUBLE_KINDS(KOTAVE_DOUBLE_LABELS)};
#undef KOTAVE_BINARY_LABELS
#undef KOTAVE_DOUBLE_LABELS
    static_assert(sizeof kLabels / sizeof kLabels[0] == kCompiledOpCodes, "a label for every operation");

    if (x->guardsHeldAt != gVariableShapeVersion && CheckGuards(x))
        return COMPILED_CHAIN_HANDLER;
    ExprMachine &m = gExprMachine;
    int64_t stack[kCompiledStackDepth + 1];
    int64_t *below = stack;  // where the next spill goes
    int64_t acc = 0, b, index, e, element = 0;
    double dacc = 0.0, db;
    uint32_t textLength = 0;  // of a text value, in sTextValue
    int chained = 0;          // a list after the first of a chain
    // The chain's instruction: its task, pc, statement and block frame.
    TaskObject *task = nullptr;
    uint32_t pc = 0;
    const CompiledStatement *following = nullptr;
    BlockFrame *frame = nullptr;
    // Each statement kind's step in a chain, in CompiledStatementKind order.
    static const void *const kStatements[] = {&&chain_leave, &&chain_list,  &&chain_leave,  &&chain_leave,
                                              &&chain_leave, &&chain_leave, &&chain_repeat, &&chain_list,
                                              &&chain_list,  &&chain_else,  &&chain_skip,   &&chain_end,
                                              &&chain_list};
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
    element = 0;  // a typed assignment's lone target (a list before it in the chain set another)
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
    m.mode = (uint8_t)op->imm;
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
// ---- double values
L_VALUE_MODE:
    m.mode = (uint8_t)op->imm;
    textLength = 0;
    KOTAVE_NEXT;
L_D_SPILL:
    *below++ = DoubleBits(dacc);
    KOTAVE_NEXT;
L_D_CONST:
    dacc = BitsDouble(op->imm);
    KOTAVE_NEXT;
L_D_VAR:
    dacc = DoubleElement(op->var, op->imm);
    KOTAVE_NEXT;
L_D_VAR_INT:
    dacc = (double)IntValue(op->var, op->imm);
    KOTAVE_NEXT;
L_D_LOOP:
    dacc = (double)LoopCounterIn(*gCurrentTask);
    KOTAVE_NEXT;
L_D_NEG:
    dacc = -dacc;
    KOTAVE_NEXT;
// The index on top checked, as the machine's ")" checks it, then read.
#define KOTAVE_CHECK_INDEX                                   \
    index = acc;                                             \
    if ((uint32_t)(uint64_t)index >= op->var->dimensions[0]) \
        return IndexOutside(op, index);                      \
    e = (uint32_t)(uint64_t)index;
#define KOTAVE_NOTE_INDEX         \
    m.indexCount = 1;             \
    m.indexValues[0] = index;     \
    m.lastVarNumber = op->number; \
    m.lastElementIndex = e;
L_D_VAR_AT:
    KOTAVE_CHECK_INDEX
    dacc = DoubleElement(op->var, e);
    KOTAVE_NOTE_INDEX
    KOTAVE_NEXT;
L_D_VAR_INT_AT:
    KOTAVE_CHECK_INDEX
    dacc = (double)IntValue(op->var, e);
    KOTAVE_NOTE_INDEX
    KOTAVE_NEXT;
// ---- text values
L_T_CONST:
    textLength = AppendPiece(textLength, x->texts + op->imm, op->count);
    KOTAVE_NEXT;
L_T_VAR:
    textLength = AppendElementText(textLength, op->var, op->imm);
    KOTAVE_NEXT;
L_T_VAR_AT:
    KOTAVE_CHECK_INDEX
    textLength = AppendElementText(textLength, op->var, e);
    KOTAVE_NOTE_INDEX
    KOTAVE_NEXT;
L_T_INT : {
    char digits[kInt64TextCap];
    const int n = Int64ToText(acc, digits, sizeof digits);
    KT_ASSERT(n > 0);
    textLength = AppendPiece(textLength, digits, (uint32_t)n);
    KOTAVE_NEXT;
}
#undef KOTAVE_CHECK_INDEX
#undef KOTAVE_NOTE_INDEX
#define KOTAVE_BINARY_BODIES(name, expr, byConstant)                 \
    name##_STACK : b = acc;                                          \
    acc = *--below;                                                  \
    acc = expr;                                                      \
    KOTAVE_NEXT;                                                     \
    name##_CONST : b = op->imm;                                      \
    acc = byConstant;                                                \
    KOTAVE_NEXT;                                                     \
    name##_VAR : b = IntValue(op->var, op->imm);                     \
    acc = expr;                                                      \
    KOTAVE_NEXT;                                                     \
    name##_LOOP : b = LoopCounterIn(*gCurrentTask);                  \
    acc = expr;                                                      \
    KOTAVE_NEXT;                                                     \
    name##_CALL : b = CallIntIn(*gCurrentTask, op->number, op->imm); \
    acc = expr;                                                      \
    KOTAVE_NEXT;
    KOTAVE_BINARY_KINDS(KOTAVE_BINARY_BODIES)
#undef KOTAVE_BINARY_BODIES
#define KOTAVE_DOUBLE_BODIES(name, expr)     \
    name##_STACK : db = dacc;                \
    dacc = BitsDouble(*--below);             \
    dacc = expr;                             \
    KOTAVE_NEXT;                             \
    name##_CONST : db = BitsDouble(op->imm); \
    dacc = expr;                             \
    KOTAVE_NEXT;
    KOTAVE_DOUBLE_KINDS(KOTAVE_DOUBLE_BODIES)
#undef KOTAVE_DOUBLE_BODIES
#undef KOTAVE_DOUBLE_KINDS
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
L_RESULT_WHOLE_RECORD:
    ResetExprMachine(EXPR_INT);
    // fall through: the known record and the result as XOP_RESULT sets them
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
// A typed value's end: the record as its evaluation leaves it (one entry,
// the value), then the element given it through the operator.
L_D_STORE_ELEMENT:
    KT_ASSERT(below == stack);
    KOTAVE_KNOWN_RECORD
    NoteDoubleEvaluated(dacc);
    if (op->var->type == VAR_DOUBLE && element < op->var->elementCount && op->var->floatElements)
        op->var->floatElements[element] = dacc;
    goto finished;
L_D_ASSIGN_ELEMENT:
    KT_ASSERT(below == stack);
    KOTAVE_KNOWN_RECORD
    NoteDoubleEvaluated(dacc);
    gAssignOps[9 + op->imm](op->var, element, 0, dacc);
    goto finished;
L_T_STORE_ELEMENT:
    KT_ASSERT(below == stack);
    KOTAVE_KNOWN_RECORD
    NoteTextEvaluated(textLength);
    StoreStringElement(op->number, element, sTextValue, textLength);
    goto finished;
L_T_APPEND_ELEMENT:
    KT_ASSERT(below == stack);
    KOTAVE_KNOWN_RECORD
    NoteTextEvaluated(textLength);
    AppendToElement(op->var, element, textLength);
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

// RunCompiledValue for a plain value's list (CompiledExpr::plainValue): the
// same operations with only the state they use, so that a call saves and
// sets up less. Without kRecord the machine's record is left alone: nothing
// reads it during a plain list, so the caller may set it afterwards.
template <bool kRecord>
static int RunPlainValue(CompiledExpr *x, int64_t *out)
{
#define KOTAVE_PLAIN_LABELS(name, expr, byConstant) \
    &&P_##name##_STACK, &&P_##name##_CONST, &&P_##name##_VAR, &&P_##name##_LOOP, &&P_##name##_CALL,
// A double operation's two forms: never in a plain list.
#define KOTAVE_NOT_PLAIN(name, expr, byConstant) &&P_OTHER, &&P_OTHER,
    // In CompiledOpCode order, as RunCompiled's table.
    static const void *const kPlain[] = {&&P_CONST,
                                         &&P_VAR,
                                         &&P_OTHER,
                                         &&P_VAR_DOUBLE,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_LOOP,
                                         &&P_OTHER,
                                         &&P_CALL_INT,
                                         &&P_NEG,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_BEGIN_VALUE,
                                         &&P_RESULT,
                                         &&P_RESULT_WHOLE_RECORD,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_OTHER,
                                         &&P_SPILL_CONST,
                                         &&P_SPILL_VAR,
                                         &&P_SPILL_VAR_DOUBLE,
                                         &&P_OTHER,
                                         &&P_SPILL_LOOP,
                                         &&P_SPILL_CALL_INT,
                                         KOTAVE_BINARY_KINDS(KOTAVE_PLAIN_LABELS)
                                             KOTAVE_BINARY_KINDS(KOTAVE_NOT_PLAIN)};
#undef KOTAVE_PLAIN_LABELS
#undef KOTAVE_NOT_PLAIN
    static_assert(sizeof kPlain / sizeof kPlain[0] == kCompiledOpCodes, "a label for every operation");
    static_assert(XOP_CALL_INT == 9 && XOP_BEGIN_VALUE == 16 && XOP_RESULT_WHOLE_RECORD == 18 &&
                      XOP_SPILL_CONST == 44 && XOP_SPILL_CALL_INT == 49 && XOP_BINARY == 50,
                  "the plain table's places");
    if (x->guardsHeldAt != gVariableShapeVersion && CheckGuards(x))
        return 1;
    int64_t stack[kCompiledStackDepth + 1];
    int64_t *below = stack;
    int64_t acc = 0, b;
    const CompiledOp *op = x->ops;
#define KOTAVE_NEXT goto *kPlain[(++op)->code]
    goto *kPlain[op->code];
P_SPILL_CONST:
    *below++ = acc;
P_CONST:
    acc = op->imm;
    KOTAVE_NEXT;
P_SPILL_VAR:
    *below++ = acc;
P_VAR:
    acc = IntValue(op->var, op->imm);
    KOTAVE_NEXT;
P_SPILL_VAR_DOUBLE:
    *below++ = acc;
P_VAR_DOUBLE:
    acc = DoubleValue(op->var, op->imm);
    KOTAVE_NEXT;
P_SPILL_LOOP:
    *below++ = acc;
P_LOOP:
    acc = LoopCounterIn(*gCurrentTask);
    KOTAVE_NEXT;
P_SPILL_CALL_INT:
    *below++ = acc;
P_CALL_INT:
    acc = CallIntIn(*gCurrentTask, op->number, op->imm);
    KOTAVE_NEXT;
P_NEG:
    acc = NegWrap64(acc);
    KOTAVE_NEXT;
P_BEGIN_VALUE:
    if (kRecord)
        ResetExprMachine(EXPR_INT);
    KOTAVE_NEXT;
#define KOTAVE_PLAIN_BODIES(name, expr, byConstant)                      \
    P_##name##_STACK : b = acc;                                          \
    acc = *--below;                                                      \
    acc = expr;                                                          \
    KOTAVE_NEXT;                                                         \
    P_##name##_CONST : b = op->imm;                                      \
    acc = byConstant;                                                    \
    KOTAVE_NEXT;                                                         \
    P_##name##_VAR : b = IntValue(op->var, op->imm);                     \
    acc = expr;                                                          \
    KOTAVE_NEXT;                                                         \
    P_##name##_LOOP : b = LoopCounterIn(*gCurrentTask);                  \
    acc = expr;                                                          \
    KOTAVE_NEXT;                                                         \
    P_##name##_CALL : b = CallIntIn(*gCurrentTask, op->number, op->imm); \
    acc = expr;                                                          \
    KOTAVE_NEXT;
    KOTAVE_BINARY_KINDS(KOTAVE_PLAIN_BODIES)
#undef KOTAVE_PLAIN_BODIES
#undef KOTAVE_NEXT
P_RESULT_WHOLE_RECORD:
    if (kRecord)
        ResetExprMachine(EXPR_INT);
    // fall through: the known record and the result as XOP_RESULT sets them
P_RESULT:
    KT_ASSERT(below == stack);
    if (kRecord)
        NoteKnownRecord(x, acc);
    *out = acc;
    return 0;
P_OTHER:
    // Never: a plain list holds none of the other operations. Its loads had
    // no effect, so the whole run may begin again.
    KT_ASSERT(!"an operation outside a plain value");
    return RunCompiled(x, out, nullptr);
}
#undef KOTAVE_BINARY_KINDS

int RunCompiledValue(CompiledExpr *x, int64_t *out)
{
    return x->plainValue ? RunPlainValue<true>(x, out) : RunCompiled(x, out, nullptr);
}

int RunPlainValueUnrecorded(CompiledExpr *x, int64_t *out)
{
    KT_ASSERT(x->plainValue);
    return RunPlainValue<false>(x, out);
}
