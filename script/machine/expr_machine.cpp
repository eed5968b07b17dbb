// The expression machine: opcode handlers, index brackets and the entry
// points.
#include "script/machine/expr_machine.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/arith.h"
#include "base/bytes.h"
#include "base/cp932.h"
#include "base/numtext.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "script/machine/arg_eval.h"
#include "script/script_files.h"
#include "script/machine/system_values.h"
#include "script/machine/variables.h"

// The one machine every entry point works on. Its stacks, text buffers and last-variable record
// persist between evaluations, and ResetExprMachineRecord keeps lastVarNumber.
ExprMachine gExprMachine;
// Set to 1 by OpVariableForbidden when a variable opcode runs while the table is filled without
// variables. Nothing in this file clears it.
uint8_t gLabelVariableUsed;
// Indexed by the opcode byte. InstallExprOpcodes fills every entry, so RunExprBytecode treats a
// null entry 0 as "tables not yet filled".
ExprOpcodeFn gExprOpcodes[256];
// Indexed as row * 5 + expression type. The entries InitExprMachineTables does not assign stay
// null after its memset, for example 0, 5, 10 and 15.
ExprEvaluator gExprEvaluators[20];

static ExprMachine &M = gExprMachine;
// Starts with no failure and no report, intOnly off and the fast paths on.
ExprRunFlags gExprRunFlags = {0, 0, 0, 1};

int ExprLastFailed(void) { return gExprRunFlags.lastFailed; }
int ExprLastReported(void) { return gExprRunFlags.lastReported; }

// ---- stack helpers ----------------------------------------------------------------

static bool IntArith() { return (M.mode & 1) || M.indexDepth > 0; }

// Marks the run as reported, reports the code as fatal and returns -1, so a handler can end with
// "return Fail(code)".
static int Fail(int code)
{
    gExprRunFlags.lastReported = 1;
    ReportScriptErrorNoArgs(code, kFatal);
    return -1;
}

// slotText 0 means the entry is a number. Any other value indexes textBuffers. Reset sets nextText
// to 1, so buffer 0 is never handed out and 0 stays free to mean "no text".
static bool IsText(int slot) { return M.slotText[slot] != 0; }
static char *TextOf(int slot) { return M.textBuffers[M.slotText[slot]]; }
static uint32_t &LengthOf(int slot) { return M.textLength[M.slotText[slot]]; }

// Lets RunIntLoop and IsLonePlainVariable bypass the table for "H" only when the table holds the
// real variable handlers and not OpVariableForbidden.
static uint8_t sVariablesAllowed;  // as the opcode table was last filled

static void SetInt(int slot, int64_t v)
{
    // With intOnly set the double copy is skipped, because the integer loop and integer-mode
    // readers take numbers from intStack only.
    M.intStack[slot] = v;
    if (!gExprRunFlags.intOnly)
        M.floatStack[slot] = (double)v;
    M.slotText[slot] = 0;
}
static void SetFloat(int slot, double v)
{
    M.floatStack[slot] = v;
    // The integer copy is kept in step, so code reading intStack after a double-mode run still
    // sees a value, taken through TruncDoubleToInt64.
    M.intStack[slot] = TruncDoubleToInt64(v);
    M.slotText[slot] = 0;
}
// A number in the arithmetic in use.
static void SetNumber(int slot, int64_t iv, double dv, bool isDouble)
{
    // Integer arithmetic applies in the integer modes (bit 0 of EXPR_INT = 1 and EXPR_TEXT_INT =
    // 3) and inside any index bracket, so indices are integers even in EXPR_DOUBLE. For example, 7
    // / 2 inside a bracket goes through DivWrap64.
    if (IntArith())
        SetInt(slot, isDouble ? TruncDoubleToInt64(dv) : iv);
    else
        SetFloat(slot, isDouble ? dv : (double)iv);
}
static void SetBool(int slot, bool b) { SetInt(slot, b ? 1 : 0); }

static int Reserve()
{
    // The returned slot holds stale values until the caller sets it. On overflow the caller gets
    // -1 after the report.
    if (M.depth >= kExprStackSize)
        return Fail(kErrExprOpcode);
    return M.depth++;
}

// A number pushed in the integer modes (no double copy).
static inline int PushIntOnly(int64_t v)
{
    if (M.depth >= kExprStackSize)
        return Fail(kErrExprOpcode);
    int s = M.depth++;
    M.intStack[s] = v;
    M.slotText[s] = 0;
    return 0;
}

static int PushInt(int64_t v)
{
    // In intOnly runs SetNumber's mode check is skipped and no double copy is written.
    if (gExprRunFlags.intOnly)
        return PushIntOnly(v);
    int s = Reserve();
    if (s < 0)
        return -1;
    SetNumber(s, v, 0, false);
    return 0;
}
static int PushFloat(double v)
{
    int s = Reserve();
    if (s < 0)
        return -1;
    SetNumber(s, 0, v, true);
    return 0;
}

