// The task state text.
#include "script/task_state.h"

#include <cstring>

#include "base/cp932.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "script/machine/arg_decoder.h"
#include "script/data_set.h"
#include "script/machine/flow_control.h"
#include "script/object_records.h"

namespace {

// Written raw rather than as letter pairs, so DecodeTaskState compares these eight bytes directly
// before any pair is read.
constexpr uint8_t kSignature[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// Passed to CommandNameOf so that an unknown-script error names the start command.
constexpr int kSlotTaskStart = 95;

// Appends letter pairs to a buffer of fixed room; a write that does not fit
// marks the whole text as failed.
struct LetterWriter {
    char *out;
    size_t cap;
    size_t n;
    bool failed;

    void Raw(const void *p, size_t len)
    {
        // Written as len > cap - n, which cannot wrap because n never passes cap. Once failed is
        // set it stays set, so later writes are dropped and the caller checks only once at the
        // end.
        if (failed || len > cap - n) {
            failed = true;
            return;
        }
        std::memcpy(out + n, p, len);
        n += len;
    }
    void Byte(uint8_t b)
    {
        // For example, 0x3C becomes "d" (3) then "m" (12).
        char pair[2] = {(char)('a' + (b >> 4)), (char)('a' + (b & 15))};
        Raw(pair, 2);
    }
    void Word(uint32_t v)
    {
        // Writes the bytes from the most significant down; 0x01020304 becomes "abacadae".
        for (int shift = 24; shift >= 0; shift -= 8)
            Byte((uint8_t)(v >> shift));
    }
};

// Reads letter pairs; any read past the end or of a byte that is no letter
// "a"-"p" marks the text as failed.
struct LetterReader {
    const uint8_t *text;
    size_t length;
    size_t pos;
    bool failed;

    uint8_t Byte()
    {
        // Checks length - pos rather than pos + 2, since pos never passes length. After the first
        // failure every later read returns 0.
        if (failed || length - pos < 2 || text[pos] < 'a' || text[pos] > 'p' || text[pos + 1] < 'a' ||
            text[pos + 1] > 'p') {
            failed = true;
            return 0;
        }
        // This reverses LetterWriter::Byte: "dm" gives (3 << 4) | 12 = 0x3C.
        uint8_t b = (uint8_t)((text[pos] - 'a') << 4 | (text[pos + 1] - 'a'));
        pos += 2;
        return b;
    }
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v = v << 8 | Byte();
        return v;
    }
    // A depth byte of 0..63.
    int Depth()
    {
        // On failure the result is 0, so the frame loops that follow run zero times and never
        // index past the 63-entry arrays.
        uint8_t d = Byte();
        if (d > kTaskStateMaxDepth)
            failed = true;
        return failed ? 0 : d;
    }
};

// The stacks as read from a text, applied only once all of it is good.
struct DecodedState {
    // Holds a whole decoded text so the task is written only after every check has passed.
    int blockDepth, callDepth, loopDepth;
    BlockFrame blocks[kTaskStateMaxDepth];
    struct {
        uint8_t savedBlockDepth, savedLoopDepth;
        uint32_t returnPc;
        uint16_t returnScript;
    } calls[kTaskStateMaxDepth];
    LoopFrame loops[kTaskStateMaxDepth];
    uint32_t messageValue;
    uint32_t pc;
    int scriptNumber;
};

// The script whose source name equals name (ASCII case ignored), or -1.
int FindScriptByName(const char *name)
{
    // An empty slot, or a missing name table, is skipped rather than compared.
    for (uint32_t k = 0; k < gScriptCount; k++) {
        if (gScriptNames && gScriptNames[k] && CompareNoCaseCp932(gScriptNames[k], name) == 0)
            return (int)k;
    }
    return -1;
}

}  // namespace

int EncodeTaskState(char *out, size_t cap, const TaskObject *t)
{
    if (!out || !t)
        return -1;
    LetterWriter w{out, cap, 0, false};
    w.Raw(kSignature, sizeof kSignature);
    int blocks = t->blockDepth, calls = t->callDepth, loops = t->loopDepth;
    // Signature bytes may already be in out when this returns -1.
    if (blocks < 0 || blocks > kTaskStateMaxDepth || calls < 0 || calls > kTaskStateMaxDepth || loops < 0 ||
        loops > kTaskStateMaxDepth)
        return -1;
    w.Byte((uint8_t)blocks);
    for (int i = 0; i < blocks; i++) {
        const BlockFrame *f = t->blockFrames[i];
        // A missing frame is written as zeros so the layout stays fixed.
        w.Byte(f ? f->savedLoopDepth : 0);
        w.Word(f ? f->startPc : 0);
        w.Word(f ? f->endPc : 0);
    }
    w.Byte((uint8_t)calls);
    for (int i = 0; i < calls; i++) {
        const CallFrame *f = t->callFrames[i];
        w.Byte(f ? f->savedBlockDepth : 0);
        w.Byte(f ? f->savedLoopDepth : 0);
        w.Word(f ? f->returnPc : 0);
        w.Word(f ? f->returnScript : 0);
    }
    w.Byte((uint8_t)loops);
    for (int i = 0; i < loops; i++) {
        const LoopFrame *f = t->loopFrames[i];
        w.Byte(f ? f->savedBlockDepth : 0);
        w.Word(f ? f->startPc : 0);
        w.Word(f ? f->endPc : 0);
        w.Word(f ? (uint32_t)f->counter : 0);
        w.Word(f ? (uint32_t)f->limit : 0);
    }
    // Only the first message value is kept.
    w.Word(t->messageEndValues[0]);
    w.Word(t->pc);
    // An out-of-range script number, or one without a name, writes length 0 and no name bytes.
    const char *name = gScriptNames && t->scriptNumber < gScriptCount && gScriptNames[t->scriptNumber]
        ? gScriptNames[t->scriptNumber]
        : "";
    size_t len = std::strlen(name);
    w.Word((uint32_t)len);
    w.Raw(name, len);
    return w.failed ? -1 : (int)w.n;
}

