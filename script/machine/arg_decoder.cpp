// The command argument decoder.
#include "script/machine/arg_decoder.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/errors.h"
#include "core/window_records.h"
#include "script/machine/arg_eval.h"
#include "script/machine/command_table.h"
#include "script/machine/compiled_statements.h"
#include "script/data_set.h"
#include "script/machine/expr_machine.h"
#include "script/object_records.h"
#include "script/project_settings.h"
#include "script/script_files.h"

DecodedArgs gDecodedArgs;
uint8_t gCommandOptions[128];

enum { KIND_NUMBER = 0, KIND_TEXT = 1, KIND_RAW_EXPR = 2 };

const char *CommandNameOf(int slot)
{
    if (slot < 0 || (uint32_t)slot >= gCommandInfo.count || !gCommandInfo.names || !gCommandInfo.names[slot])
        return "";
    return gCommandInfo.names[slot];
}

const char *CommandArgNameOf(int slot, int paramId)
{
    if (slot < 0 || (uint32_t)slot >= gCommandInfo.count || !gCommandInfo.argCounts ||
        !gCommandInfo.argNames || paramId < 0 || paramId >= gCommandInfo.argCounts[slot] ||
        !gCommandInfo.argNames[slot] || !gCommandInfo.argNames[slot][paramId])
        return "";
    return gCommandInfo.argNames[slot][paramId];
}

struct RuleRange {
    int32_t lo, hi;
};
// Rules 3-25: the accepted range of the low 32 bits.
static const RuleRange kRuleRanges[26] = {
    {0, 0},    {0, 0},     {0, 0},      {0, 1},         {0, 2},        {0, 3},    {1, 3},
    {0, 4},    {0, 8},     {1, 8},      {0, 15},        {0, 18},       {0, 256},  {1, 256},
    {0, 512},  {0, 1024},  {1, 1024},   {128, 1024},    {0, 2048},     {1, 2048}, {0, 8192},
    {1, 8192}, {16, 8192}, {128, 8192}, {-1, 16777215}, {0, 16777215},
};

static int32_t Window0Size(int height)
{
    if (gWindows[0])
        return height ? gWindows[0]->height : gWindows[0]->width;
    return height ? ProjectGameHeight() : ProjectGameWidth();
}

int CheckArgRule(int rule, int64_t value, const char *cmd, const char *arg)
{
    if (rule <= 0 || rule > 28)
        return 0;
    if (rule == 1 || rule == 2) {
        int64_t lo = rule == 1 ? 0 : 1;
        if (value >= lo)
            return 0;
        ReportScriptError(kErrArgMinimum, kFatal, cmd, arg, value, lo);
        return -1;
    }
    if (rule == 28) {
        if (value < 0) {
            ReportScriptError(kErrArgBelowZero, kFatal, cmd, arg, value);
            return -1;
        }
        if (value > 3) {
            ReportScriptError(kErrArgAboveThree, kFatal, cmd, arg, value, (int64_t)3);
            return -1;
        }
        return 0;
    }
    int32_t v = (int32_t)(uint32_t)(uint64_t)value;
    int32_t lo, hi;
    if (rule == 26 || rule == 27) {
        lo = 0;
        hi = Window0Size(rule == 27) - 1;
    } else {
        lo = kRuleRanges[rule].lo;
        hi = kRuleRanges[rule].hi;
    }
    if (v >= lo && v <= hi)
        return 0;
    if (rule == 24)
        ReportScriptError(kErrArgColourOrNone, kFatal, cmd, arg, value);
    else if (rule == 25)
        ReportScriptError(kErrArgColour, kFatal, cmd, arg, value);
    else
        ReportScriptError(kErrArgRange, kFatal, cmd, arg, value, (int64_t)lo, (int64_t)hi);
    return -1;
}

enum DecodeMode { DECODE_COMMAND, DECODE_GOSUB, DECODE_TEXTS_IN_PLACE };

// The text argument at position p: read in place when the mode allows it and
// the expression is a lone text variable, else evaluated into its buffer. 0,
// or -1 when the buffer could not be made (reported).
static int DecodeText(const ArgumentRecord *r, const ArgPlan *plan, int p, int mode, const uint8_t *data,
                      uint32_t dataSize)
{
    DecodedArgs &d = gDecodedArgs;
    if (mode == DECODE_TEXTS_IN_PLACE &&
        ViewArgText(r, data, dataSize, &d.gArgTextView[p], &d.gArgTextLength[p]) == 0) {
        if (d.gArgText[p])
            d.gArgText[p][0] = 0;
        return 0;
    }
    d.gArgTextView[p] = nullptr;
    d.gArgTextLength[p] = 0;
    if (!d.gArgText[p]) {
        d.gArgText[p] = (char *)KtCalloc(1, kArgTextSize);
        if (!d.gArgText[p]) {
            ReportErrorNoArgs(kErrOutOfMemory, kFatal);
            return -1;
        }
    }
    d.gArgText[p][0] = 0;
    if (plan && plan->form == PLAN_TEXT_CONSTANT &&
        (mode == DECODE_GOSUB || (r->exprType >= 1 && r->exprType <= 4))) {
        // A constant text: copied as the machine would leave it.
        ResetExprMachine(mode != DECODE_GOSUB && r->exprType == 4 ? EXPR_TEXT_DOUBLE : EXPR_TEXT_INT);
        std::memcpy(d.gArgText[p], plan->text, (size_t)plan->textLength + 1);
        d.gArgTextLength[p] = plan->textLength;
        d.gArgTextView[p] = d.gArgText[p];
        gExprMachine.outLength = plan->textLength;
        return 0;
    }
    ArgumentRecord asText = *r;
    if (mode == DECODE_GOSUB)
        asText.exprType = 3;
    EvalArgText(&asText, data, dataSize, d.gArgText[p], &d.gArgTextLength[p]);
    d.gArgTextView[p] = d.gArgText[p];
    return 0;
}