// Gives stack entry slot the next text buffer (its content left to the
// caller); null when no buffer is left (reported) or memory ran out.
static char *TakeTextBuffer(int slot)
{
    // Buffers are never given back within one evaluation: each text made takes a new index. Since
    // index 0 is never used, at most 1023 texts fit in one evaluation before this reports
    // kErrExprOpcode.
    if (M.nextText >= kExprStackSize) {
        Fail(kErrExprOpcode);
        return nullptr;
    }
    uint16_t b = M.nextText;
    // A buffer is allocated on first use and then reused by later evaluations, because reset only
    // rewinds nextText.
    if (!M.textBuffers[b]) {
        M.textBuffers[b] = (char *)KtMalloc(kTextBufferSize);
        if (!M.textBuffers[b]) {
            // This path ends the run through EndRunAfterFailure instead of Fail, so lastReported
            // is not set here.
            EndRunAfterFailure("no memory for an expression's text");
            return nullptr;
        }
    }
    M.nextText++;
    // The numeric copies of a text entry are zeroed, so code reading intStack or floatStack of a
    // text slot gets 0.
    M.intStack[slot] = 0;
    M.floatStack[slot] = 0.0;
    M.slotText[slot] = b;
    return M.textBuffers[b];
}

// The copy of n bytes of text (n known) into a fresh buffer for slot; a text
// too long for the buffer is cut at a whole character.
static int PushTextBytes(int slot, const char *text, size_t n)
{
    char *buf = TakeTextBuffer(slot);
    if (!buf)
        return -1;
    // For n of 4096 or more the copy is limited to Cp932PrefixLength of 4095 bytes. This leaves
    // room for the terminator and keeps double-byte characters whole.
    if (n >= (size_t)kTextBufferSize)
        n = Cp932PrefixLength(text, kTextBufferSize - 1);
    if (n)
        std::memcpy(buf, text, n);
    buf[n] = 0;
    // The length is stored per buffer, not per slot, and LengthOf reaches it through slotText.
    M.textLength[M.slotText[slot]] = (uint32_t)n;
    return 0;
}

int PushStringBuffer(int slot, const char *text)
{
    // A null text becomes the empty text of length 0.
    return PushTextBytes(slot, text, text ? std::strlen(text) : 0);
}

static int NeedTwo()
{
    if (M.depth < 2)
        return Fail(kErrExprOpcode);
    return 0;
}

// ---- variables ----------------------------------------------------------------------

static uint8_t SigilOf(uint8_t b) { return b == '`' ? 1 : b == '#' ? 2 : 0; }

// Pushes element e of a variable (or the system value), as opcode "H" reads it.
static int PushVariable(uint32_t number, uint8_t sigil, int64_t e)
{
    // Numbers below kFirstScriptVariable are system values. Their record gives the type but not
    // the storage, so they are fetched through the system accessors.
    VariableRecord *v = GetVariableRecord(number);
    if (!v)
        return Fail(kErrVariableNumber);
    if (number < kFirstScriptVariable) {
        // A sigil on a system value yields the number 0 instead of a reference.
        if (sigil)
            return PushInt(0);
        if (v->type == VAR_DOUBLE)
            return PushFloat(FetchNumericValue(number, e));
        if (v->type == VAR_TEXT) {
            int s = Reserve();
            if (s < 0)
                return -1;
            // A local copy is made before pushing. The last byte is forced to 0 after the call, so
            // the buffer is terminated whatever GetSystemStringValue wrote.
            char buf[kTextBufferSize];
            buf[0] = 0;
            GetSystemStringValue(number, buf, e);
            buf[kTextBufferSize - 1] = 0;
            return PushStringBuffer(s, buf);
        }
        return PushInt(ReadSystemValue(number, e));
    }
    if (sigil) {
        // A sigil on a script variable pushes a packed reference: variable number in the high 32
        // bits, element in the low 32. For example, variable 5 element 3 gives 5 * 2^32 + 3 =
        // 21474836483, which is pushed as a double in double mode.
        int64_t ref = (int64_t)(((uint64_t)number << 32) + (uint64_t)e);
        return IntArith() ? PushInt(ref) : PushFloat((double)ref);
    }
    switch (v->type) {
    // An element outside 0..elementCount-1, or missing storage, reads as 0 instead of failing.
    case VAR_INT: return PushInt(e >= 0 && e < v->elementCount && v->intElements ? v->intElements[e] : 0);
    case VAR_DOUBLE: return PushFloat(GetDoubleVarElement(number, e));
    case VAR_TEXT: {
        int s = Reserve();
        if (s < 0)
            return -1;
        return PushStringBuffer(s, GetStringVarElement(number, e));
    }
    default: return PushInt(0);
    }
}

// Operand layout: byte 0 is the sigil character, bytes 1-2 the little-endian variable number.
// Extra operand bytes are ignored.
static int ReadVarOperand(const uint8_t *op, uint32_t len, uint32_t *number, uint8_t *sigil)
{
    if (len < 3)
        return Fail(kErrExprOpcode);
    *sigil = SigilOf(op[0]);
    *number = LoadU16LE(op + 1);
    return 0;
}

static int OpReadVar(const uint8_t *op, uint32_t len)
{
    uint32_t n;
    uint8_t sigil;
    if (ReadVarOperand(op, len, &n, &sigil) < 0)
        return -1;
    M.lastVarNumber = n;
    M.lastSigil = sigil;
    M.lastElementIndex = 0;
    // In target mode, a variable outside any bracket is only recorded and nothing is pushed, so
    // its value is never read.
    if (M.targetMode && M.indexDepth == 0)
        return 0;
    return PushVariable(n, sigil, 0);
}

static int OpOpenBracket(const uint8_t *op, uint32_t len)
{
    uint32_t n;
    uint8_t sigil;
    if (ReadVarOperand(op, len, &n, &sigil) < 0)
        return -1;
    // indexStart stores depth in a uint8_t, so a bracket cannot open above depth 255 without its
    // start being truncated.
    if (M.indexDepth >= kExprMaxBrackets || M.depth > 255)
        return Fail(kErrExprOpcode);
    M.indexVar[M.indexDepth] = n;
    M.indexSigil[M.indexDepth] = sigil;
    M.indexStart[M.indexDepth] = (uint8_t)M.depth;
    M.indexDepth++;
    // A placeholder at indexStart. The index values follow it, and OpCloseBracket later pushes the
    // element value into this same slot.
    return PushInt(0);
}

