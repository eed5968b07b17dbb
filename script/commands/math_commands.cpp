// The mathematics and geometry commands.
#include "script/commands/math_commands.h"

#include <cmath>
#include <cstring>

#include "base/alloc.h"
#include "base/arith.h"
#include "base/hash.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/random.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/compiled_statements.h"
#include "script/machine/arg_eval.h"
#include "script/machine/command_table.h"
#include "script/machine/expr_text.h"
#include "script/object_records.h"
#include "script/script_files.h"
#include "script/machine/variables.h"

enum { SLOT_MATH = 60, SLOT_GEOMETRY = 61 };

enum {
    MATH_RESULT = 0,
    MATH_X = 1,
    MATH_Y = 2,
    MATH_TEXT = 3,
    MATH_SIN = 4,
    MATH_ASIN = 5,
    MATH_SINH = 6,
    MATH_COS = 7,
    MATH_ACOS = 8,
    MATH_COSH = 9,
    MATH_TAN = 10,
    MATH_ATAN = 11,
    MATH_ATAN2 = 12,
    MATH_TANH = 13,
    MATH_VALUE = 14,
    MATH_ABS = 15,
    MATH_EXP = 16,
    MATH_LOG = 17,
    MATH_LOG10 = 18,
    MATH_POW = 19,
    MATH_RANDOM = 20,
    MATH_CRC32 = 21,
    MATH_EVAL = 22
};

// The function flags in the order they are tested; the first one given runs.
static const uint8_t kMathFlagOrder[] = {MATH_SIN,   MATH_COS,    MATH_TAN,   MATH_ASIN, MATH_ACOS,
                                         MATH_SINH,  MATH_COSH,   MATH_TANH,  MATH_ATAN, MATH_ATAN2,
                                         MATH_VALUE, MATH_ABS,    MATH_EXP,   MATH_LOG,  MATH_LOG10,
                                         MATH_POW,   MATH_RANDOM, MATH_CRC32, MATH_EVAL};

// The raw expression of a decoded argument as an argument record, with its
// own expression type or the one given.
static ArgumentRecord RawArgRecord(int pos, int exprType)
{
    ArgumentRecord rec;
    rec.paramId = (uint8_t)gDecodedArgs.gArgParamId[pos];
    rec.unused = 0;
    rec.exprType = (uint8_t)(exprType ? exprType : gDecodedArgs.gArgExprType[pos]);
    rec.assignOp = 0;
    rec.length = gDecodedArgs.gArgLength[pos];
    rec.offset = gDecodedArgs.gArgOffset[pos];
    return rec;
}

// Operand paramId as a double by its own expression type (or the type
// forced); an absent operand is 0. -1 after a reported error.
static int OperandDouble(int paramId, int forcedType, double *out)
{
    *out = 0.0;
    int pos = ArgPos(paramId);
    if (!pos)
        return 0;
    const TaskObject *t = gCurrentTask;
    ArgumentRecord rec = RawArgRecord(pos, forcedType);
    return EvalArgFloat(&rec, 1, (const uint8_t *)t->data, ScriptDataSize(t->scriptNumber), out);
}

static int OperandInt(int paramId, int64_t *out)
{
    *out = 0;
    int pos = ArgPos(paramId);
    if (!pos)
        return 0;
    const TaskObject *t = gCurrentTask;
    // The running instruction's own record at that position: its plan gives
    // the value as the machine would.
    const ArgumentRecord *records =
        t->argRecords ? ((ArgumentRecord *const *)t->argRecords)[gCurrentPc] : nullptr;
    if (PlannedArgInt(RunningArgPlan(records, pos - 1), out) == 0)
        return 0;
    ArgumentRecord rec = RawArgRecord(pos, 0);
    return EvalArgInt(&rec, (const uint8_t *)t->data, ScriptDataSize(t->scriptNumber), out);
}

RandomRange MakeRandomRange(int64_t a, int64_t b)
{
    int64_t low = a < b ? a : b;
    int64_t high = a < b ? b : a;
    RandomRange r = {(uint64_t)low, (uint64_t)high - (uint64_t)low + 1, ~0ull, 0};
    if (r.span == 0 || r.span >= (1ull << 32))
        return r;  // every draw lies below the span
    if ((r.span & (r.span - 1)) == 0)
        r.mask = r.span - 1;
    else
        r.reciprocal = UINT64_MAX / r.span + 1;
    return r;
}

int64_t RandomBetween(int64_t a, int64_t b) { return RandomInRange(MakeRandomRange(a, b), NextRandomU32()); }

