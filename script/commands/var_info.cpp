// The variable-information command.
//
// Its arguments are read by parameter id straight from the instruction's
// records (ids 0 and 1 name variable elements, 17, 18, 20 and 21 are
// numbers, 19 a text, the others count by being given).
#include "script/commands/var_info.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cp932.h"
#include "core/errors.h"
#include "script/machine/arg_eval.h"
#include "script/machine/command_table.h"
#include "script/data_set.h"
#include "script/machine/expr_machine.h"
#include "script/object_records.h"
#include "script/script_files.h"
#include "script/machine/variables.h"

namespace {

// The slot under which this command's name and argument names are looked up in gCommandInfo for
// error reports.
constexpr int kVarInfoSlot = 103;
// Records with parameter ids of 22 or more are ignored.
constexpr int kVarInfoIds = 22;

// The instruction's argument records indexed by parameter id, a null entry meaning the id is
// absent. It also holds the script data that the records are evaluated against.
struct VarInfoArgs {
    const ArgumentRecord *byId[kVarInfoIds];
    const uint8_t *data;
    uint32_t dataSize;
};

int CollectArgs(VarInfoArgs *a)
{
    std::memset(a, 0, sizeof *a);
    TaskObject *t = gCurrentTask;
    if (!t || !t->argRecords || !t->argCounts) {
        ReportScriptErrorNoArgs(kErrExprOpcode, kFatal);
        return -1;
    }
    // The records and their count are indexed by gCurrentPc, so this must run while the current
    // instruction is the var-info command.
    const ArgumentRecord *r = ((ArgumentRecord **)t->argRecords)[gCurrentPc];
    int n = ((uint8_t *)t->argCounts)[gCurrentPc];
    for (int i = 0; i < n; i++) {
        // When an id appears more than once, the first record with that id is kept.
        if (r[i].paramId < kVarInfoIds && !a->byId[r[i].paramId])
            a->byId[r[i].paramId] = &r[i];
    }
    a->data = (const uint8_t *)t->data;
    a->dataSize = ScriptDataSize(t->scriptNumber);
    return 0;
}

// A variable element named by an argument: its number and element.
int VarRef(const VarInfoArgs &a, int id, uint32_t *var, int64_t *element)
{
    int64_t ignored;
    *var = 0;
    *element = 0;
    if (!a.byId[id])
        return 0;
    // The integer result is discarded. The variable and element are those the expression machine
    // last recorded while evaluating the argument. An absent argument gives variable 0, element 0.
    if (EvalArgInt(a.byId[id], a.data, a.dataSize, &ignored) < 0)
        return -1;
    *var = gExprMachine.lastVarNumber;
    *element = gExprMachine.lastElementIndex;
    return 0;
}

int Number(const VarInfoArgs &a, int id, int64_t fallback, int64_t *out)
{
    *out = fallback;
    if (!a.byId[id])
        return 0;
    // With the argument absent, out keeps the fallback and 0 is returned.
    return EvalArgInt(a.byId[id], a.data, a.dataSize, out);
}

const char *CommandName()
{
    // A command table too short to hold slot 103 gives empty names in the reports.
    return gCommandInfo.count > kVarInfoSlot ? gCommandInfo.names[kVarInfoSlot] : "";
}

const char *ArgName(int id)
{
    if (gCommandInfo.count <= kVarInfoSlot || id >= gCommandInfo.argCounts[kVarInfoSlot])
        return "";
    return gCommandInfo.argNames[kVarInfoSlot][id];
}

// The setter's result is ignored, so every answer that reaches a store counts as success.
int8_t Store(uint32_t dest, int64_t element, int64_t value)
{
    SetNumberVarElement(dest, element, value);
    return 0;
}

int64_t SearchFrom(const VarInfoArgs &a, const VariableRecord *v, uint32_t x, int64_t start, int *failed)
{
    int64_t iv = 0;
    char text[kTextBufferSize];
    text[0] = 0;
    // The value searched for comes from id 17 for integer arrays and id 18 for double arrays, both
    // read as integers. Text arrays use id 19. An absent value is 0 or the empty text. A variable
    // of another type gives 0 without a search.
    if (v->type == VAR_INT || v->type == VAR_DOUBLE) {
        if (Number(a, v->type == VAR_INT ? 17 : 18, 0, &iv) < 0) {
            *failed = 1;
            return 0;
        }
    } else if (v->type == VAR_TEXT) {
        uint32_t n;
        if (a.byId[19] && EvalArgText(a.byId[19], a.data, a.dataSize, text, &n) < 0) {
            *failed = 1;
            return 0;
        }
    } else {
        return 0;
    }
    // The result is the first matching index at or after start, a negative start counting as 0,
    // else -1. Example: elements {5, 7, 5}, value 5, start 1 gives 2.
    for (int64_t i = start < 0 ? 0 : start; i < v->elementCount; i++) {
        bool match = false;
        if (v->type == VAR_INT)
            match = v->intElements[i] == iv;
        else if (v->type == VAR_DOUBLE)
            match = v->floatElements[i] == (double)iv;
        else
            match = std::strcmp(GetStringVarElement(x, i), text) == 0;
        if (match)
            return i;
    }
    return -1;
}

}  // namespace