static int OpReference(const uint8_t *op, uint32_t len)
{
    uint32_t n;
    uint8_t sigil;
    if (ReadVarOperand(op, len, &n, &sigil) < 0)
        return -1;
    M.lastVarNumber = n;
    M.lastSigil = sigil;
    M.lastElementIndex = 0;
    // Only the variable is recorded. A 0 is pushed in place of its value, and isReference stays
    // set until the next reset.
    M.isReference = 1;
    return PushInt(0);
}

// For these variables the first index is itself a packed reference (variable number in its high 32
// bits), handled in OpCloseBracket.
static bool TakesVariableIndex(uint32_t n) { return n == 50 || n == 51 || n == 52 || n == 70; }

static int OpCloseBracket(const uint8_t *, uint32_t)
{
    if (M.indexDepth == 0)
        return Fail(kErrExprOpcode);
    M.indexDepth--;
    int start = M.indexStart[M.indexDepth];
    // The entries above the placeholder are the indices. For example, start 2 and depth 5 give
    // count 2 (slots 3 and 4).
    int count = (int)M.depth - start - 1;
    if (count < 0)
        return Fail(kErrExprOpcode);
    // indexValues holds kExprMaxBrackets entries, so more indices than that fail before anything
    // is copied.
    if (count > kExprMaxBrackets)
        return Fail(kErrIndexCount);
    for (int i = 0; i < count; i++) {
        int slot = start + 1 + i;
        if (IsText(slot))
            return Fail(kErrValueKind);
        M.indexValues[i] = M.intStack[slot];
    }
    M.indexCount = (int8_t)count;
    uint32_t number = M.indexVar[M.indexDepth];
    uint8_t sigil = (uint8_t)M.indexSigil[M.indexDepth];
    M.lastVarNumber = number;
    M.lastSigil = sigil;
    // The placeholder and indices are dropped. The element value, or 0 in target mode, is then
    // pushed at start.
    M.depth = (uint16_t)start;
    if (M.targetMode && M.indexDepth == 0) {
        M.lastElementIndex = 0;
        return PushInt(0);
    }
    VariableRecord *v = GetVariableRecord(number);
    if (!v)
        return Fail(kErrVariableNumber);
    int64_t e = 0;
    // Here x is the variable named in the first index's high half. One index passes the packed
    // value through. With two, the low half is replaced by the second index: (7 << 32) + 0 with
    // index 4 gives (7 << 32) + 4. With more, the rest are located in x's dimensions.
    if (TakesVariableIndex(number) && count >= 1) {
        uint32_t x = (uint32_t)((uint64_t)M.indexValues[0] >> 32);
        VariableRecord *xv = GetVariableRecord(x);
        if (count == 1) {
            e = M.indexValues[0];
        } else if (count == 2) {
            uint32_t low = (uint32_t)(uint64_t)M.indexValues[0];
            if (xv && xv->dimensionCount == 1 && low < xv->dimensions[0] &&
                (uint64_t)M.indexValues[1] >= xv->dimensions[0])
                return Fail(kErrIndexRange);
            e = (int64_t)(((uint64_t)x << 32) + (uint64_t)M.indexValues[1]);
        } else {
            if (!xv || xv->dimensionCount != count - 1)
                return Fail(kErrIndexCount);
            int64_t p = VarElementPosition(xv, M.indexValues + 1, count - 1);
            if (p < 0)
                return Fail(kErrIndexRange);
            e = (int64_t)(((uint64_t)x << 32) + (uint64_t)p);
        }
    } else {
        // A negative position from VarElementPosition is reported as an index range error.
        e = VarElementPosition(v, M.indexValues, count);
        if (e < 0)
            return Fail(kErrIndexRange);
    }
    // The packed or flattened element is kept for callers that assign to the variable just read.
    M.lastElementIndex = e;
    return PushVariable(number, sigil, e);
}

static int OpVariableForbidden(const uint8_t *, uint32_t)
{
    gLabelVariableUsed = 1;
    // Returns -1 without Fail, so lastReported stays 0 and only gLabelVariableUsed marks the
    // cause.
    return -1;
}

// ---- constants and texts ---------------------------------------------------------------

uint32_t DecodeTextOperand(const uint8_t *p, uint32_t len, char *buf)
{
    // The text runs from the quote byte q to the next q found at a character start. A trail byte
    // equal to q does not end it, and neither does an escaped q, which stands for itself like any
    // escape other than \\, \n and \t.
    uint8_t q = p[0];
    size_t n = 0;
    uint32_t i = 1;
    bool innerZero = false;  // a lead byte paired with 0 ends the text there
    while (i < len && p[i] != q) {
        uint8_t c = p[i];
        if (IsCp932LeadByte(c) && i + 1 < len) {
            // A double-byte pair is copied only if both bytes and the terminator fit. Otherwise
            // both bytes are skipped while scanning goes on.
            if (n + 2 < (size_t)kTextBufferSize) {
                innerZero |= p[i + 1] == 0;
                buf[n++] = (char)c;
                buf[n++] = (char)p[i + 1];
            }
            i += 2;
            continue;
        }
        if (c == '\\' && i + 1 < len) {
            uint8_t d = p[i + 1];
            c = d == '\\' ? '\\' : d == 'n' ? '\n' : d == 't' ? '\t' : d;
            i += 2;
        } else {
            i++;
        }
        // Zero bytes, plain or escaped, are dropped, and single bytes past 4095 are skipped.
        if (c && n + 1 < (size_t)kTextBufferSize)
            buf[n++] = (char)c;
    }
    buf[n] = 0;
    // A lead byte paired with 0 puts a 0 into buf, so the length is recounted to end there. For
    // example, "ab", a lead byte with 0, then "cd" gives length 2.
    if (innerZero)
        n = std::strlen(buf);
    return (uint32_t)n;
}