// A store that failed with a fatal report stops the task's turn.
static int8_t StoreResult(int stored) { return stored == 0 || !gQuitRequested ? 0 : -1; }

static double ApplyDoubleFunction(int flag, double x, double y)
{
    switch (flag) {
    case MATH_SIN: return std::sin(x);
    case MATH_ASIN: return std::asin(x);
    case MATH_SINH: return std::sinh(x);
    case MATH_COS: return std::cos(x);
    case MATH_ACOS: return std::acos(x);
    case MATH_COSH: return std::cosh(x);
    case MATH_TAN: return std::tan(x);
    case MATH_ATAN: return std::atan(x);
    case MATH_ATAN2: return std::atan2(x, y);
    case MATH_TANH: return std::tanh(x);
    case MATH_EXP: return std::exp(x);
    case MATH_LOG: return std::log(x);
    case MATH_LOG10: return std::log10(x);
    case MATH_POW: return std::pow(x, y);
    default: return x;  // MATH_VALUE
    }
}

// The destination's storage when the element lies inside an int64 or double
// variable; otherwise the checked store runs (and reports) when the result is
// stored.
static void FindDestination(MathArgs *a)
{
    VariableRecord *v = GetVariableRecord(a->var);
    if (!v || a->element < 0 || a->element >= v->elementCount)
        return;
    if (v->type == VAR_INT && v->intElements)
        a->intSlot = v->intElements + a->element;
    else if (v->type == VAR_DOUBLE && v->floatElements)
        a->doubleSlot = v->floatElements + a->element;
}

// What an instruction of the command works out once: which function its
// ids choose, and for a random draw between constants (or absent bounds) the
// range and the machine's record the bounds' evaluation leaves.
struct MathCache {
    uint8_t flag;
    uint8_t constantRange;  // the range below is the instruction's
    uint8_t noted;          // a bound was evaluated: the last one is noted
    int64_t notedValue;
    RandomRange range;
};

// A bound's constant, or 0 when it is absent (*present 0); -1 when it is not
// a constant.
static int ConstantBound(const CompiledStatement *c, int paramId, int64_t *value, int *present)
{
    *value = 0;
    *present = 0;
    const int pos = ArgPos(paramId);
    if (!pos)
        return 0;
    const ArgPlan *plan = c->image->args[pos - 1].plan;
    if (!plan || plan->form != PLAN_INT_CONSTANT)
        return -1;
    *value = plan->value;
    *present = 1;
    return 0;
}

// The cache of the running instruction, made on its first run; null when
// the instruction has no compiled statement or the cache was not made.
static const MathCache *RunningMathCache(void)
{
    CompiledStatement *c = DecodedStatement();
    if (!c)
        return nullptr;
    if (c->commandCache)
        return (const MathCache *)c->commandCache;
    MathCache *cache = (MathCache *)KtCalloc(1, sizeof(MathCache));
    if (!cache)
        return nullptr;
    for (uint8_t f : kMathFlagOrder) {
        if (ArgPos(f)) {
            cache->flag = f;
            break;
        }
    }
    int64_t x, y;
    int hasX, hasY;
    if (cache->flag == MATH_RANDOM && ConstantBound(c, MATH_X, &x, &hasX) == 0 &&
        ConstantBound(c, MATH_Y, &y, &hasY) == 0) {
        cache->constantRange = 1;
        cache->range = MakeRandomRange(x, y);
        // The decoder's record of its last argument is the same when that
        // is the bound noted.
        const int noted = hasY ? ArgPos(MATH_Y) : hasX ? ArgPos(MATH_X) : 0;
        cache->noted = (uint8_t)(noted && noted != c->image->lastEvaluated);
        cache->notedValue = hasY ? y : x;
    }
    c->commandCache = cache;
    return cache;
}