int DecodeTaskState(const char *text, size_t length, TaskObject *t)
{
    if (!text || !t)
        return -1;
    // Static, so the 63-deep arrays stay off the stack. Each call overwrites only the entries up
    // to the depths it reads.
    static DecodedState s;
    if (length < sizeof kSignature || std::memcmp(text, kSignature, sizeof kSignature) != 0) {
        ReportScriptErrorNoArgs(kErrRecordInternal, kFatal);
        return 0;
    }
    // Reading starts just after the signature.
    LetterReader r{(const uint8_t *)text, length, sizeof kSignature, false};
    s.blockDepth = r.Depth();
    for (int i = 0; i < s.blockDepth; i++) {
        s.blocks[i].savedLoopDepth = r.Byte();
        s.blocks[i].startPc = r.Word();
        s.blocks[i].endPc = r.Word();
    }
    s.callDepth = r.Depth();
    for (int i = 0; i < s.callDepth; i++) {
        s.calls[i].savedBlockDepth = r.Byte();
        s.calls[i].savedLoopDepth = r.Byte();
        s.calls[i].returnPc = r.Word();
        s.calls[i].returnScript = (uint16_t)r.Word();
    }
    s.loopDepth = r.Depth();
    for (int i = 0; i < s.loopDepth; i++) {
        s.loops[i].savedBlockDepth = r.Byte();
        s.loops[i].startPc = r.Word();
        s.loops[i].endPc = r.Word();
        s.loops[i].counter = (int32_t)r.Word();
        s.loops[i].limit = (int32_t)r.Word();
    }
    s.messageValue = r.Word();
    s.pc = r.Word();
    uint32_t nameLength = r.Word();
    // At most 262 bytes of the name are taken; they must all be there.
    size_t taken = nameLength < kTaskStateNameMax ? nameLength : kTaskStateNameMax;
    // r.failed catches any bad pair or depth earlier in the text. The length check makes sure the
    // name bytes are all present.
    if (r.failed || length - r.pos < taken) {
        ReportScriptErrorNoArgs(kErrRecordInternal, kFatal);
        return 0;
    }
    char name[kTaskStateNameMax + 1];
    std::memcpy(name, text + r.pos, taken);
    name[taken] = 0;
    // A name that holds a zero byte is rejected. For "ab\0c", taken is 4 but strlen gives 2, so
    // the result is -1 and the error below is reported.
    s.scriptNumber = std::strlen(name) == taken ? FindScriptByName(name) : -1;
    if (s.scriptNumber < 0) {
        // Reports the name up to its first zero byte.
        ReportScriptError(kErrTaskStateScript, kFatal, CommandNameOf(kSlotTaskStart), name);
        return 0;
    }
    // Every frame the text names must exist before any is written.
    for (int i = 0; i < s.blockDepth; i++)
        if (!GetBlockFrame(t, i))
            return 0;
    for (int i = 0; i < s.callDepth; i++)
        if (!GetCallFrame(t, i))
            return 0;
    for (int i = 0; i < s.loopDepth; i++)
        if (!GetLoopFrame(t, i))
            return 0;
    // Once this point is reached, every frame exists, so the copying below cannot stop partway.
    for (int i = 0; i < s.blockDepth; i++)
        *t->blockFrames[i] = s.blocks[i];
    for (int i = 0; i < s.callDepth; i++) {
        CallFrame *f = t->callFrames[i];
        f->savedBlockDepth = s.calls[i].savedBlockDepth;
        f->savedLoopDepth = s.calls[i].savedLoopDepth;
        f->returnPc = s.calls[i].returnPc;
        f->returnScript = s.calls[i].returnScript;
    }
    for (int i = 0; i < s.loopDepth; i++)
        *t->loopFrames[i] = s.loops[i];
    t->blockDepth = (int8_t)s.blockDepth;
    t->callDepth = (int8_t)s.callDepth;
    t->loopDepth = (int8_t)s.loopDepth;
    t->messageEndValues[0] = s.messageValue;
    t->pc = s.pc;
    t->scriptNumber = (uint16_t)s.scriptNumber;
    // Counts the signature, the letter pairs and the name bytes; any bytes after the name are
    // ignored. With empty stacks and the name "a.txt", this gives 8 + 6 + 24 + 5 = 43.
    return (int)(r.pos + taken);
}