int8_t CmdVarInfo(void)
{
    VarInfoArgs a;
    if (CollectArgs(&a) < 0)
        return -1;
    uint32_t x, dest;
    int64_t xe, de;
    // Argument 0 names the element examined and argument 1 the number element that receives the
    // answer.
    if (VarRef(a, 0, &x, &xe) < 0 || VarRef(a, 1, &dest, &de) < 0)
        return -1;
    // A variable with no record is read as an all-zero record: type 0, no dimensions and no
    // elements.
    static const VariableRecord kNone = {};
    const VariableRecord *v = GetVariableRecord(x);
    if (!v)
        v = &kNone;
    const char *text = GetStringVarElement(x, xe);

    // Only the lowest id from 2 to 13 that is given is answered, and the command returns after it.
    // Ids 14 to 16 are looked at only when none of 2 to 13 is given.
    for (int id = 2; id <= 13; id++) {
        if (!a.byId[id])
            continue;
        switch (id) {
        case 2: return Store(dest, de, v->type);
        case 3:
            if (!text || !text[0]) {
                ReportScriptError(kErrEmptyCharacter, kFatal, CommandName(), ArgName(3));
                return -1;
            }
            // The result is the byte length of the text's first character: 2 for a lead byte with
            // a follower, else 1.
            return Store(dest, de, IsCp932LeadByte((uint8_t)text[0]) && text[1] ? 2 : 1);
        case 4: return Store(dest, de, v->dimensionCount);
        case 13:
            if (v->type != VAR_TEXT) {
                ReportScriptErrorNoArgs(kErrNotAText, kFatal);
                return -1;
            }
            return Store(dest, de, text ? (int64_t)Cp932CharCount(text) : 0);
        // Ids 5 to 12 read dimension slots 0 to 7: id 5 gives dimensions[0].
        default: return Store(dest, de, v->dimensions[id - 5]);
        }
    }
    int64_t start;
    // The start index from id 20, 0 by default, is shared by the search and the smallest-text
    // scan.
    if (Number(a, 20, 0, &start) < 0)
        return -1;
    // Ids 14, 15 and 16 can all be given. Each stores into the same destination in this order, so
    // a later one overwrites an earlier result.
    if (a.byId[14]) {
        int failed = 0;
        int64_t found = SearchFrom(a, v, x, start, &failed);
        if (failed)
            return -1;
        Store(dest, de, found);
    }
    // The scan runs from start to end inclusive, end being id 21 or dimensions[0] by default, cut
    // to the last element. Example: 5 elements with dimensions[0] = 5 give end 4. Texts compare by
    // bytes and the first smallest wins a tie. A start past end stores nothing.
    if (a.byId[15] && v->type == VAR_TEXT && v->elementCount > 0) {
        int64_t end;
        if (Number(a, 21, v->dimensions[0], &end) < 0)
            return -1;
        if (end > v->elementCount - 1)
            end = v->elementCount - 1;
        int64_t best = -1;
        for (int64_t i = start < 0 ? 0 : start; i <= end; i++) {
            if (best < 0 || std::strcmp(GetStringVarElement(x, i), GetStringVarElement(x, best)) < 0)
                best = i;
        }
        if (best >= 0)
            Store(dest, de, best);
    }
    if (a.byId[16]) {
        int64_t code = 0;
        if (text && text[0]) {
            uint8_t lead = (uint8_t)text[0];
            // The code is lead * 256 + trail for a double-byte character and the byte itself
            // otherwise. Example: 0x82 0xA0 gives 33440, and "A" gives 65. An empty or absent text
            // gives 0.
            code = IsCp932LeadByte(lead) && text[1] ? lead * 256 + (uint8_t)text[1] : lead;
        }
        Store(dest, de, code);
    }
    return 0;
}