// DecodeMathArgs after the arguments were decoded, the instruction's cache
// (when it has one) given.
static int FillMathArgs(MathArgs *a, const MathCache *cache)
{
    // Field by field: a run of a few stores, where a block clear costs more.
    a->flag = 0;
    a->intBranch = 0;
    a->var = 0;
    a->element = 0;
    a->intSlot = nullptr;
    a->doubleSlot = nullptr;
    a->x = 0;
    a->fx = a->fy = 0.0;
    a->range = RandomRange{};
    a->text = nullptr;
    a->textLength = 0;
    // The ids given are the instruction's own: its cache knows the function.
    if (cache) {
        a->flag = cache->flag;
    } else {
        for (uint8_t f : kMathFlagOrder) {
            if (ArgPos(f)) {
                a->flag = f;
                break;
            }
        }
    }
    if (!a->flag)
        return 0;
    int dest = ArgPos(MATH_RESULT);
    a->var = dest ? (uint32_t)gDecodedArgs.gArgVarNumber[dest] : 0;
    a->element = dest ? gDecodedArgs.gArgElementIndex[dest] : 0;
    int flag = a->flag;
    if (flag == MATH_RANDOM && cache && cache->constantRange) {
        // Each bound's evaluation resets the same parts of the machine's
        // record: the last one's is what they leave.
        if (cache->noted)
            NoteIntConstantEvaluated(cache->notedValue);
        a->range = cache->range;
    } else if (flag == MATH_RANDOM) {
        int64_t x, y;
        if (OperandInt(MATH_X, &x) < 0 || OperandInt(MATH_Y, &y) < 0)
            return -1;
        a->range = MakeRandomRange(x, y);
    } else if (flag == MATH_CRC32 || flag == MATH_EVAL) {
        a->text = ArgTextView(MATH_TEXT, &a->textLength);
    } else if (flag == MATH_ABS) {
        // An integer expression takes the integer branch; every other type the
        // floating one.
        int pos = ArgPos(MATH_X);
        a->intBranch = pos && gDecodedArgs.gArgExprType[pos] == 1;
        if (a->intBranch ? OperandInt(MATH_X, &a->x) < 0 : OperandDouble(MATH_X, 0, &a->fx) < 0)
            return -1;
    } else {
        // Sine and cosine always read x as a double expression.
        int xType = (flag == MATH_SIN || flag == MATH_COS) ? 2 : 0;
        if (OperandDouble(MATH_X, xType, &a->fx) < 0)
            return -1;
        if ((flag == MATH_ATAN2 || flag == MATH_POW) && OperandDouble(MATH_Y, 0, &a->fy) < 0)
            return -1;
    }
    FindDestination(a);
    return 0;
}

int DecodeMathArgs(MathArgs *a)
{
    if (DecodeCommandArgsInPlace(SLOT_MATH) != 0) {
        std::memset(a, 0, sizeof *a);
        return -1;
    }
    return FillMathArgs(a, RunningMathCache());
}

// The result, an integer or a double, into the destination's storage, or
// through the checked store.
static int8_t Store(const MathArgs *a, bool isDouble, int64_t iv, double dv)
{
    if (a->intSlot)
        *a->intSlot = isDouble ? TruncDoubleToInt64(dv) : iv;
    else if (a->doubleSlot)
        *a->doubleSlot = isDouble ? dv : (double)iv;
    else
        return StoreResult(isDouble ? SetVarElementFromDouble(a->var, a->element, dv)
                                    : SetNumberVarElement(a->var, a->element, iv));
    return 0;
}

static int8_t StoreInt(const MathArgs *a, int64_t value) { return Store(a, false, value, 0.0); }
static int8_t StoreDouble(const MathArgs *a, double value) { return Store(a, true, 0, value); }

int8_t RunMath(const MathArgs *a)
{
    switch (a->flag) {
    case 0: return 0;
    case MATH_RANDOM: return StoreInt(a, RandomInRange(a->range, NextRandomU32()));
    case MATH_CRC32: return StoreInt(a, (int64_t)Crc32(a->text, a->textLength));
    case MATH_EVAL: return StoreInt(a, EvalIntExpressionText(a->text));
    case MATH_ABS:
        // The absolute value of INT64_MIN is held at INT64_MAX.
        if (a->intBranch)
            return StoreInt(a, a->x >= 0 ? a->x : (a->x == INT64_MIN ? INT64_MAX : -a->x));
        return StoreDouble(a, std::fabs(a->fx));
    default: return StoreDouble(a, ApplyDoubleFunction(a->flag, a->fx, a->fy));
    }
}

