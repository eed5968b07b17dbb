// The command argument decoder.
#include "script/machine/arg_decoder.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/kt_assert.h"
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

int ArgRuleHolds(int rule, int64_t value)
{
    if (rule <= 0 || rule > 28)
        return 1;
    if (rule == 1 || rule == 2)
        return value >= (rule == 1 ? 0 : 1);
    if (rule == 28)
        return value >= 0 && value <= 3;
    if (rule == 26 || rule == 27)
        return 0;
    int32_t v = (int32_t)(uint32_t)(uint64_t)value;
    return v >= kRuleRanges[rule].lo && v <= kRuleRanges[rule].hi;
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

// An argument's fixed fields, as the image keeps them, into position p of the
// record.
static inline void CopyImageFields(DecodedArgs *d, const ArgImage &a, int p)
{
    d->gArgParamId[p] = a.paramId;
    d->gArgExprType[p] = a.exprType;
    d->gArgAssignOp[p] = a.assignOp;
    d->gArgLength[p] = a.length;
    d->gArgOffset[p] = a.offset;
    d->gArgPosition[a.paramId] = (uint8_t)p;
}

// Decode's work for an instruction with an image made for this command row
// and mode: the same writes in the same order, the record's fixed parts and
// each argument's kind and rule read from the image.
static int8_t DecodeByImage(const DecodedImage *img, const ArgumentRecord *recs, int slot, int mode)
{
    DecodedArgs &d = gDecodedArgs;
    const TaskObject *t = gCurrentTask;
    const uint8_t *data = (const uint8_t *)t->data;
    const uint8_t *rules = gCommandInfo.argRules[slot];
    const int count = img->count;
    d.gArgCount = (uint8_t)count;
    for (int p = 1; p <= count; p++) {
        const ArgImage &a = img->args[p - 1];
        CopyImageFields(&d, a, p);
        if (a.value == IMAGE_INT) {
            int64_t v = 0;
            if (PlannedArgInt(a.plan, &v) != 0)
                EvalArgInt(&recs[p - 1], data, ScriptDataSize(t->scriptNumber), &v);
            d.gArgValue[p] = v;
            d.gArgVarNumber[p] = (int32_t)gExprMachine.lastVarNumber;
            d.gArgElementIndex[p] = gExprMachine.lastElementIndex;
            d.gArgIsReference[p] = gExprMachine.isReference;
            // The row's rule as the general path reads it (tests change it
            // after load).
            const int rule = a.known ? rules[a.paramId] : 0;
            if (rule && rule <= 28 && rule != a.passedRule &&
                CheckArgRule(rule, v, CommandNameOf(slot), CommandArgNameOf(slot, a.paramId)) != 0)
                return -1;
        } else if (a.value == IMAGE_TEXT) {
            // A constant text is copied: it needs no data section, and is
            // never a lone variable to read in place.
            const bool copied = a.plan && a.plan->form == PLAN_TEXT_CONSTANT &&
                (mode == DECODE_GOSUB || (a.exprType >= 1 && a.exprType <= 4));
            const int textMode = copied && mode == DECODE_TEXTS_IN_PLACE ? DECODE_COMMAND : mode;
            if (DecodeText(&recs[p - 1], a.plan, p, textMode, data,
                           copied ? 0 : ScriptDataSize(t->scriptNumber)) != 0)
                return -1;
            d.gArgVarNumber[p] = (int32_t)gExprMachine.lastVarNumber;
            d.gArgElementIndex[p] = gExprMachine.lastElementIndex;
            d.gArgIsReference[p] = gExprMachine.isReference;
        } else if (a.value == IMAGE_RAW) {
            KT_ASSERT(!data || a.rawPlace >= data);
            d.gArgExprPointer[p] = a.rawPlace;
        }
    }
    return 0;
}

// The machine's record as the evaluation of a batched image's argument
// leaves it (value v).
static void NoteImageArg(const ArgImage &a, bool gosub, int64_t v)
{
    if (a.value == IMAGE_TEXT) {
        ResetExprMachine(!gosub && a.exprType == 4 ? EXPR_TEXT_DOUBLE : EXPR_TEXT_INT);
        gExprMachine.outLength = a.plan->textLength;
    } else if (a.plan->form == PLAN_INT_CONSTANT) {
        NoteIntConstantEvaluated(v);
    } else if (a.plan->form == PLAN_REFERENCE) {
        NoteReferenceEvaluated(a.plan->variable, a.plan->sigil);
    } else {
        NoteLoadEvaluated(a.plan->expr, v);
    }
}

// DecodeByImage for a batched image: every evaluation resets the same parts
// of the machine's record, so only the last one's is set, after the record
// of every argument; the variable each argument records is followed here
// (the last reference or read before it, else the machine's). Nothing is
// written to the machine before the end, so a guard that no longer stands,
// or a text buffer not yet made, leaves the work to DecodeByImage.
static int8_t DecodeBatched(const DecodedImage *img, const ArgumentRecord *recs, int slot, int mode)
{
    DecodedArgs &d = gDecodedArgs;
    ExprMachine &m = gExprMachine;
    const uint8_t *rules = gCommandInfo.argRules[slot];
    const bool gosub = img->gosub;
    const int count = img->count;
    uint32_t var = m.lastVarNumber;
    int64_t element = m.lastElementIndex;
    int last = 0, lastText = 0;  // positions
    int64_t lastValue = 0;
    bool failed = false;
    d.gArgCount = (uint8_t)count;
    for (int p = 1; p <= count; p++) {
        const ArgImage &a = img->args[p - 1];
        CopyImageFields(&d, a, p);
        if (a.value == IMAGE_INT) {
            const ArgPlan *plan = a.plan;
            int64_t v = 0;
            uint8_t reference = 0;
            if (plan->form == PLAN_INT_CONSTANT) {
                v = plan->value;
            } else if (plan->form == PLAN_REFERENCE) {
                var = plan->variable;
                element = 0;
                reference = 1;
            } else {
                const CompiledExpr *x = plan->expr;
                if (x->guardsHeldAt != gVariableShapeVersion)
                    return DecodeByImage(img, recs, slot, mode);
                v = PlannedLoad(x);
                if (x->lastVarKnown) {
                    var = x->lastVarNumber;
                    element = x->lastElementIndex;
                }
            }
            d.gArgValue[p] = v;
            d.gArgVarNumber[p] = (int32_t)var;
            d.gArgElementIndex[p] = element;
            d.gArgIsReference[p] = reference;
            last = p;
            lastValue = v;
            const int rule = a.known ? rules[a.paramId] : 0;
            if (rule && rule <= 28 && rule != a.passedRule &&
                CheckArgRule(rule, v, CommandNameOf(slot), CommandArgNameOf(slot, a.paramId)) != 0) {
                failed = true;  // the record as this argument's evaluation leaves it, below
                break;
            }
        } else if (a.value == IMAGE_TEXT) {
            char *buffer = d.gArgText[p];
            if (!buffer)
                return DecodeByImage(img, recs, slot, mode);
            std::memcpy(buffer, a.plan->text, (size_t)a.plan->textLength + 1);
            d.gArgTextView[p] = buffer;
            d.gArgTextLength[p] = a.plan->textLength;
            d.gArgVarNumber[p] = (int32_t)var;
            d.gArgElementIndex[p] = element;
            d.gArgIsReference[p] = 0;
            last = lastText = p;
        } else if (a.value == IMAGE_RAW) {
            d.gArgExprPointer[p] = a.rawPlace;
        }
    }
    if (last) {
        NoteImageArg(img->args[last - 1], gosub, lastValue);
        m.lastVarNumber = var;
        m.lastElementIndex = element;
        if (lastText)
            m.outLength = img->args[lastText - 1].plan->textLength;
    }
    return failed ? -1 : 0;
}

// DecodeBatched for an image of one integer constant, the commonest
// command of a loop (a wait): the same writes, without the walk.
static int8_t DecodeLoneConstant(const DecodedImage *img, int slot)
{
    DecodedArgs &d = gDecodedArgs;
    const ArgImage &a = img->args[0];
    const int64_t v = a.plan->value;
    KT_ASSERT(img->count == 1 && a.value == IMAGE_INT && a.plan->form == PLAN_INT_CONSTANT);
    d.gArgCount = 1;
    CopyImageFields(&d, a, 1);
    d.gArgValue[1] = v;
    d.gArgVarNumber[1] = (int32_t)gExprMachine.lastVarNumber;
    d.gArgElementIndex[1] = gExprMachine.lastElementIndex;
    d.gArgIsReference[1] = 0;
    NoteIntConstantEvaluated(v);
    const int rule = a.known ? gCommandInfo.argRules[slot][a.paramId] : 0;
    if (rule && rule <= 28 && rule != a.passedRule &&
        CheckArgRule(rule, v, CommandNameOf(slot), CommandArgNameOf(slot, a.paramId)) != 0)
        return -1;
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
    const CompiledStatement *c = RunningStatement(recs);
    if (c && c->image->slot == slot && c->image->gosub == (mode == DECODE_GOSUB) &&
        c->image->count == count) {
        if (c->image->loneConstant)
            return DecodeLoneConstant(c->image, slot);
        return c->image->batched ? DecodeBatched(c->image, recs, slot, mode)
                                 : DecodeByImage(c->image, recs, slot, mode);
    }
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
