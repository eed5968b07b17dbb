// The assignment statement and the declarations.
#include "script/machine/assignment.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "core/errors.h"
#include "script/machine/arg_eval.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/machine/expr_machine.h"
#include "script/object_records.h"
#include "script/script_files.h"
#include "script/machine/system_values.h"
#include "script/commands/var_info.h"
#include "script/machine/variables.h"

// The target is evaluated first, then one of three paths is taken: a plain script variable gets
// its element written through the operator table, a referenced script variable passes the value to
// the Alloc*Elements call of its type, and a system variable goes to WriteSystemValue, or is
// skipped when referenced.
int AssignFromRecords(const ArgumentRecord *target, const ArgumentRecord *value, const uint8_t *data,
                      uint32_t dataSize)
{
    int64_t ignored;
    if (!target || !value) {
        ReportScriptErrorNoArgs(kErrExprOpcode, kFatal);
        return -1;
    }
    // The variable, element and reference flag the target evaluation left in gExprMachine are
    // copied out here, before the value runs through the same machine.
    if (EvalArgTarget(target, data, dataSize, &ignored) < 0)
        return -1;
    uint32_t var = gExprMachine.lastVarNumber;
    int64_t e = gExprMachine.lastElementIndex;
    bool reference = gExprMachine.isReference != 0;
    int op = target->assignOp;
    VariableRecord *v = GetVariableRecord(var);
    if (!v) {
        ReportScriptErrorNoArgs(kErrVariableNumber, kFatal);
        return -1;
    }
    char textBuffer[kTextBufferSize];
    char *text = nullptr;
    uint32_t textLength = 0;
    int result = 0;
    int64_t iv = 0;
    double dv = 0.0;
    // text stays null on the int and double paths, so WriteSystemValue receives null text for
    // those types.
    auto needText = [&]() -> int {
        text = textBuffer;
        return EvalArgText(value, data, dataSize, text, &textLength);
    };

    if (var >= kFirstScriptVariable && !reference) {
        switch (v->type) {
        case VAR_INT:
            // Operators 0 to 8 select int entries 0 to 8 of gAssignOps; doubles use 9 + op, so op
            // 3 on a double runs entry 12.
            if (op > 8) {
                ReportScriptErrorNoArgs(kErrAssignType, kFatal);
                return -1;
            }
            if (EvalArgInt(value, data, dataSize, &iv) < 0)
                return -1;
            gAssignOps[op](v, e, iv, 0.0);
            return 0;
        case VAR_DOUBLE:
            if (op > 8) {
                ReportScriptErrorNoArgs(kErrAssignType, kFatal);
                return -1;
            }
            if (EvalArgFloat(value, 2, data, dataSize, &dv) < 0)
                return -1;
            gAssignOps[9 + op](v, e, 0, dv);
            return 0;
        case VAR_TEXT:
            // A text variable takes only op 0 (store) and op 1 (append).
            if (op > 1) {
                ReportScriptErrorNoArgs(kErrAssignType, kFatal);
                return -1;
            }
            if (needText() < 0) {
                result = -1;
            } else if (op == 0) {
                StoreStringElement(var, e, text, textLength);
            } else {
                // The append is stored only when the old element exists and the joined length
                // stays under kTextBufferSize; 4000 old bytes plus 100 new ones give 4100, so the
                // element stays unchanged and 0 is still returned.
                const char *old = GetStringVarElement(var, e);
                size_t oldLength = old ? std::strlen(old) : 0;
                if (old && oldLength + textLength < (size_t)kTextBufferSize) {
                    std::string joined(old, oldLength);
                    joined.append(text, textLength);
                    StoreStringElement(var, e, joined.data(), joined.size());
                }
            }
            return result;
        default: ReportScriptErrorNoArgs(kErrAssignType, kFatal); return -1;
        }
    }
    if (var >= kFirstScriptVariable) {
        switch (v->type) {
        case VAR_INT:
            if (EvalArgInt(value, data, dataSize, &iv) < 0)
                return -1;
            return AllocIntElements(var, iv);
        case VAR_DOUBLE:
            // A reference reads its double through row 1 of the float matrix, whereas an element
            // assignment uses row 2.
            if (EvalArgFloat(value, 1, data, dataSize, &dv) < 0)
                return -1;
            return AllocFloatElements(var, dv);
        case VAR_TEXT:
            if (needText() < 0 || AllocStringElements(var, text, textLength) < 0)
                result = -1;
            return result;
        default: ReportScriptErrorNoArgs(kErrAssignType, kFatal); return -1;
        }
    }
    // A reference to a system variable has no effect and counts as success.
    if (reference)
        return 0;
    if (v->type == VAR_DOUBLE) {
        if (EvalArgFloat(value, 1, data, dataSize, &dv) < 0)
            return -1;
    } else if (v->type == VAR_TEXT) {
        if (needText() < 0)
            return -1;
    } else if (EvalArgInt(value, data, dataSize, &iv) < 0) {
        return -1;
    }
    return WriteSystemValue(var, e, op, iv, dv, text);
}

