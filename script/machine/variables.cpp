// Variable records, their element storage and access, and the assignment
// operators.
#include "script/machine/variables.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/arith.h"
#include "core/errors.h"
#include "script/machine/system_values.h"

// A table of record pointers indexed by variable number, with gVariableCount slots. A slot may be
// null, which GetVariableRecord returns as "no record".
VariableRecord **gVariables;
uint64_t gVariableShapeVersion = 1;
uint32_t gVariableCount;
// Slots 0-8 act on int elements and 9-17 on double elements. The table stays null until
// InstallAssignOps fills it.
AssignOpFn gAssignOps[18];

// Also rejects a null record and negative elements, so callers can pass GetVariableRecord's result
// unchecked.
static bool InRange(const VariableRecord *v, int64_t element)
{
    return v && element >= 0 && element < v->elementCount;
}

// ---- element access -----------------------------------------------------------

int64_t GetIntVarElement(uint32_t variable, int64_t element)
{
    // Numbers below 1000 are served by the system value table, not by records.
    if (variable < kFirstScriptVariable)
        return ReadSystemValue(variable, element);
    VariableRecord *v = GetVariableRecord(variable);
    if (!InRange(v, element))
        return 0;
    if (v->type == VAR_INT && v->intElements)
        return v->intElements[element];
    // A double variable read as an int goes through TruncDoubleToInt64. A text variable, or one
    // with no storage, reads 0.
    if (v->type == VAR_DOUBLE && v->floatElements)
        return TruncDoubleToInt64(v->floatElements[element]);
    return 0;
}

double GetDoubleVarElement(uint32_t variable, int64_t element)
{
    if (variable < kFirstScriptVariable)
        return FetchNumericValue(variable, element);
    VariableRecord *v = GetVariableRecord(variable);
    if (!InRange(v, element))
        return 0.0;
    if (v->type == VAR_DOUBLE && v->floatElements)
        return v->floatElements[element];
    // An int variable read as a double is converted by the language's rules and may lose precision
    // beyond 2^53.
    if (v->type == VAR_INT && v->intElements)
        return (double)v->intElements[element];
    return 0.0;
}

const char *GetStringVarElement(uint32_t variable, int64_t element)
{
    VariableRecord *v = GetVariableRecord(variable);
    // Null covers four cases: outside the variable, a numeric variable, no text storage, or a null
    // element.
    if (!InRange(v, element) || v->type != VAR_TEXT || !v->stringElements)
        return nullptr;
    return v->stringElements[element];
}

int SetNumberVarElement(uint32_t variable, int64_t element, int64_t value)
{
    VariableRecord *v = GetVariableRecord(variable);
    // An element outside the variable fails silently with -1. Only a type that cannot hold a
    // number (text, or no storage) reports a fatal error.
    if (!InRange(v, element))
        return -1;
    if (v->type == VAR_INT && v->intElements) {
        v->intElements[element] = value;
        return 0;
    }
    if (v->type == VAR_DOUBLE && v->floatElements) {
        v->floatElements[element] = (double)value;
        return 0;
    }
    ReportScriptErrorNoArgs(kErrAssignType, kFatal);
    return -1;
}

int SetVarElementFromDouble(uint32_t variable, int64_t element, double value)
{
    VariableRecord *v = GetVariableRecord(variable);
    if (!InRange(v, element))
        return -1;
    if (v->type == VAR_INT && v->intElements) {
        v->intElements[element] = TruncDoubleToInt64(value);
        return 0;
    }
    if (v->type == VAR_DOUBLE && v->floatElements) {
        v->floatElements[element] = value;
        return 0;
    }
    ReportScriptErrorNoArgs(kErrAssignType, kFatal);
    return -1;
}

