// The system value table, its dispatch and the values of the script machine
// itself.
#include "script/machine/system_values.h"

#include <cstring>
#include <initializer_list>

#include "base/arith.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "script/machine/expr_machine.h"
#include "script/project_settings.h"
#include "script/machine/variables.h"

// Indexed directly by the value's number; entries start with every member null, so until a
// subsystem registers a number the dispatch functions below give 0, 0.0 or the empty text for it,
// and writes to it are refused.
SystemValueEntry gSystemValues[kSystemValueCount];
uint8_t gKeyVariableMap[256];
uint32_t gVariableTableValue;

static uint8_t sCoreInstalled;

// Registration merges rather than replaces: only the non-null members of entry overwrite the slot.
// For example, registering {nullptr, nullptr, nullptr, W} for 50 adds a writer and keeps
// ReadReferencedInt.
int RegisterSystemValue(uint32_t number, const SystemValueEntry &entry)
{
    if (number >= (uint32_t)kSystemValueCount)
        return -1;
    SystemValueEntry &e = gSystemValues[number];
    // Compiled expressions read some values in place while their reader is
    // the one they were compiled for: the count makes them look again.
    gVariableShapeVersion++;
    if (entry.readInt)
        e.readInt = entry.readInt;
    if (entry.readDouble)
        e.readDouble = entry.readDouble;
    if (entry.readText)
        e.readText = entry.readText;
    if (entry.write)
        e.write = entry.write;
    return 0;
}

// ---- the values of this module -------------------------------------------------------

static int64_t ReadConstant(uint32_t number, int64_t)
{
    // One reader serves several numbers and tells them apart by number; 124 reports whatever
    // gVariableTableValue holds when it is read.
    switch (number) {
    case 11: return gDebugMode;
    case 49: return 999;
    case 108: return 555;
    case 124: return gVariableTableValue;
    default: return 0;
    }
}

static double ReadPi(uint32_t, int64_t) { return 3.141592653589793; }

// The low byte of element becomes a one-character text: element 0x141 gives the byte 0x41. Element
// 0 gives the empty text, because the terminator is the first byte.
static void ReadOneByteText(uint32_t, char *out, int64_t element)
{
    out[0] = (char)(uint8_t)element;
    out[1] = 0;
}

// A reference value: variable X in the upper 32 bits, element x in the lower.
static VariableRecord *Referenced(int64_t element, uint32_t *x, int64_t *e)
{
    *x = (uint32_t)((uint64_t)element >> 32);
    *e = (int64_t)(uint32_t)(uint64_t)element;
    // References to numbers below 1000 are refused, so a reference never leads back into this
    // table. For example, 0x000003E900000002 refers to variable 1001, element 2.
    if (*x < kFirstScriptVariable)
        return nullptr;
    return GetVariableRecord(*x);
}

static int64_t ReadReferencedInt(uint32_t number, int64_t element)
{
    uint32_t x;
    int64_t e;
    VariableRecord *v = Referenced(element, &x, &e);
    if (!v)
        return 0;
    // Number 70 gives the type code of the referenced variable rather than an element, and leaves
    // the expression machine's last-variable fields as they were.
    if (number == 70)
        return v->type;
    // The referenced variable and element are stored in the expression machine's state before the
    // read.
    gExprMachine.lastVarNumber = x;
    gExprMachine.lastElementIndex = e;
    // A text variable reads as 0 here; an element outside the variable reads as 0 through
    // GetIntVarElement.
    return v->type == VAR_TEXT ? 0 : GetIntVarElement(x, e);
}

static double ReadReferencedDouble(uint32_t, int64_t element)
{
    uint32_t x;
    int64_t e;
    VariableRecord *v = Referenced(element, &x, &e);
    if (!v)
        return 0.0;
    gExprMachine.lastVarNumber = x;
    gExprMachine.lastElementIndex = e;
    return v->type == VAR_TEXT ? 0.0 : GetDoubleVarElement(x, e);
}