int DeclareFromRecords(uint8_t type, const ArgumentRecord *target, const ArgumentRecord *value,
                       const uint8_t *data, uint32_t dataSize)
{
    if (!target || CheckArgExpression(target, dataSize) < 0)
        return -1;
    // Target mode makes the evaluation collect the dimension sizes in indexValues; it is switched
    // off before the report check, so a failed evaluation does not leave it on.
    gExprMachine.targetMode = 1;
    EvalExprInt(data + target->offset, target->length);
    gExprMachine.targetMode = 0;
    if (ExprLastReported())
        return -1;
    uint32_t var = gExprMachine.lastVarNumber;
    VariableRecord *v = GetVariableRecord(var);
    if (!v) {
        ReportScriptErrorNoArgs(kErrVariableNumber, kFatal);
        return -1;
    }
    int count = gExprMachine.indexCount;
    if (count < 0 || count > kMaxDimensions) {
        ReportScriptErrorNoArgs(kErrIndexCount, kFatal);
        return -1;
    }
    // Checked before the record changes, so that a refused size leaves it whole.
    VariableRecord probe = *v;
    probe.dimensionCount = (int8_t)count;
    std::memset(probe.dimensions, 0, sizeof probe.dimensions);
    for (int i = 0; i < count; i++) {
        int64_t size = gExprMachine.indexValues[i];
        // Each size is clamped into uint32: -5 becomes 0, and 5000000000 becomes 4294967295.
        probe.dimensions[i] = size < 0 ? 0 : size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
    }
    if (ComputeVarElementCount(&probe) < 0)
        return -1;
    int64_t iv = 0;
    double dv = 0.0;
    char *text = nullptr;
    uint32_t textLength = 0;
    int result = 0;
    if (value) {
        if (type == VAR_INT)
            result = EvalArgInt(value, data, dataSize, &iv);
        else if (type == VAR_DOUBLE)
            result = EvalArgFloat(value, 1, data, dataSize, &dv);
        else {
            // The text buffer is taken from the heap and freed at the end on every later path; for
            // int and double it stays null.
            text = (char *)KtMalloc(kTextBufferSize);
            if (!text) {
                ReportErrorNoArgs(kErrOutOfMemory, kFatal);
                return -1;
            }
            result = EvalArgText(value, data, dataSize, text, &textLength);
        }
    }
    // The shape version and dimensions change only after the value has evaluated; with no value,
    // the elements start from 0, 0.0 or the empty text of length 0.
    if (result == 0) {
        gVariableShapeVersion++;
        v->dimensionCount = probe.dimensionCount;
        std::memcpy(v->dimensions, probe.dimensions, sizeof v->dimensions);
        if (type == VAR_INT)
            result = AllocIntElements(var, iv);
        else if (type == VAR_DOUBLE)
            result = AllocFloatElements(var, dv);
        else
            result = AllocStringElements(var, text ? text : "", textLength);
    }
    std::free(text);
    return result;
}

// The current instruction's records and its script's data section.
static int CurrentRecords(const ArgumentRecord **records, int *count, const uint8_t **data,
                          uint32_t *dataSize)
{
    // The records are those of the instruction at gCurrentPc in the running task, and the data
    // size comes from its script.
    TaskObject *t = gCurrentTask;
    if (!t || !t->argRecords || !t->argCounts) {
        ReportScriptErrorNoArgs(kErrExprOpcode, kFatal);
        return -1;
    }
    *records = ((ArgumentRecord **)t->argRecords)[gCurrentPc];
    *count = ((uint8_t *)t->argCounts)[gCurrentPc];
    *data = (const uint8_t *)t->data;
    *dataSize = ScriptDataSize(t->scriptNumber);
    return 0;
}

int8_t CmdAssign(void)
{
    const ArgumentRecord *r;
    int n;
    const uint8_t *data;
    uint32_t size;
    if (CurrentRecords(&r, &n, &data, &size) < 0)
        return -1;
    // An assignment needs both a target record and a value record.
    if (n < 2) {
        ReportScriptErrorNoArgs(kErrExprOpcode, kFatal);
        return -1;
    }
    // Any negative result, including one from an element allocation, becomes -1.
    return AssignFromRecords(&r[0], &r[1], data, size) < 0 ? -1 : 0;
}

static int8_t Declare(uint8_t type)
{
    const ArgumentRecord *r;
    int n;
    const uint8_t *data;
    uint32_t size;
    if (CurrentRecords(&r, &n, &data, &size) < 0)
        return -1;
    // Only the target record is required; a second record, when present, gives the initial value.
    if (n < 1) {
        ReportScriptErrorNoArgs(kErrExprOpcode, kFatal);
        return -1;
    }
    return DeclareFromRecords(type, &r[0], n >= 2 ? &r[1] : nullptr, data, size) < 0 ? -1 : 0;
}

int8_t CmdDeclareIntVar(void) { return Declare(VAR_INT); }
int8_t CmdDeclareFloatVar(void) { return Declare(VAR_DOUBLE); }
int8_t CmdDeclareStringVar(void) { return Declare(VAR_TEXT); }

// Each registration also enters the handler in the list that InstallCommandTable rebuilds from.
void RegisterVariableCommands(void)
{
    RegisterCommandHandler(53, CmdAssign);
    RegisterCommandHandler(50, CmdDeclareIntVar);
    RegisterCommandHandler(25, CmdDeclareFloatVar);
    RegisterCommandHandler(92, CmdDeclareStringVar);
    RegisterCommandHandler(103, CmdVarInfo);
}