int8_t CmdMath(void)
{
    if (DecodeCommandArgsInPlace(SLOT_MATH) != 0)
        return -1;
    const MathCache *cache = RunningMathCache();
    if (cache && cache->flag == MATH_RANDOM && cache->constantRange) {
        // A draw between constants: what FillMathArgs and RunMath do for it,
        // in their order, without the operands' record.
        const int dest = ArgPos(MATH_RESULT);
        const uint32_t var = dest ? (uint32_t)gDecodedArgs.gArgVarNumber[dest] : 0;
        const int64_t element = dest ? gDecodedArgs.gArgElementIndex[dest] : 0;
        if (cache->noted)
            NoteIntConstantEvaluated(cache->notedValue);
        VariableRecord *v = GetVariableRecord(var);
        const int64_t drawn = RandomInRange(cache->range, NextRandomU32());
        if (v && element >= 0 && element < v->elementCount && v->type == VAR_INT && v->intElements) {
            v->intElements[element] = drawn;
            return 0;
        }
        MathArgs a = {};
        a.flag = MATH_RANDOM;
        a.var = var;
        a.element = element;
        FindDestination(&a);
        return StoreInt(&a, drawn);
    }
    MathArgs a;
    if (FillMathArgs(&a, cache) != 0)
        return -1;
    return RunMath(&a);
}

void ComputeGeometry(const int64_t I[kGeometryIntParams], const double D[kGeometryDoubleParams],
                     double out[4])
{
    double P = D[20] / 100.0, Q = D[21] / 100.0;
    double base = D[5] + D[30];
    double U = D[16], V = D[17];
    double X, Y;
    if (I[7] != 0) {
        X = D[13] - D[18] * U / 100.0;
        Y = D[14] - D[19] * V / 100.0;
    } else {
        double S1 = std::pow(2.0, (D[27] - D[8] + base) / 100.0);
        double S2 = std::pow(2.0, (D[27] - D[15] + base) / 100.0);
        X = ((D[6] - D[9]) - (D[3] + D[28]) * P) * S1 + D[11] * P + (double)I[5] * 0.5;
        Y = ((D[7] - D[10]) - (D[4] + D[29]) * Q) * S1 + D[12] * Q + (double)I[6] * 0.5;
        if (I[1] != I[2]) {
            X += D[9] * S1;
            Y += D[10] * S1;
            if (I[4] == 0) {
                X += (D[13] * P - D[18]) * S2;
                Y += (D[14] * Q - D[19]) * S2;
            } else {
                S2 = std::pow(2.0, (D[27] - D[24] + base) / 100.0);
                X += ((D[13] + D[22]) * P - D[18] - D[25]) * S2;
                Y += ((D[14] + D[23]) * Q - D[19] - D[26]) * S2;
            }
        }
        X += D[18] * (100.0 - U) * S2 / 100.0;
        Y += D[19] * (100.0 - V) * S2 / 100.0;
        U *= S2;
        V *= S2;
    }
    out[0] = X;
    out[1] = Y;
    out[2] = U;
    out[3] = V;
}

// The record of a geometry array: a numeric variable (system values
// included), else kErrAssignType and null.
static const VariableRecord *GeometryArray(int paramId)
{
    uint32_t var = (uint32_t)gDecodedArgs.gArgVarNumber[ArgPos(paramId)];
    const VariableRecord *v = GetVariableRecord(var);
    if (!v || (v->type != VAR_INT && v->type != VAR_DOUBLE)) {
        ReportScriptErrorNoArgs(kErrAssignType, kFatal);
        return nullptr;
    }
    return v;
}

int8_t CmdGeometry(void)
{
    if (DecodeCommandArgs(SLOT_GEOMETRY) != 0)
        return -1;
    if (!ArgPos(0) || !ArgPos(1))
        return 0;
    const VariableRecord *iv = GeometryArray(0);
    const VariableRecord *dv = iv ? GeometryArray(1) : nullptr;
    if (!dv)
        return -1;
    uint32_t iNumber = (uint32_t)gDecodedArgs.gArgVarNumber[ArgPos(0)];
    uint32_t dNumber = (uint32_t)gDecodedArgs.gArgVarNumber[ArgPos(1)];
    int64_t I[kGeometryIntParams];
    double D[kGeometryDoubleParams];
    for (int k = 0; k < kGeometryIntParams; k++)
        I[k] = k < iv->elementCount ? GetIntVarElement(iNumber, k) : 0;
    for (int k = 0; k < kGeometryDoubleParams; k++)
        D[k] = k < dv->elementCount ? GetDoubleVarElement(dNumber, k) : 0.0;
    double result[4];
    ComputeGeometry(I, D, result);
    for (int k = 0; k < 4; k++) {
        int64_t index = 31 + k;
        if (index >= dv->elementCount)
            break;
        if (dv->type == VAR_INT)
            SetNumberVarElement(dNumber, index, TruncDoubleToInt64(std::nearbyint(result[k])));
        else
            SetVarElementFromDouble(dNumber, index, result[k]);
    }
    return 0;
}