static int OpText(const uint8_t *p, uint32_t len)
{
    if (len < 1)
        return Fail(kErrExprOpcode);
    int s = Reserve();
    if (s < 0)
        return -1;
    char *buf = TakeTextBuffer(s);
    if (!buf)
        return -1;
    // The decoded length is recorded on the buffer for OpAdd's concatenation.
    M.textLength[M.slotText[s]] = DecodeTextOperand(p, len, buf);
    return 0;
}

template <typename T>
static int OpConstant(const uint8_t *op, uint32_t len)
{
    if (len < sizeof(T))
        return Fail(kErrExprOpcode);
    uint64_t raw = 0;
    // The operand bytes are assembled little-endian, then narrowed to T so the value is
    // sign-extended. For example, "B" with byte 0xFF gives raw 255, and (int8_t) turns that into
    // -1.
    for (size_t i = 0; i < sizeof(T); i++)
        raw |= (uint64_t)op[i] << (8 * i);
    return PushInt((int64_t)(T)raw);
}

static int OpDoubleConstant(const uint8_t *op, uint32_t len)
{
    if (len < 8)
        return Fail(kErrExprOpcode);
    uint64_t raw = LoadU64LE(op);
    double d;
    // The eight bytes are copied bit for bit into the double, not converted.
    std::memcpy(&d, &raw, 8);
    return PushFloat(d);
}

// ---- one-operand opcodes ----------------------------------------------------------------

static int OpNegate(const uint8_t *, uint32_t)
{
    if (M.depth < 1)
        return Fail(kErrExprOpcode);
    int b = M.depth - 1;
    // Negates the top entry in place, in the arithmetic in use.
    if (IntArith())
        SetInt(b, NegWrap64(M.intStack[b]));
    else
        SetFloat(b, -M.floatStack[b]);
    return 0;
}

static int OpToText(const uint8_t *, uint32_t)
{
    if (M.depth < 1)
        return Fail(kErrExprOpcode);
    int b = M.depth - 1;
    // A text is left as it is, so applying "s" twice is harmless.
    if (IsText(b))
        return 0;
    char buf[64];
    if (IntArith())
        Int64ToText(M.intStack[b], buf, sizeof buf);
    else
        DoubleToTextFixed(M.floatStack[b], 6, buf, sizeof buf);
    // The number is replaced in place by a text in a new buffer, and its numeric copies are zeroed
    // by TakeTextBuffer.
    return PushStringBuffer(b, buf);
}

static int OpToNumber(const uint8_t *, uint32_t)
{
    if (M.depth < 1)
        return Fail(kErrExprOpcode);
    int b = M.depth - 1;
    if (!IsText(b))
        return 0;
    const char *t = TextOf(b);
    // A "0x" prefix goes to ParseHex0x. Its failure returns -1 without Fail, so that error is not
    // reported here.
    if (t[0] == '0' && t[1] == 'x') {
        int64_t v;
        if (ParseHex0x(t, &v) != 0)
            return -1;
        SetNumber(b, v, 0, false);
        return 0;
    }
    bool dot = false;
    // Only digits, '-' and '.' are accepted, in any order. Any '.' selects StrtodC, otherwise
    // AtoiInt64 is used.
    for (const char *p = t; *p; p++) {
        char c = *p;
        if (c == '.')
            dot = true;
        else if (!((c >= '0' && c <= '9') || c == '-'))
            return Fail(kErrNotANumber);
    }
    if (dot)
        SetNumber(b, 0, StrtodC(t), true);
    else
        SetNumber(b, AtoiInt64(t), 0, false);
    return 0;
}

// ---- two-operand opcodes ----------------------------------------------------------------

static int OpAdd(const uint8_t *, uint32_t)
{
    if (NeedTwo() < 0)
        return -1;
    int a = M.depth - 2, b = M.depth - 1;
    // Two texts concatenate into a's buffer, including b's terminator. A combined length of 4096
    // or more leaves a as it was; for example, 3000 + 1200 bytes leaves a unchanged. A text mixed
    // with a number fails.
    if (IsText(a) || IsText(b)) {
        if (!IsText(a) || !IsText(b))
            return Fail(kErrValueKind);
        size_t la = LengthOf(a), lb = LengthOf(b);
        if (la + lb < (size_t)kTextBufferSize) {
            std::memcpy(TextOf(a) + la, TextOf(b), lb + 1);
            LengthOf(a) = (uint32_t)(la + lb);
        }
    } else if (IntArith()) {
        SetInt(a, AddWrap64(M.intStack[a], M.intStack[b]));
    } else {
        SetFloat(a, M.floatStack[a] + M.floatStack[b]);
    }
    // b is popped but its buffer index is not reclaimed, because nextText only grows within an
    // evaluation.
    M.depth--;
    return 0;
}