static int StoreText(VariableRecord *v, int64_t element, const char *text, size_t length)
{
    // Capacities are stored as uint32 and hold length + 1, so lengths from UINT32_MAX up are
    // reported as out of memory.
    if (length >= UINT32_MAX) {
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    // The buffer is reallocated only when it is missing or too small; it never shrinks. With
    // capacity 10, a 3-byte text reuses the buffer and puts its terminator at [3].
    if (!v->stringElements[element] || v->stringCapacities[element] < length + 1) {
        char *p = (char *)KtRealloc(v->stringElements[element], length + 1);
        if (!p) {
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return -1;
        }
        v->stringElements[element] = p;
        v->stringCapacities[element] = (uint32_t)(length + 1);
    }
    // memmove stays correct when source and destination overlap. A length of 0 skips the copy
    // entirely.
    if (length)
        std::memmove(v->stringElements[element], text, length);
    v->stringElements[element][length] = 0;
    return 0;
}

int StoreStringElement(uint32_t variable, int64_t element, const char *text, size_t length)
{
    VariableRecord *v = GetVariableRecord(variable);
    if (!InRange(v, element) || v->type != VAR_TEXT || !v->stringElements)
        return -1;
    // A null text stores the empty text whatever length says.
    return StoreText(v, element, text ? text : "", text ? length : 0);
}

int SetStringVarElement(uint32_t variable, int64_t element, const char *text)
{
    VariableRecord *v = GetVariableRecord(variable);
    if (!InRange(v, element))
        return -1;
    // Unlike StoreStringElement, which returns -1 quietly, a type mismatch here is reported as a
    // fatal error.
    if (v->type != VAR_TEXT || !v->stringElements) {
        ReportScriptErrorNoArgs(kErrAssignType, kFatal);
        return -1;
    }
    if (!text)
        text = "";
    return StoreText(v, element, text, std::strlen(text));
}

// Writes the byte length of each source text to the destination, element by element, and stops at
// the source's end or after the first empty or missing text, whose 0 is still written. For source
// texts "ab", "xyz", "", "q" from element 0 it writes 2, 3, 0 and stops. Failed destination writes
// are not checked.
void StoreStringLengths(int64_t sourceFirst, uint32_t sourceVariable, int64_t destinationFirst,
                        uint32_t destinationVariable)
{
    VariableRecord *src = GetVariableRecord(sourceVariable);
    if (!src || sourceFirst < 0)
        return;
    for (int64_t k = 0; sourceFirst + k < src->elementCount; k++) {
        const char *s = GetStringVarElement(sourceVariable, sourceFirst + k);
        int64_t len = s ? (int64_t)std::strlen(s) : 0;
        SetNumberVarElement(destinationVariable, destinationFirst + k, len);
        if (len == 0)
            break;
    }
}

// ---- storage ----------------------------------------------------------------------

int ComputeVarElementCount(VariableRecord *var)
{
    // The count starts at 1, so a variable with no dimensions has one element.
    int64_t count = 1;
    int n = var->dimensionCount;
    // A dimensionCount outside 0-8 is treated as 8.
    if (n < 0 || n > kMaxDimensions)
        n = kMaxDimensions;
    for (int i = 0; i < n; i++) {
        if (var->dimensions[i] == 0) {
            ReportScriptErrorNoArgs(kErrElementCountNone, kFatal);
            return -1;
        }
        count *= var->dimensions[i];  // stays below 4,000,000 * 2^32
        // The limit is checked after each multiplication, so the count never grows far. With
        // dimensions 2000 and 3000, the product 6,000,000 is reported at the second dimension.
        if (count > kMaxVarElements) {
            ReportScriptError(kErrElementCountTooLarge, kFatal, (int64_t)kMaxVarElements);
            return -1;
        }
    }
    // elementCount is set only on success; after an error the record keeps its old count.
    var->elementCount = count;
    return 0;
}

static void FreeTexts(VariableRecord *v)
{
    // Frees one text per element up to elementCount, so elementCount must still describe the
    // existing arrays when this runs.
    if (v->stringElements) {
        for (int64_t i = 0; i < v->elementCount; i++)
            std::free(v->stringElements[i]);
    }
    std::free(v->stringElements);
    std::free(v->stringCapacities);
    v->stringElements = nullptr;
    v->stringCapacities = nullptr;
}

void FreeVariableElements(VariableRecord *var)
{
    if (!var)
        return;
    FreeTexts(var);
    std::free(var->intElements);
    std::free(var->floatElements);
    var->intElements = nullptr;
    var->floatElements = nullptr;
}

static VariableRecord *PrepareAlloc(uint32_t variable)
{
    // The version is bumped before any check, so even a failed allocation makes holders recheck.
    gVariableShapeVersion++;
    VariableRecord *v = GetVariableRecord(variable);
    if (!v) {
        ReportScriptErrorNoArgs(kErrVariableNumber, kFatal);
        return nullptr;
    }
    // The count of the old elements is needed to free texts.
    int64_t oldCount = v->elementCount;
    // The count is computed on a copy, so a reported error leaves the record and its storage as
    // they were.
    VariableRecord probe = *v;
    if (ComputeVarElementCount(&probe) != 0)
        return nullptr;
    v->elementCount = oldCount;
    FreeVariableElements(v);
    v->elementCount = probe.elementCount;
    return v;
}

int AllocIntElements(uint32_t variable, int64_t initial)
{
    VariableRecord *v = PrepareAlloc(variable);
    if (!v)
        return -1;
    // The type is set before the allocation. If the allocation fails, the record has the new type,
    // no storage and count 0, so every access reads as outside.
    v->type = VAR_INT;
    // The count is at most 4,000,000, so the byte size is at most 32,000,000.
    v->intElements = (int64_t *)KtMalloc((size_t)v->elementCount * sizeof(int64_t));
    if (!v->intElements) {
        v->elementCount = 0;
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    for (int64_t i = 0; i < v->elementCount; i++)
        v->intElements[i] = initial;
    return 0;
}

int AllocFloatElements(uint32_t variable, double initial)
{
    VariableRecord *v = PrepareAlloc(variable);
    if (!v)
        return -1;
    v->type = VAR_DOUBLE;
    v->floatElements = (double *)KtMalloc((size_t)v->elementCount * sizeof(double));
    if (!v->floatElements) {
        v->elementCount = 0;
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    for (int64_t i = 0; i < v->elementCount; i++)
        v->floatElements[i] = initial;
    return 0;
}

int AllocStringElements(uint32_t variable, const char *text, size_t length)
{
    VariableRecord *v = PrepareAlloc(variable);
    if (!v)
        return -1;
    v->type = VAR_TEXT;
    // calloc zeroes both arrays, so StoreText allocates each element afresh and FreeTexts on
    // failure frees only pointers that exist.
    v->stringElements = (char **)KtCalloc((size_t)v->elementCount, sizeof(char *));
    v->stringCapacities = (uint32_t *)KtCalloc((size_t)v->elementCount, sizeof(uint32_t));
    if (!v->stringElements || !v->stringCapacities) {
        FreeTexts(v);
        v->elementCount = 0;
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    for (int64_t i = 0; i < v->elementCount; i++) {
        // Each element gets its own copy of the text. If one copy fails, the copies already made
        // stay, with elementCount intact so a later free covers them.
        if (StoreText(v, i, text ? text : "", text ? length : 0) != 0) {
            return -1;
        }
    }
    return 0;
}

int ResizeArrayVariable(uint32_t variable, int64_t newSize)
{
    gVariableShapeVersion++;
    VariableRecord *v = GetVariableRecord(variable);
    // Only one-dimensional variables can be resized; the rest return -1 without a report.
    if (!v || v->dimensionCount != 1)
        return -1;
    if (newSize <= 0) {
        ReportScriptErrorNoArgs(kErrElementCountNone, kFatal);
        return -1;
    }
    if (newSize > kMaxVarElements) {
        ReportScriptError(kErrElementCountTooLarge, kFatal, (int64_t)kMaxVarElements);
        return -1;
    }
    int64_t old = v->elementCount;
    // keep is the smaller count. From 10 to 4 elements keeps 4; from 4 to 10 copies 4 and leaves 6
    // zeroed by calloc.
    int64_t keep = old < newSize ? old : newSize;
    // Numeric storage is copied into a fresh zeroed block, and the old block is freed only after
    // the new one exists, so a failed allocation keeps the old data.
    if (v->type == VAR_INT || v->type == VAR_DOUBLE) {
        size_t esize = v->type == VAR_INT ? sizeof(int64_t) : sizeof(double);
        void *oldp = v->type == VAR_INT ? (void *)v->intElements : (void *)v->floatElements;
        uint8_t *p = (uint8_t *)KtCalloc((size_t)newSize, esize);
        if (!p) {
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return -1;
        }
        if (oldp && keep > 0)
            std::memcpy(p, oldp, (size_t)keep * esize);
        std::free(oldp);
        if (v->type == VAR_INT)
            v->intElements = (int64_t *)p;
        else
            v->floatElements = (double *)p;
    } else if (v->type == VAR_TEXT) {
        // Kept texts move by pointer into the new arrays. New elements get a one-byte empty text
        // with capacity 1, or null and capacity 0 if that allocation fails, which StoreText later
        // treats as missing.
        char **s = (char **)KtCalloc((size_t)newSize, sizeof(char *));
        uint32_t *c = (uint32_t *)KtCalloc((size_t)newSize, sizeof(uint32_t));
        if (!s || !c) {
            std::free(s);
            std::free(c);
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return -1;
        }
        for (int64_t i = 0; i < newSize; i++) {
            if (i < keep && v->stringElements) {
                s[i] = v->stringElements[i];
                c[i] = v->stringCapacities[i];
            } else {
                s[i] = (char *)KtCalloc(1, 1);
                c[i] = s[i] ? 1 : 0;
            }
        }
        // Texts beyond the new size were not moved, so they are freed here.
        for (int64_t i = keep; i < old && v->stringElements; i++)
            std::free(v->stringElements[i]);
        std::free(v->stringElements);
        std::free(v->stringCapacities);
        v->stringElements = s;
        v->stringCapacities = c;
    }
    // dimensions[0] is updated together with elementCount, so the count stays consistent with the
    // dimensions for ComputeVarElementCount and VarElementPosition.
    v->dimensions[0] = (uint32_t)newSize;
    v->elementCount = newSize;
    return 0;
}

void FreeVariables(void)
{
    if (gVariables) {
        // Null slots are harmless here: FreeVariableElements ignores null and free(nullptr) does
        // nothing.
        for (uint32_t i = 0; i < gVariableCount; i++) {
            FreeVariableElements(gVariables[i]);
            std::free(gVariables[i]);
        }
    }
    std::free(gVariables);
    gVariables = nullptr;
    gVariableCount = 0;
}

// ---- assignment operators ---------------------------------------------------------

#define INT_OP(name, expr)                                                \
    static void name(VariableRecord *v, int64_t e, int64_t value, double) \
    {                                                                     \
        if (!InRange(v, e) || v->type != VAR_INT || !v->intElements)      \
            return;                                                       \
        int64_t &x = v->intElements[e];                                   \
        expr;                                                             \
    }
// Both operator families share the guard: an element outside the variable, a wrong type or missing
// storage leaves the variable untouched.
#define FLOAT_OP(name, expr)                                              \
    static void name(VariableRecord *v, int64_t e, int64_t, double value) \
    {                                                                     \
        if (!InRange(v, e) || v->type != VAR_DOUBLE || !v->floatElements) \
            return;                                                       \
        double &x = v->floatElements[e];                                  \
        expr;                                                             \
    }

// Division and remainder hand x to TryDiv64 and TryRem64 by pointer. Float division by 0.0 leaves
// x unchanged. The float bitwise operators convert both sides with TruncDoubleToInt64, combine
// them and convert back, so 6.0 & 3.0 gives 2.0.
INT_OP(AssignIntSet, x = value)
INT_OP(AssignIntAdd, x = AddWrap64(x, value))
INT_OP(AssignIntSub, x = SubWrap64(x, value))
INT_OP(AssignIntMul, x = MulWrap64(x, value))
INT_OP(AssignIntDiv, TryDiv64(x, value, &x))
INT_OP(AssignIntRem, TryRem64(x, value, &x))
INT_OP(AssignIntAnd, x &= value)
INT_OP(AssignIntOr, x |= value)
INT_OP(AssignIntXor, x ^= value)
FLOAT_OP(AssignFloatSet, x = value)
FLOAT_OP(AssignFloatAdd, x += value)
FLOAT_OP(AssignFloatSub, x -= value)
FLOAT_OP(AssignFloatMul, x *= value)
FLOAT_OP(AssignFloatDiv, if (value != 0.0) x /= value)
FLOAT_OP(AssignFloatRem, TryRemTruncDouble(x, value, &x))
FLOAT_OP(AssignFloatAnd, x = (double)(TruncDoubleToInt64(x) & TruncDoubleToInt64(value)))
FLOAT_OP(AssignFloatOr, x = (double)(TruncDoubleToInt64(x) | TruncDoubleToInt64(value)))
FLOAT_OP(AssignFloatXor, x = (double)(TruncDoubleToInt64(x) ^ TruncDoubleToInt64(value)))

void InstallAssignOps(void)
{
    // The order gives the indices their meaning: set, add, sub, mul, div, rem, and, or, xor as 0-8
    // for int, then the same order as 9-17 for double, so int operator n matches double operator n
    // + 9.
    static const AssignOpFn kOps[18] = {
        AssignIntSet,   AssignIntAdd,   AssignIntSub,   AssignIntMul,   AssignIntDiv,   AssignIntRem,
        AssignIntAnd,   AssignIntOr,    AssignIntXor,   AssignFloatSet, AssignFloatAdd, AssignFloatSub,
        AssignFloatMul, AssignFloatDiv, AssignFloatRem, AssignFloatAnd, AssignFloatOr,  AssignFloatXor,
    };
    std::memcpy(gAssignOps, kOps, sizeof kOps);
}
