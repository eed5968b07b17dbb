// The message text state and its three commands.
#include "script/message_text.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/cp932.h"
#include "base/numtext.h"
#include "core/errors.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/arg_eval.h"
#include "script/machine/command_table.h"
#include "script/machine/expr_machine.h"
#include "script/object_records.h"
#include "script/script_files.h"
#include "script/machine/variables.h"

// The one message state. It stays null until CreateMessageTextState succeeds, and while it is null
// the three commands decode their arguments and then do nothing.
MessageTextState *gMessageText;

// Command table slots given to DecodeCommandArgs, which select the argument layout each command
// decodes.
enum { SLOT_MESSAGE_END = 81, SLOT_APPEND_TEXT = 108, SLOT_APPEND_VALUE = 112 };

// CP932 lead bytes 0x81-0x9F and 0xE0-0xFC start a two-byte character. For example, 0x82 starts a
// pair, while 0x41 or a half-width 0xB1 is one byte on its own.
static inline int IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

int CreateMessageTextState(void)
{
    MessageTextState *m = (MessageTextState *)KtCalloc(1, sizeof(MessageTextState));
    if (!m)
        return 1;
    m->fontSize = 20;
    m->secondSize = 20;
    m->colour = 0xFFFFFF;
    m->secondColour = 0xFFFFFFFF;
    m->gradientDirection = 1;
    m->smooth = 1;
    m->needsClear = 1;
    m->text = (char *)KtMalloc(kMessageTextSize);
    m->widthMarks = (char *)KtMalloc(kMessageTextSize);
    if (!m->text || !m->widthMarks) {
        std::free(m->text);
        std::free(m->widthMarks);
        std::free(m);
        return 1;
    }
    // The old state is freed only after every allocation of the new one has succeeded, so a failed
    // create returns 1 and leaves the previous state in place.
    FreeMessageTextState();
    gMessageText = m;
    // needsClear was set to 1 above, so this call always zeroes both buffers and both counters of
    // the new state.
    ClearMessageText();
    return 0;
}

int ClearMessageText(void)
{
    MessageTextState *m = gMessageText;
    // Clearing happens once per message. CmdMessageEnd sets the flag and this resets it, so a
    // second call before the next message end leaves the text as it is.
    if (!m || !m->needsClear)
        return 0;
    m->needsClear = 0;
    m->textLength = 0;
    m->markCount = 0;
    std::memset(m->text, 0, kMessageTextSize);
    std::memset(m->widthMarks, 0, kMessageTextSize);
    return 0;
}

void FreeMessageTextState(void)
{
    if (!gMessageText)
        return;
    std::free(gMessageText->text);
    std::free(gMessageText->widthMarks);
    std::free(gMessageText);
    gMessageText = nullptr;
}

int8_t CmdAppendText(void)
{
    if (DecodeCommandArgs(SLOT_APPEND_TEXT) != 0)
        return -1;
    MessageTextState *m = gMessageText;
    if (!m || gDecodedArgs.gArgCount < 1)
        return 0;
    const TaskObject *t = gCurrentTask;
    // Element 1 of the decoded arrays is the first argument. Its offset and length locate the
    // literal bytes inside the task's script data.
    uint32_t n = gDecodedArgs.gArgLength[1];
    uint32_t off = gDecodedArgs.gArgOffset[1];
    uint32_t dataSize = ScriptDataSize(t->scriptNumber);
    // The length is compared with dataSize - off only after off is known not to exceed dataSize,
    // so off + n is never formed and cannot wrap around 32 bits.
    if (off > dataSize || n > dataSize - off) {
        ReportScriptErrorNoArgs(kErrExprOpcode, kFatal);
        return -1;
    }
    if (n == 0)
        return 0;
    // The text may reach 8,190 bytes, no more.
    if ((uint64_t)m->textLength + n > kMessageLiteralLimit || m->markCount + n > kMessageLiteralLimit) {
        ReportScriptErrorNoArgs(kErrMessageTooLong, kFatal);
        return -1;
    }
    // Both counters are checked against the limit, so the text and its marks each leave room in
    // the 8,192-byte buffers for their terminating zero.
    const uint8_t *src = (const uint8_t *)t->data + off;
    std::memcpy(m->text + m->textLength, src, n);
    m->textLength += n;
    m->text[m->textLength] = 0;
    for (uint32_t i = 0; i < n;) {
        if (IsLeadByte(src[i])) {
            m->widthMarks[m->markCount++] = '2';
            i += 2;
        } else {
            m->widthMarks[m->markCount++] = '1';
            i += 1;
        }
    }
    m->widthMarks[m->markCount] = 0;
    return 0;
}