static int Compare(bool wantEqual)
{
    if (NeedTwo() < 0)
        return -1;
    int a = M.depth - 2, b = M.depth - 1;
    bool eq;
    if (IsText(a) || IsText(b)) {
        if (!IsText(a) || !IsText(b))
            return Fail(kErrValueKind);
        eq = std::strcmp(TextOf(a), TextOf(b)) == 0;
        // Equality gives 1 or 0. Texts compare by strcmp, numbers in the arithmetic in use.
        SetBool(a, eq == wantEqual);
    } else {
        eq = IntArith() ? M.intStack[a] == M.intStack[b] : M.floatStack[a] == M.floatStack[b];
        SetNumber(a, eq == wantEqual ? 1 : 0, 0, false);
    }
    M.depth--;
    return 0;
}
static int OpEqual(const uint8_t *, uint32_t) { return Compare(true); }
static int OpNotEqual(const uint8_t *, uint32_t) { return Compare(false); }

enum BinKind {
    BIN_GT,
    BIN_LT,
    BIN_GE,
    BIN_LE,
    BIN_SUB,
    BIN_MUL,
    BIN_DIV,
    BIN_REM,
    BIN_AND,
    BIN_OR,
    BIN_XOR,
    BIN_LAND,
    BIN_LOR
};

template <BinKind K>
static int OpBinary(const uint8_t *, uint32_t)
{
    if (NeedTwo() < 0)
        return -1;
    int a = M.depth - 2, b = M.depth - 1;
    // The depth drops before the computation. a and b are indices fixed above, so both operands
    // are still read.
    M.depth--;
    if (IntArith()) {
        int64_t x = M.intStack[a], y = M.intStack[b], r = 0;
        switch (K) {
        case BIN_GT: r = x > y; break;
        case BIN_LT: r = x < y; break;
        case BIN_GE: r = x >= y; break;
        case BIN_LE: r = x <= y; break;
        case BIN_SUB: r = SubWrap64(x, y); break;
        case BIN_MUL: r = MulWrap64(x, y); break;
        case BIN_DIV: r = DivWrap64(x, y); break;
        case BIN_REM: r = RemWrap64(x, y); break;
        case BIN_AND: r = x & y; break;
        case BIN_OR: r = x | y; break;
        case BIN_XOR: r = x ^ y; break;
        case BIN_LAND: r = (x != 0 && y != 0); break;
        case BIN_LOR: r = (x != 0 || y != 0); break;
        }
        SetInt(a, r);
        return 0;
    }
    double x = M.floatStack[a], y = M.floatStack[b], r = 0;
    switch (K) {
    case BIN_GT: r = x > y; break;
    case BIN_LT: r = x < y; break;
    case BIN_GE: r = x >= y; break;
    case BIN_LE: r = x <= y; break;
    case BIN_SUB: r = x - y; break;
    case BIN_MUL: r = x * y; break;
    case BIN_DIV: r = DivDouble(x, y); break;
    case BIN_REM:
    case BIN_AND:
    case BIN_OR:
    case BIN_XOR: r = x; break;  // a stays as it is
    case BIN_LAND: r = (x != 0 && y != 0); break;
    case BIN_LOR: r = (x != 0 || y != 0); break;
    }
    SetFloat(a, r);
    return 0;
}

static int OpNothing(const uint8_t *, uint32_t) { return 0; }
static int OpInvalid(const uint8_t *, uint32_t) { return Fail(kErrExprOpcode); }

// ---- tables and the run loop ----------------------------------------------------------

void InstallExprOpcodes(int variablesAllowed)
{
    // Recorded so the fast paths match what the table would do for "H".
    sVariablesAllowed = variablesAllowed ? 1 : 0;
    // Every byte not assigned below fails with a report, including 0.
    for (auto &op : gExprOpcodes)
        op = OpInvalid;
    gExprOpcodes['M'] = OpText;
    gExprOpcodes['H'] = variablesAllowed ? OpReadVar : OpVariableForbidden;
    gExprOpcodes['V'] = variablesAllowed ? OpOpenBracket : OpVariableForbidden;
    gExprOpcodes['v'] = variablesAllowed ? OpReference : OpVariableForbidden;
    gExprOpcodes[')'] = OpCloseBracket;
    gExprOpcodes['B'] = OpConstant<int8_t>;
    gExprOpcodes['W'] = OpConstant<int16_t>;
    gExprOpcodes['I'] = OpConstant<int32_t>;
    gExprOpcodes['L'] = OpConstant<int64_t>;
    gExprOpcodes['F'] = OpDoubleConstant;
    gExprOpcodes['R'] = OpNegate;
    gExprOpcodes['s'] = OpToText;
    gExprOpcodes['i'] = OpToNumber;
    gExprOpcodes['+'] = OpAdd;
    gExprOpcodes['='] = OpEqual;
    gExprOpcodes['!'] = OpNotEqual;
    gExprOpcodes['>'] = OpBinary<BIN_GT>;
    gExprOpcodes['<'] = OpBinary<BIN_LT>;
    gExprOpcodes['Z'] = OpBinary<BIN_GE>;
    gExprOpcodes['S'] = OpBinary<BIN_LE>;
    gExprOpcodes['-'] = OpBinary<BIN_SUB>;
    gExprOpcodes['*'] = OpBinary<BIN_MUL>;
    gExprOpcodes['/'] = OpBinary<BIN_DIV>;
    gExprOpcodes['%'] = OpBinary<BIN_REM>;
    gExprOpcodes['A'] = OpBinary<BIN_AND>;
    gExprOpcodes['O'] = OpBinary<BIN_OR>;
    gExprOpcodes['^'] = OpBinary<BIN_XOR>;
    gExprOpcodes['&'] = OpBinary<BIN_LAND>;
    gExprOpcodes['|'] = OpBinary<BIN_LOR>;
    // The separator does nothing, so each value stays on the stack, and the text modes read slot
    // 0, the first of them.
    gExprOpcodes[','] = OpNothing;
}

