// The command argument decoder.
#include "script/machine/arg_decoder.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/kt_assert.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/window_records.h"
#include "script/machine/arg_eval.h"
#include "script/machine/command_table.h"
#include "script/machine/compiled_statements.h"
#include "script/data_set.h"
#include "script/machine/expr_machine.h"
#include "script/machine/flow_control.h"
#include "script/object_records.h"
#include "script/project_settings.h"
#include "script/script_files.h"
#include "script/machine/variables.h"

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
// and mode, from position `from` on (the positions before it written): the
// same writes in the same order, the record's fixed parts and each
// argument's kind and rule read from the image.
static int8_t DecodeByImage(const DecodedImage *img, const ArgumentRecord *recs, int slot, int mode, int from)
{
    DecodedArgs &d = gDecodedArgs;
    const TaskObject *t = gCurrentTask;
    const uint8_t *data = (const uint8_t *)t->data;
    const uint8_t *rules = gCommandInfo.argRules[slot];
    const int count = img->count;
    d.gArgCount = (uint8_t)count;
    for (int p = from; p <= count; p++) {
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

// ---- decoding by plan, and records left pending ------------------------------------------------

// A batched image's decoding in two steps: the values worked out (and the
// machine's record left as the last evaluation leaves it), then the record
// written from them. What the second step needs beyond the image: the
// machine's record of the last variable before the first argument, each
// int argument's value, and the record a compiled value left.
struct PlannedDecode {
    const DecodedImage *image;
    uint32_t var;
    int64_t element;
    int64_t values[kArgPositionCount];  // by position
    uint32_t vars[kArgPositionCount];   // by position, after a compiled value
    int64_t elements[kArgPositionCount];
};

// Inside the runner's loop a compiled call or return may leave its record
// pending: its values are kept in a slot here, and the records are written,
// in the order of their decodings, when anything else may read them
// (SettleDecodedArgs). An image's later decoding writes over its earlier one
// entirely: it takes the place of its pending record. Beyond
// kPendingDecodes images the oldest record is written. One slot more than
// the pending ones is free for the decoding at hand.
constexpr int kPendingDecodes = 4;
static PlannedDecode sDecodes[kPendingDecodes + 1];
static uint32_t sDecodeOrder[kPendingDecodes + 1];  // each pending slot's place in the order of decodings
static uint32_t sNextDecode;
static uint8_t sPendingSlots;  // a bit per slot
uint8_t gPendingDecodes;
uint8_t gDecodeLazily;
// The image whose fixed record (DecodedImage::fixedRecord) the record holds
// as the image's decoding wrote it, when nothing has written to it since:
// decoding it again writes nothing. Every other writer clears it.
static const DecodedImage *sRecordImage;
// The statement whose image the last decoding took (null for none).
static const CompiledStatement *sDecodedStatement;

void ForgetDecodedImage(void)
{
    sRecordImage = nullptr;
    sDecodedStatement = nullptr;
}

// A slot no pending record takes.
static inline int FreeDecodeSlot(void) { return __builtin_ctz((uint32_t)(uint8_t)~sPendingSlots); }

// The machine's record after e's arguments up to position `upto` were worked
// out, the variable followed to there being var[element]: every evaluation
// resets the same parts of the record, so only the last one's is set, with
// that variable and the length of the last text (a compiled value set the
// rest itself).
__attribute__((always_inline)) static inline void NoteEvaluated(const PlannedDecode &e, int last,
                                                                int lastText, uint32_t var, int64_t element)
{
    if (!last)
        return;
    const DecodedImage *img = e.image;
    const ArgImage &a = img->args[last - 1];
    ExprMachine &m = gExprMachine;
    switch (a.step) {
    case STEP_CONSTANT: NoteIntConstantEvaluated(e.values[last]); break;
    case STEP_REFERENCE: NoteReferenceEvaluated(a.plan->variable, a.plan->sigil); break;
    case STEP_LOAD: NoteLoadEvaluated(a.plan->expr, e.values[last]); break;
    case STEP_TEXT:
        ResetExprMachine(!img->gosub && a.exprType == 4 ? EXPR_TEXT_DOUBLE : EXPR_TEXT_INT);
        break;
    default: break;  // a compiled value
    }
    m.lastVarNumber = var;
    m.lastElementIndex = element;
    if (lastText)
        m.outLength = img->args[lastText - 1].plan->textLength;
}

// The same after a decoding that stopped at position `upto` or before it.
static void NoteEvaluatedUpTo(const PlannedDecode &e, int upto, uint32_t var, int64_t element)
{
    const DecodedImage *img = e.image;
    int last = 0, lastText = 0;
    for (int p = upto; p >= 1 && !lastText; p--) {
        const uint8_t step = img->args[p - 1].step;
        if (step == STEP_NONE)
            continue;
        if (!last)
            last = p;
        if (step == STEP_TEXT)
            lastText = p;
    }
    NoteEvaluated(e, last, lastText, var, element);
}

// Works out the values of e's image in argument order, checking each value's
// rule: 0 after the last; -p when the rule of position p failed (reported);
// p when position p is left to the machine (a guard no longer holds, or a
// text buffer is not made yet). The machine's record is left as the
// evaluation of the last argument worked out leaves it.
__attribute__((always_inline)) static inline int EvaluatePlanned(PlannedDecode *e, int slot)
{
    const DecodedImage *img = e->image;
    ExprMachine &m = gExprMachine;
    uint32_t var = e->var = m.lastVarNumber;
    int64_t element = e->element = m.lastElementIndex;
    const int count = img->count;
    const ArgImage *a = img->args;
    int p = 1;
    for (; p <= count; p++, a++) {
        int64_t v;
        switch (a->step) {
        case STEP_CONSTANT: v = a->plan->value; break;
        case STEP_REFERENCE:
            var = a->plan->variable;
            element = 0;
            v = 0;
            break;
        case STEP_LOAD: {
            const CompiledExpr *x = a->plan->expr;
            if (x->guardsHeldAt != gVariableShapeVersion)
                goto stopped;
            v = PlannedLoad(x);
            if (x->lastVarKnown) {
                var = x->lastVarNumber;
                element = x->lastElementIndex;
            }
            break;
        }
        case STEP_VALUE:
            // A compiled value records the variable before it unless it
            // reads one.
            m.lastVarNumber = var;
            m.lastElementIndex = element;
            if (RunCompiledValue(a->plan->expr, &v) != 0)
                goto stopped;
            var = e->vars[p] = m.lastVarNumber;
            element = e->elements[p] = m.lastElementIndex;
            KT_ASSERT(!m.isReference);  // a compiled value records no reference
            break;
        case STEP_TEXT:
            if (!gDecodedArgs.gArgText[p])
                goto stopped;
            continue;
        default: continue;
        }
        e->values[p] = v;
        // The row's rule as the general path reads it (tests change it
        // after load).
        if (a->known) {
            const int rule = gCommandInfo.argRules[slot][a->paramId];
            if (rule != a->passedRule && rule && rule <= 28 &&
                CheckArgRule(rule, v, CommandNameOf(slot), CommandArgNameOf(slot, a->paramId)) != 0) {
                NoteEvaluatedUpTo(*e, p, var, element);  // the record as this argument's evaluation leaves it
                return -p;
            }
        }
    }
    NoteEvaluated(*e, img->lastEvaluated, img->lastText, var, element);
    return 0;
stopped:
    NoteEvaluatedUpTo(*e, p - 1, var, element);
    return p;
}

// EvaluatePlanned for an image of one compiled value, without the walk: the
// value records its own variable (the one before it is the machine's), no
// text follows it, and a compiled value of an argument reads nothing that
// can fail, so it stops only at a guard.
__attribute__((always_inline)) static inline int EvaluateLoneValue(PlannedDecode *e, int slot)
{
    const DecodedImage *img = e->image;
    const ArgImage &a = img->args[0];
    ExprMachine &m = gExprMachine;
    KT_ASSERT(img->count == 1 && a.step == STEP_VALUE && !img->lastText);
    e->var = m.lastVarNumber;
    e->element = m.lastElementIndex;
    int64_t v;
    if (RunCompiledValue(a.plan->expr, &v) != 0)
        return 1;  // nothing evaluated before it: the machine's record stands
    KT_ASSERT(!m.isReference);
    e->values[1] = v;
    e->vars[1] = m.lastVarNumber;
    e->elements[1] = m.lastElementIndex;
    if (a.known) {
        const int rule = gCommandInfo.argRules[slot][a.paramId];
        if (rule != a.passedRule && rule && rule <= 28 &&
            CheckArgRule(rule, v, CommandNameOf(slot), CommandArgNameOf(slot, a.paramId)) != 0)
            return -1;  // the record as the value left it
    }
    return 0;
}

// The positions of the record's arguments taken out of the map, as the
// record of no argument.
static void ClearDecodedPositions(void)
{
    DecodedArgs &d = gDecodedArgs;
    // The previous instruction's positions are the only ones set (those who
    // fill the record by hand list theirs the same way).
    for (int p = 1; p <= d.gArgCount; p++)
        d.gArgPosition[(uint8_t)d.gArgParamId[p]] = 0;
    d.gArgCount = 0;
    sRecordImage = nullptr;
}

// DecodePlanned for an image of one integer constant, the commonest
// command of a loop (a wait): the same writes, without the walk.
static int8_t DecodeLoneConstant(const DecodedImage *img, int slot)
{
    ClearDecodedPositions();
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

// Writes the record of e's decoding, positions 1 to `upto`, as the
// decoding in one step writes it.
static void ApplyPlanned(const PlannedDecode &e, int upto)
{
    ClearDecodedPositions();
    DecodedArgs &d = gDecodedArgs;
    const DecodedImage *img = e.image;
    d.gArgCount = img->count;
    uint32_t var = e.var;
    int64_t element = e.element;
    for (int p = 1; p <= upto; p++) {
        const ArgImage &a = img->args[p - 1];
        CopyImageFields(&d, a, p);
        if (a.value == IMAGE_INT) {
            const ArgPlan *plan = a.plan;
            uint8_t reference = 0;
            if (plan->form == PLAN_REFERENCE) {
                var = plan->variable;
                element = 0;
                reference = 1;
            } else if (plan->form == PLAN_INT_LOAD) {
                if (plan->expr->lastVarKnown) {
                    var = plan->expr->lastVarNumber;
                    element = plan->expr->lastElementIndex;
                }
            } else if (plan->form == PLAN_INT_VALUE) {
                var = e.vars[p];
                element = e.elements[p];
            }
            d.gArgValue[p] = e.values[p];
            d.gArgVarNumber[p] = (int32_t)var;
            d.gArgElementIndex[p] = element;
            d.gArgIsReference[p] = reference;
        } else if (a.value == IMAGE_TEXT) {
            char *buffer = d.gArgText[p];
            std::memcpy(buffer, a.plan->text, (size_t)a.plan->textLength + 1);
            d.gArgTextView[p] = buffer;
            d.gArgTextLength[p] = a.plan->textLength;
            d.gArgVarNumber[p] = (int32_t)var;
            d.gArgElementIndex[p] = element;
            d.gArgIsReference[p] = 0;
        } else if (a.value == IMAGE_RAW) {
            d.gArgExprPointer[p] = a.rawPlace;
        }
    }
    if (upto == img->count && img->fixedRecord)
        sRecordImage = img;
}

// The end of a planned decoding that stopped at a position (EvaluatePlanned's
// result r): the record as far as the values go, then a failed rule's -1, or
// the rest by the image from the position left to the machine on.
static int8_t FinishPlanned(const PlannedDecode &e, int r, const ArgumentRecord *recs, int slot, int mode)
{
    if (r < 0) {
        ApplyPlanned(e, -r);
        return -1;
    }
    ApplyPlanned(e, r - 1);
    return DecodeByImage(e.image, recs, slot, mode, r);
}

// The decoding of a fixed record that the record still holds: 1 when every
// rule of its arguments stands as at load (its constants pass), with the
// machine's record set as the decoding leaves it; 0 when the decoding must
// run.
static inline int DecodeFixedAgain(const DecodedImage *img, int slot)
{
    const uint8_t *rules = gCommandInfo.argRules[slot];
    for (uint64_t ruled = img->ruled; ruled; ruled &= ruled - 1) {
        const ArgImage &a = img->args[__builtin_ctzll(ruled)];
        const int rule = rules[a.paramId];
        if (rule != a.passedRule && rule && rule <= 28)
            return 0;
    }
    const int last = img->lastEvaluated;
    if (!last)
        return 1;
    const ArgImage &a = img->args[last - 1];
    if (a.step == STEP_CONSTANT)
        NoteIntConstantEvaluated(a.plan->value);
    else if (a.step == STEP_REFERENCE)
        NoteReferenceEvaluated(a.plan->variable, a.plan->sigil);
    else
        ResetExprMachine(!img->gosub && a.exprType == 4 ? EXPR_TEXT_DOUBLE : EXPR_TEXT_INT);
    ExprMachine &m = gExprMachine;
    m.lastVarNumber = img->lastReferenced;
    m.lastElementIndex = 0;
    if (img->lastText)
        m.outLength = img->args[img->lastText - 1].plan->textLength;
    return 1;
}

static __attribute__((noinline)) int8_t DecodePlanned(const DecodedImage *img, const ArgumentRecord *recs,
                                                      int slot, int mode)
{
    PlannedDecode *e = &sDecodes[FreeDecodeSlot()];
    e->image = img;
    const int r = EvaluatePlanned(e, slot);
    if (r != 0)
        return FinishPlanned(*e, r, recs, slot, mode);
    ApplyPlanned(*e, img->count);
    return 0;
}

// The oldest pending record written.
static void WriteOldestDecode(void)
{
    int oldest = -1;
    for (int s = 0; s <= kPendingDecodes; s++)
        if ((sPendingSlots >> s & 1) && (oldest < 0 || (int32_t)(sDecodeOrder[s] - sDecodeOrder[oldest]) < 0))
            oldest = s;
    ApplyPlanned(sDecodes[oldest], sDecodes[oldest].image->count);
    sPendingSlots &= (uint8_t) ~(1u << oldest);
    gPendingDecodes--;
}

// e's record left pending (its slot taken), in the place of its image's
// earlier one.
static inline void PendDecode(const PlannedDecode *e, int slot)
{
    const DecodedImage *img = e->image;
    const uint8_t earlier = img->pendingSlot;
    if ((sPendingSlots >> earlier & 1) && sDecodes[earlier].image == img) {
        sPendingSlots &= (uint8_t) ~(1u << earlier);
        gPendingDecodes--;
    } else if (gPendingDecodes == kPendingDecodes) {
        WriteOldestDecode();
    }
    sDecodeOrder[slot] = sNextDecode++;
    sPendingSlots |= (uint8_t)(1u << slot);
    gPendingDecodes++;
    img->pendingSlot = (uint8_t)slot;
}

void WritePendingDecodes(void)
{
    while (gPendingDecodes)
        WriteOldestDecode();
}

// The running instruction's argument records and count, and its compiled
// statement when its image was made for this command row and mode.
static inline const CompiledStatement *RunningImage(int slot, int mode, const ArgumentRecord **recs,
                                                    uint8_t *count)
{
    const TaskObject *t = gCurrentTask;
    const uint32_t pc = gCurrentPc;
    uint8_t n = ((const uint8_t *)t->argCounts)[pc];
    if (n >= kArgPositionCount)
        n = kArgPositionCount - 1;
    *count = n;
    *recs = ((ArgumentRecord *const *)t->argRecords)[pc];
    const CompiledStatement *c = RunningStatement(*recs);
    return c && c->image->slot == slot && c->image->gosub == (mode == DECODE_GOSUB) && c->image->count == n
        ? c
        : nullptr;
}

// Decode for an instruction without a batched image.
static __attribute__((noinline)) int8_t
DecodeUnbatched(const CompiledStatement *c, const ArgumentRecord *recs, uint8_t count, int slot, int mode)
{
    ClearDecodedPositions();
    if (c)
        return DecodeByImage(c->image, recs, slot, mode, 1);
    DecodedArgs &d = gDecodedArgs;
    const TaskObject *t = gCurrentTask;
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

__attribute__((always_inline)) static inline int8_t Decode(int slot, int mode)
{
    SettleDecodedArgs();
    const TaskObject *t = gCurrentTask;
    if (!t || !t->argCounts || !t->argRecords) {
        ClearDecodedPositions();
        sDecodedStatement = nullptr;
        return 0;
    }
    uint8_t count;
    const ArgumentRecord *recs;
    const CompiledStatement *c = RunningImage(slot, mode, &recs, &count);
    sDecodedStatement = c;
    if (!c || !c->image->batched)
        return DecodeUnbatched(c, recs, count, slot, mode);
    if (c->image->loneConstant)
        return DecodeLoneConstant(c->image, slot);
    if (c->image == sRecordImage && DecodeFixedAgain(c->image, slot))
        return 0;
    return DecodePlanned(c->image, recs, slot, mode);
}

CompiledStatement *DecodedStatement(void) { return (CompiledStatement *)sDecodedStatement; }

int8_t DecodeCommandArgs(int slot) { return Decode(slot, DECODE_COMMAND); }

int8_t DecodeCommandArgsInPlace(int slot) { return Decode(slot, DECODE_TEXTS_IN_PLACE); }

int8_t DecodeGosubArgs(int slot) { return Decode(slot, DECODE_GOSUB); }

// The end of a compiled call's or return's decoding that could not be left
// pending (EvaluatePlanned's result r): the pending records written, then
// this one as far as its values go and the rest by the image.
static __attribute__((noinline)) const int64_t *FinishCallValues(const PlannedDecode *e, int r, int slot,
                                                                 int gosub)
{
    SettleDecodedArgs();
    const ArgumentRecord *recs = ((ArgumentRecord *const *)gCurrentTask->argRecords)[gCurrentPc];
    return FinishPlanned(*e, r, recs, slot, gosub ? DECODE_GOSUB : DECODE_COMMAND) == 0
        ? gDecodedArgs.gArgValue
        : nullptr;
}

// DecodeCallValues for a batched image.
static __attribute__((noinline)) const int64_t *DecodeValues(const DecodedImage *img, int slot, int gosub)
{
    const int free = FreeDecodeSlot();
    PlannedDecode *e = &sDecodes[free];
    e->image = img;
    const int r = EvaluatePlanned(e, slot);
    if (r != 0)
        return FinishCallValues(e, r, slot, gosub);
    PendDecode(e, free);
    return e->values;
}

// Only the choice of the path here, so that the batched one alone saves
// the registers it uses.
const int64_t *DecodeCallValues(const CompiledStatement &c, int slot, int gosub)
{
    const DecodedImage *img = c.image;
    if (!gDecodeLazily || !img || !img->batched)
        return (gosub ? DecodeGosubArgs(slot) : DecodeCommandArgs(slot)) == 0 ? gDecodedArgs.gArgValue
                                                                              : nullptr;
    sDecodedStatement = &c;
    // The running instruction's own statement: its image is the one the
    // decoder would take.
    KT_ASSERT(RunningStatement(((ArgumentRecord *const *)gCurrentTask->argRecords)[gCurrentPc]) == &c &&
              img->slot == slot && img->gosub == gosub &&
              img->count == ((const uint8_t *)gCurrentTask->argCounts)[gCurrentPc]);
    return DecodeValues(img, slot, gosub);
}

// The checks of a compiled call that hold until gVariableShapeVersion moves
// (CompiledStatement::callCheckedAt): every read's guards hold, every text
// buffer is made, the label lies in t's script and the call's row describes
// ids 0 to 15. 1 with the count, the row and the label's instruction noted;
// 0 when the call must run on its handler. Nothing else is written.
static __attribute__((noinline)) int CallChecksHold(const TaskObject *t, const CompiledStatement &c)
{
    const uint64_t version = gVariableShapeVersion;
    if (!c.callInPlace || c.label >= gLabelCount || gLabels[c.label]->scriptNumber != t->scriptNumber)
        return 0;
    for (const CallStep *s = c.callSteps, *end = s + c.callStepCount; s != end; s++)
        if (s->read && s->read->guardsHeldAt != version)
            return 0;
    // Outside the variable a read gives 0, as PlannedLoad's does.
    static const int64_t kZero = 0;
    for (const CallStep *s = c.callSteps, *end = s + c.callStepCount; s != end; s++) {
        if (s->kind == CALL_STEP_VAR)
            s->source = s->imm >= 0 && s->imm < s->var->elementCount && s->var->intElements
                ? &s->var->intElements[s->imm]
                : &kZero;
        else if (s->kind == CALL_STEP_CONSTANT)
            s->source = &s->imm;
        else if (s->kind == CALL_STEP_REFERENCE)
            s->source = &kZero;
        else
            s->source = nullptr;
    }
    for (uint64_t texts = c.callTexts[0]; texts; texts &= texts - 1)
        if (!gDecodedArgs.gArgText[__builtin_ctzll(texts)])
            return 0;
    for (uint64_t texts = c.callTexts[1]; texts; texts &= texts - 1)
        if (!gDecodedArgs.gArgText[64 + __builtin_ctzll(texts)])
            return 0;
    // A call without rules compares a row of zeros under its zero mask.
    static const uint8_t kNoRules[16] = {};
    if (c.callRuled && gCommandInfo.argCounts[SLOT_GOSUB_ROW] < 16)
        return 0;
    KT_ASSERT(c.callRuled || (!c.callRuleMask[0] && !c.callRuleMask[1]));
    c.callRuleRow = c.callRuled ? gCommandInfo.argRules[SLOT_GOSUB_ROW] : kNoRules;
    c.callTarget = gLabels[c.label]->pc;
    c.callCheckedAt = version;
    return 1;
}

// The machine's record as the call's values leave it (NoteEvaluated's), v
// being the last value worked out.
__attribute__((always_inline)) static inline void NoteCallRecord(const CallRecordNote &n, int64_t v)
{
    ExprMachine &m = gExprMachine;
    gExprRunFlags.lastFailed = 0;
    gExprRunFlags.lastReported = 0;
    gExprRunFlags.intOnly = gExprRunFlags.fastPaths;  // every mode the note leaves is odd
    // depth, mode and indexDepth side by side, as nextText and slotText[0].
    static_assert(offsetof(ExprMachine, mode) == offsetof(ExprMachine, depth) + 2 &&
                      offsetof(ExprMachine, indexDepth) == offsetof(ExprMachine, depth) + 3 &&
                      offsetof(ExprMachine, slotText) == offsetof(ExprMachine, nextText) + 2,
                  "the machine's record laid out as the note writes it");
    std::memcpy(&m.depth, n.depthModeIndex, sizeof n.depthModeIndex);
    static const uint16_t kFirstText[2] = {1, 0};
    std::memcpy(&m.nextText, kFirstText, sizeof kFirstText);
    m.indexCount = (int8_t)n.indexCount;
    m.indexValues[0] = n.indexValue;
    m.lastSigil = n.sigil;
    m.isReference = n.reference;
    m.intStack[0] = v & n.stackMask;
    m.floatStack[0] = 0.0;
    if (n.varKnown) {
        m.lastVarNumber = n.var;
        m.lastElementIndex = n.element;
    }
    if (n.hasText)
        m.outLength = n.textLength;
}

// The statement after a call that takes one of the call's int values
// (STATEMENT_ASSIGN_CALL_INT), run right after the return as the runner
// would run it next: with budget left after the return, the pc inside the
// script, no event pending and its guards held. The return is counted in
// the chain (the runner counts the taking). 1 when it ran; 0 with nothing
// done.
static inline int TakeAtOnce(TaskObject *t, CompiledChain *chain)
{
    const uint32_t pc = t->pc;
    if (chain->left <= 1 || pc >= chain->count || gEventPending.load(std::memory_order_relaxed))
        return 0;
    const CompiledStatement &f = chain->statements[pc];
    if (f.kind != STATEMENT_ASSIGN_CALL_INT || f.value->guardsHeldAt != gVariableShapeVersion)
        return 0;
    chain->left--;
    gCurrentPc = pc;
    t->pc = pc + 1;
    RunAssignCallInt(*t, f.value);
    return 1;
}

// A return of one value's frame: the caller's as FillCallInts fills it from
// the decoded values, and the call level left. The caller's frame.
__attribute__((always_inline)) static inline CallFrame *FillReturn(TaskObject *t, const CompiledStatement &c,
                                                                   int depth, const int64_t *values)
{
    CallFrame *caller = t->callFrames[depth - 1];
    caller->flags[CALL_INT_RETURNS] = CallValueFlags{c.callInts, c.callGiven};
    caller->flags[CALL_FLOAT_RETURNS] = CallValueFlags{0, 0};
    caller->flags[CALL_TEXT_RETURNS] = CallValueFlags{0, 0};
    for (int i = 0; i < c.callInts; i++) {
        const int p = c.callPositions[i];
        caller->intReturns[i] = p ? values[p] : 0;
    }
    t->callDepth = (int8_t)(depth - 1);
    return caller;
}

// RunCompiledReturn with the value's record written as its run writes it.
static __attribute__((noinline)) int8_t ReturnLoneValue(TaskObject *t, const CompiledStatement &c, int depth)
{
    const DecodedImage *img = c.image;
    KT_ASSERT(gDecodeLazily && img && img->loneValue && img->slot == SLOT_RETURN_ROW && !img->gosub &&
              c.kind == STATEMENT_RETURN && depth > 0 && depth <= kFlowStackDepth &&
              t->callFrames[depth - 1]);
    sDecodedStatement = &c;
    const int free = FreeDecodeSlot();
    PlannedDecode *e = &sDecodes[free];
    e->image = img;
    const int64_t *values = e->values;
    const int r = EvaluateLoneValue(e, SLOT_RETURN_ROW);
    if (r == 0)
        PendDecode(e, free);
    else if (!(values = FinishCallValues(e, r, SLOT_RETURN_ROW, 0)))
        return -1;
    const CallFrame *caller = FillReturn(t, c, depth, values);
    if (caller->returnScript == t->scriptNumber && t->handlerArrays) {
        t->pc = caller->returnPc;
        return 0;
    }
    return MoveTaskTo(t, caller->returnScript, caller->returnPc, t->blockDepth, t->loopDepth) == 0 ? 0 : -1;
}

int8_t RunCompiledReturn(TaskObject *t, const CompiledStatement &c, int depth, CompiledChain *chain)
{
    const DecodedImage *img = c.image;
    const ArgImage &a = img->args[0];
    CompiledExpr *x = a.plan->expr;
    // Inside the runner's loop a plain value's record is owed: the taking of
    // the value by the statement after the call sets the record of the last
    // variable whole, so it is written only when that statement does not run
    // at once. A rule to check after load (it may report), a way back into
    // another script (loading it may evaluate) or a guard that fails (nothing
    // done) takes the return whose record is written.
    if (!chain || !x->plainValue || t->callFrames[depth - 1]->returnScript != t->scriptNumber ||
        !t->handlerArrays)
        return ReturnLoneValue(t, c, depth);
    if (a.known) {
        const int rule = gCommandInfo.argRules[SLOT_RETURN_ROW][a.paramId];
        if (rule != a.passedRule && rule && rule <= 28)
            return ReturnLoneValue(t, c, depth);
    }
    KT_ASSERT(gDecodeLazily && img->loneValue && img->slot == SLOT_RETURN_ROW && !img->gosub &&
              img->count == 1 && a.step == STEP_VALUE && c.kind == STATEMENT_RETURN && depth > 0 &&
              depth <= kFlowStackDepth && t->callFrames[depth - 1]);
    const ExprMachine &m = gExprMachine;
    const uint32_t var = m.lastVarNumber;
    const int64_t element = m.lastElementIndex;
    int64_t v;
    if (RunPlainValueUnrecorded(x, &v) != 0)
        return ReturnLoneValue(t, c, depth);
    // The record left pending, in the slot of this image's earlier one when
    // that one is still pending (it takes its place), else in a free one.
    const uint8_t earlier = img->pendingSlot;
    const bool again = (sPendingSlots >> earlier & 1) && sDecodes[earlier].image == img;
    const int slot = again ? earlier : FreeDecodeSlot();
    PlannedDecode *e = &sDecodes[slot];
    e->image = img;
    e->var = var;
    e->element = element;
    e->values[1] = v;
    // The variable the value's record names: the one it knows, else the one
    // before it.
    e->vars[1] = x->lastVarKnown ? x->lastVarNumber : var;
    e->elements[1] = x->lastVarKnown ? x->lastElementIndex : element;
    if (again)
        sDecodeOrder[slot] = sNextDecode++;
    else
        PendDecode(e, slot);
    sDecodedStatement = &c;
    t->pc = FillReturn(t, c, depth, e->values)->returnPc;
    if (!TakeAtOnce(t, chain))
        NoteLoadEvaluated(x, v);
    return 0;
}

// The slot of a call's record left pending, taken: its image's earlier one
// while that is still pending (written over entirely, as PendDecode drops
// it, and now the newest), else a free one as PendDecode takes it.
static inline PlannedDecode *PendCallDecode(const DecodedImage *img)
{
    const int earlier = img->pendingSlot;
    if ((sPendingSlots >> earlier & 1) && sDecodes[earlier].image == img) {
        sDecodeOrder[earlier] = sNextDecode++;
        return &sDecodes[earlier];
    }
    const int slot = FreeDecodeSlot();
    PlannedDecode *e = &sDecodes[slot];
    e->image = img;
    PendDecode(e, slot);
    return e;
}

int8_t RunCompiledCall(TaskObject *t, const CompiledStatement &c, uint32_t pc)
{
    const int depth = t->callDepth;
    // Frames are made from depth 0 up, so the callee's frame stands for the
    // caller's.
    if ((c.callCheckedAt != gVariableShapeVersion && !CallChecksHold(t, c)) ||
        (unsigned)depth >= kFlowStackDepth - 1 || !t->callFrames[depth + 1])
        return CmdGosubCompiled();
    uint64_t rules[2];
    std::memcpy(rules, c.callRuleRow, sizeof rules);
    if ((rules[0] & c.callRuleMask[0]) != c.callRuleExpect[0] ||
        (rules[1] & c.callRuleMask[1]) != c.callRuleExpect[1])
        return CmdGosubCompiled();
    KT_ASSERT(gDecodeLazily && c.image->batched && c.image->gosub && c.image->slot == SLOT_GOSUB_ROW &&
              pc == gCurrentPc && t->callFrames[depth] && c.label < gLabelCount &&
              t->scriptNumber == gLabels[c.label]->scriptNumber && c.callTarget == gLabels[c.label]->pc &&
              (!c.callRuled || c.callRuleRow == gCommandInfo.argRules[SLOT_GOSUB_ROW]));
    // Nothing reads the record before the values are in it.
    PlannedDecode *e = PendCallDecode(c.image);
    ExprMachine &m = gExprMachine;
    e->var = m.lastVarNumber;
    e->element = m.lastElementIndex;
    // The values by position for the record, and the callee's from them.
    CallFrame *callee = t->callFrames[depth + 1];
    int64_t *values = e->values;
    int64_t v = 0;
    for (const CallStep *s = c.callSteps, *end = s + c.callStepCount; s != end; s++) {
        if (s->source)
            v = *s->source;
        else if (s->kind == CALL_STEP_LOOP)
            v = LoopCounterIn(*t);
        else
            v = CallIntIn(*t, s->number, s->imm);
        values[s->position] = v;
        if (s->param)
            callee->intParams[s->param - 1] = v;
    }
    for (unsigned zeroed = c.callZeroed; zeroed; zeroed &= zeroed - 1)
        callee->intParams[__builtin_ctz(zeroed)] = 0;
    if (c.callNote.noted)
        NoteCallRecord(c.callNote, v);
    sDecodedStatement = &c;
    // The frame's counts as FillCallInts sets them, the return point, the move.
    static_assert(sizeof c.callFlags == 3 * sizeof(CallValueFlags), "the three groups of parameters");
    std::memcpy(&callee->flags[CALL_INT_PARAMS], c.callFlags, sizeof c.callFlags);
    CallFrame *caller = t->callFrames[depth];
    caller->returnPc = pc + 1;
    caller->returnScript = t->scriptNumber;
    caller->callLine = c.callLine;
    caller->savedBlockDepth = (uint8_t)t->blockDepth;
    caller->savedLoopDepth = (uint8_t)t->loopDepth;
    t->callDepth = (int8_t)(depth + 1);
    t->pc = c.callTarget;
    return 0;
}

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
    SettleDecodedArgs();
    ForgetDecodedImage();
    std::memset(gCommandOptions, 1, sizeof gCommandOptions);
    std::memset(gDecodedArgs.gArgPosition, 0, sizeof gDecodedArgs.gArgPosition);
    gDecodedArgs.gArgCount = 0;
}

void FreeArgDecoder(void)
{
    SettleDecodedArgs();
    ForgetDecodedImage();
    // Compiled calls check once that their text buffers are made (their
    // checks are made again).
    gVariableShapeVersion++;
    // A text argument's view of its buffer goes with the buffer.
    DecodedArgs &d = gDecodedArgs;
    for (int p = 0; p < kArgPositionCount; p++) {
        if (d.gArgText[p] && d.gArgTextView[p] == d.gArgText[p]) {
            d.gArgTextView[p] = nullptr;
            d.gArgTextLength[p] = 0;
        }
        std::free(d.gArgText[p]);
        d.gArgText[p] = nullptr;
    }
}