int8_t CmdAppendValueText(void)
{
    if (DecodeCommandArgs(SLOT_APPEND_VALUE) != 0)
        return -1;
    MessageTextState *m = gMessageText;
    if (!m || gDecodedArgs.gArgCount < 1)
        return 0;
    const TaskObject *t = gCurrentTask;
    const uint8_t *data = (const uint8_t *)t->data;
    uint32_t dataSize = ScriptDataSize(t->scriptNumber);
    ArgumentRecord rec;
    rec.paramId = (uint8_t)gDecodedArgs.gArgParamId[1];
    rec.unused = 0;
    rec.exprType = (uint8_t)gDecodedArgs.gArgExprType[1];
    rec.assignOp = 0;
    rec.length = gDecodedArgs.gArgLength[1];
    rec.offset = gDecodedArgs.gArgOffset[1];

    // A static buffer of kTextBufferSize bytes keeps the value off the stack. Its contents last
    // only until the next call.
    static char value[kTextBufferSize];
    value[0] = 0;
    uint32_t len = 0;
    // exprType chooses the evaluator: 1 is an integer, 2 a float printed with 6 decimals, and 3 a
    // text. Any other type leaves len at 0, so nothing is appended.
    if (rec.exprType == 1) {
        int64_t v = 0;
        EvalArgInt(&rec, data, dataSize, &v);
        int r = Int64ToText(v, value, sizeof value);
        len = r > 0 ? (uint32_t)r : 0;
    } else if (rec.exprType == 2) {
        double v = 0.0;
        EvalArgFloat(&rec, 2, data, dataSize, &v);
        int r = DoubleToTextFixed(v, 6, value, sizeof value);
        len = r > 0 ? (uint32_t)r : 0;
    } else if (rec.exprType == 3) {
        EvalArgText(&rec, data, dataSize, value, &len);
        // The length is recounted with strlen, so a text value ends at its first zero byte
        // whatever length the evaluator gave.
        len = (uint32_t)std::strlen(value);
    }
    // The message length is checked before the value cap. A value that would also overflow the
    // message is therefore reported as kErrMessageTooLong, not kErrPrintedValueTooLong.
    if ((uint64_t)m->textLength + len > kMessageValueLimit || m->markCount + len > kMessageValueLimit) {
        ReportScriptErrorNoArgs(kErrMessageTooLong, kFatal);
        return -1;
    }
    if (len > kMessageValueMax) {
        ReportScriptErrorNoArgs(kErrPrintedValueTooLong, kFatal);
        return -1;
    }
    const uint8_t *s = (const uint8_t *)value;
    for (uint32_t i = 0; i < len;) {
        // A lead byte counts as double only when its trail byte lies inside the value. A lead byte
        // in the last position takes the single-byte branch and becomes a space, because it is
        // outside 0x20-0x7E.
        if (IsLeadByte(s[i]) && i + 1 < len) {
            m->text[m->textLength++] = (char)s[i];
            m->text[m->textLength++] = (char)s[i + 1];
            m->widthMarks[m->markCount++] = '2';
            i += 2;
        } else {
            // Single bytes outside printable ASCII, control characters and half-width kana
            // included, are written as a space. The value therefore never adds a zero byte into
            // the middle of the text.
            m->text[m->textLength++] = s[i] >= 0x20 && s[i] <= 0x7E ? (char)s[i] : ' ';
            m->widthMarks[m->markCount++] = '1';
            i += 1;
        }
    }
    m->text[m->textLength] = 0;
    m->widthMarks[m->markCount] = 0;
    return 0;
}

int8_t CmdMessageEnd(void)
{
    TaskObject *t = gCurrentTask;
    // The argument count and argument record come from the task's per-instruction tables, indexed
    // by gCurrentPc. With no arguments, both end values stay 0.
    uint8_t n = ((const uint8_t *)t->argCounts)[gCurrentPc];
    uint32_t words[2] = {0, 0};
    // The first 8 bytes of the first argument record are copied as two 32-bit words.
    if (n > 0)
        std::memcpy(words, ((ArgumentRecord *const *)t->argRecords)[gCurrentPc], sizeof words);
    t->messageEndValues[0] = words[0];
    t->messageEndValues[1] = words[1];
    if (gMessageText) {
        gMessageText->needsClear = 1;
        // The 'E' mark is written only when it and its terminator both fit. markCount is not
        // advanced, so the mark sits just past the last character mark.
        if (gMessageText->markCount + 1 < kMessageTextSize) {
            gMessageText->widthMarks[gMessageText->markCount] = 'E';
            gMessageText->widthMarks[gMessageText->markCount + 1] = 0;
        }
    }
    // messageWait holds the task on the message. Returning -1 makes the task yield; the append
    // commands return -1 only after an error.
    t->messageWait = 1;
    return -1;
}