// ---- the integer-arithmetic loop ---------------------------------------------------------
//
// In the integer modes every number is taken from intStack (the double copy is
// never read there), so the common opcodes run in place without it; the rest
// go through the table as in the general loop.

void SetExprFastPaths(int enabled) { gExprRunFlags.fastPaths = enabled ? 1 : 0; }

// The instructions of an expression in the integer modes, with the stack
// depth held in a register; opcodes without a case here go through the
// table. 0, or -1 when an instruction failed.
static int RunIntLoop(const uint8_t *p, const uint8_t *end)
{
    // d caches M.depth. It is written back before any table handler runs and re-read after,
    // because handlers work on M.depth.
    int64_t *stack = M.intStack;
    uint16_t *texts = M.slotText;
    uint32_t d = M.depth;
    while (p < end) {
        uint32_t left = (uint32_t)(end - p);
        uint32_t l;
        // Each instruction is an opcode byte, a u16 little-endian operand length and the operand.
        // A length past the end fails; for example, 5 bytes left with l = 3 fails because 3 > 2.
        if (left < 3 || (l = LoadU16LE(p + 1)) > left - 3)
            goto fail;
        const uint8_t code = p[0];
        const uint8_t *op = p + 3;
        // p moves past the whole instruction before dispatch, so every "continue" starts at the
        // next one.
        p += 3 + l;
        int64_t v, x, y;
        switch (code) {
        case 'B':
            if (l < 1)
                goto fail;
            v = (int8_t)op[0];
            goto push;
        case 'W':
            if (l < 2)
                goto fail;
            v = (int16_t)LoadU16LE(op);
            goto push;
        case 'I':
            if (l < 4)
                goto fail;
            v = (int32_t)LoadU32LE(op);
            goto push;
        case 'L':
            if (l < 8)
                goto fail;
            v = (int64_t)LoadU64LE(op);
            goto push;
#define KOTAVE_INT_BINARY(ch, expr) \
    case ch:                        \
        if (d < 2)                  \
            goto fail;              \
        x = stack[d - 2];           \
        y = stack[d - 1];           \
        v = (expr);                 \
        goto store;
        case '+':
            if (d < 2)
                goto fail;
            // A text operand sends the addition to OpAdd, which concatenates or reports the mixed
            // kinds.
            if (texts[d - 2] | texts[d - 1]) {
                M.depth = (uint16_t)d;
                if (OpAdd(op, l) != 0)
                    return -1;
                d = M.depth;
                continue;
            }
            x = stack[d - 2];
            y = stack[d - 1];
            v = AddWrap64(x, y);
            goto store;
            // Each case fails below two entries, computes on the top two and goes to store. No
            // text check is made here.
            KOTAVE_INT_BINARY('-', SubWrap64(x, y))
            KOTAVE_INT_BINARY('*', MulWrap64(x, y))
            KOTAVE_INT_BINARY('/', DivWrap64(x, y))
            KOTAVE_INT_BINARY('%', RemWrap64(x, y))
            KOTAVE_INT_BINARY('>', x > y)
            KOTAVE_INT_BINARY('<', x < y)
            KOTAVE_INT_BINARY('Z', x >= y)
            KOTAVE_INT_BINARY('S', x <= y)
            KOTAVE_INT_BINARY('A', x & y)
            KOTAVE_INT_BINARY('O', x | y)
            KOTAVE_INT_BINARY('^', x ^ y)
            KOTAVE_INT_BINARY('&', x != 0 && y != 0)
            KOTAVE_INT_BINARY('|', x != 0 || y != 0)
#undef KOTAVE_INT_BINARY
        case 'H':
            // A plain integer script variable is read in place.
            if (sVariablesAllowed && l >= 3 && SigilOf(op[0]) == 0) {
                uint32_t n = LoadU16LE(op + 1);
                VariableRecord *var = n >= kFirstScriptVariable ? GetVariableRecord(n) : nullptr;
                if (var && var->type == VAR_INT) {
                    M.lastVarNumber = n;
                    M.lastSigil = 0;
                    M.lastElementIndex = 0;
                    if (M.targetMode && M.indexDepth == 0)
                        continue;
                    // Only element 0 is read, as PushVariable does with e = 0. An empty variable
                    // gives 0.
                    v = var->elementCount > 0 && var->intElements ? var->intElements[0] : 0;
                    goto push;
                }
            }
            // System values, sigils, non-integer variables and the forbidden handler all go
            // through the table.
            M.depth = (uint16_t)d;
            if (gExprOpcodes[code](op, l) != 0)
                return -1;
            d = M.depth;
            continue;
        default:
            M.depth = (uint16_t)d;
            if (gExprOpcodes[code](op, l) != 0)
                return -1;
            d = M.depth;
            continue;
        }
    store:
        // A two-operand opcode: the result replaces the first operand.
        d--;
        stack[d - 1] = v;
        texts[d - 1] = 0;
        continue;
    push:
        // Overflow ends at fail, which reports kErrExprOpcode as Reserve does.
        if (d >= (uint32_t)kExprStackSize)
            goto fail;
        stack[d] = v;
        texts[d] = 0;
        d++;
    }
    M.depth = (uint16_t)d;
    return 0;
fail:
    // The depth reached is written back, so M.depth shows where the run stopped.
    M.depth = (uint16_t)d;
    return Fail(kErrExprOpcode);
}