static int8_t Decode(int slot, int mode)
{
    DecodedArgs &d = gDecodedArgs;
    // The previous instruction's positions are the only ones set (those who
    // fill the record by hand list theirs the same way).
    for (int p = 1; p <= d.gArgCount; p++)
        d.gArgPosition[(uint8_t)d.gArgParamId[p]] = 0;
    d.gArgCount = 0;
    TaskObject *t = gCurrentTask;
    if (!t || !t->argCounts || !t->argRecords)
        return 0;
    uint32_t pc = gCurrentPc;
    uint8_t count = ((const uint8_t *)t->argCounts)[pc];
    if (count >= kArgPositionCount)
        count = kArgPositionCount - 1;
    const ArgumentRecord *recs = ((ArgumentRecord *const *)t->argRecords)[pc];
    const uint8_t *data = (const uint8_t *)t->data;
    // The data section's size is looked up only for a value the plans leave
    // to the machine.
    uint32_t dataSize = 0;
    bool sized = false;
    d.gArgCount = count;
    const ArgPlan *plans = RunningArgPlan(recs, 0);
    // The command's row of the command list: the kind and rule of each
    // parameter id it describes; an id it does not describe is evaluated as
    // nothing and accepts any value.
    const bool described = (uint32_t)slot < gCommandInfo.count && gCommandInfo.argCounts;
    const uint8_t describedIds = described ? gCommandInfo.argCounts[slot] : 0;
    const uint8_t *kinds = described ? gCommandInfo.argKinds[slot] : nullptr;
    const uint8_t *rules = described ? gCommandInfo.argRules[slot] : nullptr;
    for (int p = 1; p <= count; p++) {
        const ArgumentRecord *r = &recs[p - 1];
        const ArgPlan *plan = plans ? &plans[p - 1] : nullptr;
        d.gArgParamId[p] = r->paramId;
        d.gArgExprType[p] = r->exprType;
        d.gArgAssignOp[p] = r->assignOp;
        d.gArgLength[p] = r->length;
        d.gArgOffset[p] = r->offset;
        d.gArgPosition[r->paramId] = (uint8_t)p;
        const int known = r->paramId < describedIds;
        const int kind = known ? kinds[r->paramId] : 3;
        const int rule = known ? rules[r->paramId] : 0;
        if (kind == KIND_NUMBER) {
            int64_t v = 0;
            if (PlannedArgInt(plan, &v) != 0) {
                if (!sized) {
                    dataSize = ScriptDataSize(t->scriptNumber);
                    sized = true;
                }
                EvalArgInt(r, data, dataSize, &v);
            }
            d.gArgValue[p] = v;
            d.gArgVarNumber[p] = (int32_t)gExprMachine.lastVarNumber;
            d.gArgElementIndex[p] = gExprMachine.lastElementIndex;
            d.gArgIsReference[p] = gExprMachine.isReference;
            // Rules above 28 accept every value: the names are looked up
            // only for a rule that may report.
            if (rule && rule <= 28 &&
                CheckArgRule(rule, v, CommandNameOf(slot), CommandArgNameOf(slot, r->paramId)) != 0)
                return -1;
            continue;
        }
        if (kind != KIND_TEXT && kind != KIND_RAW_EXPR)
            continue;
        if (!sized &&
            (kind == KIND_RAW_EXPR || !plan || plan->form != PLAN_TEXT_CONSTANT ||
             mode == DECODE_TEXTS_IN_PLACE)) {
            dataSize = ScriptDataSize(t->scriptNumber);
            sized = true;
        }
        if (kind == KIND_TEXT) {
            if (DecodeText(r, plan, p, mode, data, dataSize) != 0)
                return -1;
            d.gArgVarNumber[p] = (int32_t)gExprMachine.lastVarNumber;
            d.gArgElementIndex[p] = gExprMachine.lastElementIndex;
            d.gArgIsReference[p] = gExprMachine.isReference;
        } else {
            d.gArgExprPointer[p] = data && r->offset <= dataSize ? data + r->offset : data;
        }
    }
    return 0;
}

int8_t DecodeCommandArgs(int slot) { return Decode(slot, DECODE_COMMAND); }

int8_t DecodeCommandArgsInPlace(int slot) { return Decode(slot, DECODE_TEXTS_IN_PLACE); }

int8_t DecodeGosubArgs(int slot) { return Decode(slot, DECODE_GOSUB); }

int8_t CmdSetCommandOptions(void)
{
    if (DecodeCommandArgs(14) != 0)
        return -1;
    for (int s = 1; s <= 121 && s < 128; s++) {
        int p = ArgPos(s + 2);
        if (p)
            gCommandOptions[s] = (uint8_t)gDecodedArgs.gArgValue[p];
    }
    return 0;
}

int8_t CmdArgsOnly15(void) { return DecodeCommandArgs(15) != 0 ? -1 : 0; }

void ResetArgDecoder(void)
{
    std::memset(gCommandOptions, 1, sizeof gCommandOptions);
    std::memset(gDecodedArgs.gArgPosition, 0, sizeof gDecodedArgs.gArgPosition);
    gDecodedArgs.gArgCount = 0;
}

void FreeArgDecoder(void)
{
    for (auto &p : gDecodedArgs.gArgText) {
        std::free(p);
        p = nullptr;
    }
}