static void ReadReferencedText(uint32_t, char *out, int64_t element)
{
    uint32_t x;
    int64_t e;
    // out is cleared first, so a bad reference or a variable with no text element still yields a
    // terminated empty text.
    out[0] = 0;
    if (!Referenced(element, &x, &e))
        return;
    gExprMachine.lastVarNumber = x;
    gExprMachine.lastElementIndex = e;
    const char *s = GetStringVarElement(x, e);
    if (s)
        BoundedCopyCp932(out, kTextBufferSize, s);
}

static int WriteReferenced(uint32_t number, int64_t element, int op, int64_t iv, double dv, const char *text)
{
    uint32_t x;
    int64_t e;
    VariableRecord *v = Referenced(element, &x, &e);
    // The number decides which type the referenced variable must have: 50 int, 51 double, any
    // other number text. A bad reference or a mismatch is a fatal reference-type error.
    uint8_t want = number == 50 ? VAR_INT : number == 51 ? VAR_DOUBLE : VAR_TEXT;
    if (!v || v->type != want) {
        ReportScriptErrorNoArgs(kErrReferenceType, kFatal);
        return -1;
    }
    if (number == 50) {
        // Only int references take an operator, 0-8, which indexes the int half of gAssignOps.
        // Double and text writes ignore op and store the value plainly.
        if (op < 0 || op > 8) {
            ReportScriptErrorNoArgs(kErrAssignType, kFatal);
            return -1;
        }
        gAssignOps[op](v, e, iv, 0.0);
    } else if (number == 51) {
        SetVarElementFromDouble(x, e, dv);
    } else {
        SetStringVarElement(x, e, text);
    }
    return 0;
}

void InstallCoreSystemValues(void)
{
    // WriteReferenced indexes gAssignOps, so the operators are installed here if slot 0 is still
    // empty.
    if (!gAssignOps[0])
        InstallAssignOps();
    for (uint32_t n : {11u, 49u, 108u, 124u})
        RegisterSystemValue(n, {ReadConstant, nullptr, nullptr, nullptr});
    RegisterSystemValue(10, {nullptr, ReadPi, nullptr, nullptr});
    RegisterSystemValue(127, {nullptr, nullptr, ReadOneByteText, nullptr});
    RegisterSystemValue(50, {ReadReferencedInt, nullptr, nullptr, WriteReferenced});
    RegisterSystemValue(51, {nullptr, ReadReferencedDouble, nullptr, WriteReferenced});
    RegisterSystemValue(52, {nullptr, nullptr, ReadReferencedText, WriteReferenced});
    RegisterSystemValue(70, {ReadReferencedInt, nullptr, nullptr, nullptr});
    sCoreInstalled = 1;
}

static void EnsureCore()
{
    // Every dispatch function calls this, so the core values exist even when nobody installed them
    // explicitly.
    if (!sCoreInstalled)
        InstallCoreSystemValues();
}

// ---- dispatch ----------------------------------------------------------------------------

int64_t ReadSystemValue(uint32_t number, int64_t element)
{
    EnsureCore();
    // A number outside the table, or one with no int reader, reads as 0.
    if (number >= (uint32_t)kSystemValueCount || !gSystemValues[number].readInt)
        return 0;
    return gSystemValues[number].readInt(number, element);
}

double FetchNumericValue(uint32_t number, int64_t element)
{
    EnsureCore();
    if (number >= (uint32_t)kSystemValueCount || !gSystemValues[number].readDouble)
        return 0.0;
    return gSystemValues[number].readDouble(number, element);
}

void GetSystemStringValue(uint32_t number, char *out, int64_t element)
{
    EnsureCore();
    // out is cleared before the checks, so the caller always receives a terminated text.
    out[0] = 0;
    if (number >= (uint32_t)kSystemValueCount || !gSystemValues[number].readText)
        return;
    gSystemValues[number].readText(number, out, element);
}

int WriteSystemValue(uint32_t number, int64_t element, int op, int64_t iv, double dv, const char *text)
{
    EnsureCore();
    if (number >= (uint32_t)kSystemValueCount || !gSystemValues[number].write) {
        ReportScriptErrorNoArgs(kErrSystemValueReadOnly, kFatal);
        return -1;
    }
    // A null text is passed on as the empty text, so writers need not check for null.
    return gSystemValues[number].write(number, element, op, iv, dv, text ? text : "");
}