static void ResetMachine() { ResetExprMachineRecord(); }

int RunExprBytecode(const uint8_t *code, uint32_t length)
{
    // Tables are filled on the first evaluation if nobody filled them.
    if (!gExprOpcodes[0])
        InitExprMachineTables();
    ResetMachine();
    // The in-place loop runs only for bit-0 modes with the fast paths on. intOnly follows it, so
    // SetInt skips double copies during that run only.
    const bool intLoop = gExprRunFlags.fastPaths && (M.mode & 1);
    gExprRunFlags.intOnly = intLoop;
    const uint8_t *p = code;
    // Null code gives an empty range: nothing runs and slot 0 keeps the reset value 0.
    const uint8_t *end = code ? code + length : code;
    if (intLoop && RunIntLoop(p, end) != 0) {
        gExprRunFlags.lastFailed = 1;
        return -1;
    }
    // Skipped entirely when the integer loop already ran the code.
    while (!intLoop && p < end) {
        uint32_t left = (uint32_t)(end - p);
        uint32_t l;
        if (left < 3 || (l = LoadU16LE(p + 1)) > left - 3) {
            Fail(kErrExprOpcode);
            gExprRunFlags.lastFailed = 1;
            return -1;
        }
        const uint8_t *instr = p;
        p += 3 + l;
        if (gExprOpcodes[instr[0]](instr + 3, l) != 0) {
            gExprRunFlags.lastFailed = 1;
            return -1;
        }
    }
    // The text modes copy slot 0's text (at most 4095 bytes plus its terminator) to outText. A
    // number there gives the empty text with outLength 0. A failed run returns before this.
    if (M.mode >= EXPR_TEXT_INT) {
        M.outLength = 0;
        if (M.depth > 0 && IsText(0)) {
            size_t n = LengthOf(0);
            if (M.outText) {
                std::memcpy(M.outText, TextOf(0), n + 1);
            }
            M.outLength = (uint32_t)n;
        } else if (M.outText) {
            M.outText[0] = 0;
        }
    }
    return 0;
}

// A lone integer constant ("B", "W", "I" or "L" with exactly its operand):
// true and its value.
static bool LoneIntConstant(const uint8_t *code, uint32_t length, int64_t *v)
{
    // A header plus at least one operand byte. The opcode, length field and total must agree: "W"
    // needs length exactly 5 with field 2.
    if (!code || length < 4)
        return false;
    uint32_t size = code[0] == 'B' ? 1 : code[0] == 'W' ? 2 : code[0] == 'I' ? 4 : code[0] == 'L' ? 8 : 0;
    if (!size || length != 3 + size || LoadU16LE(code + 1) != size)
        return false;
    const uint8_t *op = code + 3;
    *v = size == 1  ? (int8_t)op[0]
        : size == 2 ? (int16_t)LoadU16LE(op)
        : size == 4 ? (int32_t)LoadU32LE(op)
                    : (int64_t)LoadU64LE(op);
    return true;
}

int64_t EvalExprInt(const uint8_t *code, uint32_t length)
{
    M.mode = EXPR_INT;
    // Most numeric arguments are a lone constant: the machine is left as its
    // integer loop leaves it after pushing one number.
    int64_t v;
    // Leaves the machine as the integer loop would after pushing v: flags cleared, depth 1,
    // intOnly set, without running any opcode.
    if (gExprRunFlags.fastPaths && gExprOpcodes[0] && LoneIntConstant(code, length, &v)) {
        ResetMachine();
        gExprRunFlags.intOnly = true;
        M.intStack[0] = v;
        M.depth = 1;
        return v;
    }
    RunExprBytecode(code, length);
    // Slot 0 is returned even after a failure. Callers see failure through ExprLastFailed or
    // ExprLastReported.
    return M.intStack[0];
}

int64_t EvalExprFloatAsInt(const uint8_t *code, uint32_t length)
{
    M.mode = EXPR_DOUBLE;
    RunExprBytecode(code, length);
    // Evaluated in doubles, then the result is passed through TruncDoubleToInt64.
    return TruncDoubleToInt64(M.floatStack[0]);
}

double EvalExprIntAsFloat(const uint8_t *code, uint32_t length)
{
    M.mode = EXPR_INT;
    RunExprBytecode(code, length);
    return (double)M.intStack[0];
}

double EvalExprFloat(const uint8_t *code, uint32_t length)
{
    M.mode = EXPR_DOUBLE;
    RunExprBytecode(code, length);
    return M.floatStack[0];
}

// A null out is allowed: the length is still returned. outText is cleared afterwards so later
// numeric runs never write to the caller's buffer.
static uint32_t EvalText(uint8_t mode, char *out, const uint8_t *code, uint32_t length)
{
    M.mode = mode;
    M.outText = out;
    M.outLength = 0;
    if (out)
        out[0] = 0;
    RunExprBytecode(code, length);
    M.outText = nullptr;
    return M.outLength;
}

uint32_t EvalExprToString(char *out, const uint8_t *code, uint32_t length)
{
    return EvalText(EXPR_TEXT_INT, out, code, length);
}

uint32_t EvalExprToStringFloat(char *out, const uint8_t *code, uint32_t length)
{
    return EvalText(EXPR_TEXT_DOUBLE, out, code, length);
}

void InitExprMachineTables(void)
{
    // Types 1 and 3 take integer evaluators, 2 and 4 double ones. Row 2 always evaluates in
    // doubles. For example, type 3 asked for a double is entry 5 + 3 = 8, which gives
    // EvalExprIntAsFloat.
    std::memset(gExprEvaluators, 0, sizeof gExprEvaluators);
    gExprEvaluators[1].asInt = EvalExprInt;
    gExprEvaluators[2].asInt = EvalExprFloatAsInt;
    gExprEvaluators[3].asInt = EvalExprInt;
    gExprEvaluators[4].asInt = EvalExprFloatAsInt;
    gExprEvaluators[6].asFloat = EvalExprIntAsFloat;
    gExprEvaluators[7].asFloat = EvalExprFloat;
    gExprEvaluators[8].asFloat = EvalExprIntAsFloat;
    gExprEvaluators[9].asFloat = EvalExprFloat;
    for (int t = 1; t <= 4; t++)
        gExprEvaluators[10 + t].asFloat = EvalExprFloat;
    gExprEvaluators[16].asText = EvalExprToString;
    gExprEvaluators[17].asText = EvalExprToString;
    gExprEvaluators[18].asText = EvalExprToString;
    gExprEvaluators[19].asText = EvalExprToStringFloat;
    // Normal mode: the variable opcodes get their real handlers.
    InstallExprOpcodes(1);
}

void FreeExprMachine(void)
{
    // Each pointer is nulled, so TakeTextBuffer allocates again on later use.
    for (auto &b : M.textBuffers) {
        std::free(b);
        b = nullptr;
    }
}

// ---- the target of an assignment ------------------------------------------------------

// The target of an assignment is most often a lone "H" naming a script
// variable: it is recorded as RunExprBytecode would record it, and a text
// variable is not copied onto the stack (its value is never used).
static bool IsLonePlainVariable(const uint8_t *code, uint32_t length, uint32_t *number)
{
    // Only an exact 6-byte "H" (length field 3, no sigil) outside target mode, with fast paths and
    // variables on, qualifies. It must name a script variable that has a record.
    if (!gExprRunFlags.fastPaths || M.targetMode || length != 6 || code[0] != 'H' ||
        LoadU16LE(code + 1) != 3 || SigilOf(code[3]) != 0 || !sVariablesAllowed)
        return false;
    *number = LoadU16LE(code + 4);
    return *number >= kFirstScriptVariable && GetVariableRecord(*number) != nullptr;
}

int EvalArgTarget(const ArgumentRecord *rec, const uint8_t *data, uint32_t dataSize, int64_t *out)
{
    *out = 0;
    if (CheckArgExpression(rec, dataSize) < 0)
        return -1;
    const uint8_t *code = data + rec->offset;
    uint32_t number;
    if (!IsLonePlainVariable(code, rec->length, &number)) {
        *out = gExprEvaluators[rec->exprType].asInt(code, rec->length);
        return gExprRunFlags.lastReported ? -1 : 0;
    }
    // Odd types use EXPR_INT, even types EXPR_DOUBLE, as the row 0 evaluators would.
    M.mode = (rec->exprType & 1) ? EXPR_INT : EXPR_DOUBLE;
    ResetMachine();
    gExprRunFlags.intOnly = (M.mode & 1) != 0;
    M.lastVarNumber = number;
    M.lastElementIndex = 0;
    // A text variable gets an empty text in slot 0 instead of its value, and *out stays 0. A
    // missing buffer marks the run failed but still returns 0.
    if (GetVariableRecord(number)->type == VAR_TEXT) {
        M.depth = 1;
        if (!TakeTextBuffer(0)) {
            gExprRunFlags.lastFailed = 1;
            return 0;
        }
        M.textBuffers[M.slotText[0]][0] = 0;
        M.textLength[M.slotText[0]] = 0;
        return 0;
    }
    if (PushVariable(number, 0, 0) < 0)
        gExprRunFlags.lastFailed = 1;
    *out = (M.mode & 1) ? M.intStack[0] : TruncDoubleToInt64(M.floatStack[0]);
    return gExprRunFlags.lastReported ? -1 : 0;
}

// ---- a text argument read in place ---------------------------------------------------

int ViewArgText(const ArgumentRecord *rec, const uint8_t *data, uint32_t dataSize, const char **text,
                uint32_t *length)
{
    // Offset is checked before the subtraction, so dataSize - offset cannot wrap. Any mismatch
    // returns 1 and leaves the machine untouched.
    if (!rec || rec->exprType < 1 || rec->exprType > 4 || rec->offset > dataSize ||
        rec->length > dataSize - rec->offset)
        return 1;  // the machine reports it
    uint32_t number;
    if (!IsLonePlainVariable(data + rec->offset, rec->length, &number))
        return 1;
    const VariableRecord *v = GetVariableRecord(number);
    if (v->type != VAR_TEXT)
        return 1;
    const char *s = GetStringVarElement(number, 0);
    if (!s)
        s = "";
    // At most 4096 bytes are scanned. A text that long returns 1, because the machine would push a
    // shortened copy and the view would differ.
    size_t n = strnlen(s, kTextBufferSize);
    if (n >= (size_t)kTextBufferSize)
        return 1;  // the machine reads a shortened copy
    // The machine's record as its text evaluation of the lone "H" leaves it.
    M.mode = rec->exprType == 4 ? EXPR_TEXT_DOUBLE : EXPR_TEXT_INT;
    ResetMachine();
    gExprRunFlags.intOnly = false;
    M.lastVarNumber = number;
    M.lastElementIndex = 0;
    M.outText = nullptr;
    M.outLength = (uint32_t)n;
    *text = s;
    *length = (uint32_t)n;
    return 0;
}
