// The text-style and text-metrics commands.
#include "graphics/text/text_commands.h"

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "graphics/text/font_slots.h"
#include "graphics/text/glyphs.h"
#include "graphics/layer_ops.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/message_text.h"
#include "script/machine/variables.h"

namespace {

// The style fields by their text-style ids: 3 smooth, 4 colour, 5 second
// colour, 6 gradient direction, 7 gradient variant, 8 extra style, 9 font
// size, 10 second size, 11 bold. Ids 4 to 11 are clamped to these ranges.
struct StyleRange {
    int id;
    int64_t min, max;
};
const StyleRange kStyleRanges[] = {
    {4, 0, 0xFFFFFF},     {5, 0, 0xFFFFFF},      {6, 0, 8},  {7, 0, 8}, {8, 0, 1},
    {9, 0, kMaxFontSize}, {10, 0, kMaxFontSize}, {11, 0, 1},
};

// Slot 0's style as the message text state holds it (slot 0's own fields
// while there is no message state). Colours read as signed, so that a second
// colour of 0xFFFFFFFF reads -1.
int64_t MessageStyleValue(int id)
{
    const MessageTextState *m = gMessageText;
    const FontSlot &s = gFontSlotTable.slots[0];
    switch (id) {
    case 3: return m ? m->smooth : s.smooth;
    case 4: return (int32_t)(m ? m->colour : s.colour);
    case 5: return (int32_t)(m ? m->secondColour : s.secondColour);
    case 6: return m ? m->gradientDirection : s.gradientDirection;
    case 7: return m ? m->gradientVariant : s.gradientVariant;
    case 8: return m ? m->extraStyle : s.extraStyle;
    case 9: return m ? m->fontSize : s.fontSize;
    case 10: return m ? m->secondSize : s.secondSize;
    default: return m ? m->bold : s.bold;
    }
}

// Stores a value into a slot's field and, when given, the message state's.
template <typename S, typename M>
void StoreField(S *slotField, M *messageField, int64_t v)
{
    *slotField = (S)v;
    if (messageField)
        *messageField = (M)*slotField;
}

// Stores a field into the slot, and into the message state when it is given.
void StoreStyleValue(FontSlot *slot, MessageTextState *m, int id, int64_t v)
{
    switch (id) {
    case 3: StoreField(&slot->smooth, m ? &m->smooth : nullptr, v); break;
    case 4: StoreField(&slot->colour, m ? &m->colour : nullptr, v); break;
    case 5: StoreField(&slot->secondColour, m ? &m->secondColour : nullptr, v); break;
    case 6: StoreField(&slot->gradientDirection, m ? &m->gradientDirection : nullptr, v); break;
    case 7: StoreField(&slot->gradientVariant, m ? &m->gradientVariant : nullptr, v); break;
    case 8: StoreField(&slot->extraStyle, m ? &m->extraStyle : nullptr, v); break;
    case 9: StoreField(&slot->fontSize, m ? &m->fontSize : nullptr, v); break;
    case 10: StoreField(&slot->secondSize, m ? &m->secondSize : nullptr, v); break;
    default: StoreField(&slot->bold, m ? &m->bold : nullptr, v); break;
    }
}

int Op(int id)
{
    int p = ArgPos(id);
    return p ? gDecodedArgs.gArgAssignOp[p] : ARITH_SET;
}

// A font number counted from 1 checked against the list: 0 and the index, or
// -1 after kErrArgMinimum (below 1) or kErrFontNumberTooLarge (above the
// count).
int CheckFontNumber(int slot, int argId, int64_t n, int *index)
{
    const char *cmd = CommandNameOf(slot);
    const char *arg = CommandArgNameOf(slot, argId);
    if (n < 1) {
        ReportScriptError(kErrArgMinimum, kFatal, cmd, arg, n, (int64_t)1);
        return -1;
    }
    int64_t count = GetFontCount();
    if (n > count) {
        ReportScriptError(kErrFontNumberTooLarge, kFatal, cmd, arg, n, count);
        return -1;
    }
    *index = (int)(n - 1);
    return 0;
}

int8_t ApplyTextStyle(void)
{
    const char *cmd = CommandNameOf(SLOT_TEXT_STYLE);
    if (ArgPos(0) && SetCurrentFontSlot(ArgInt(0, 0)) != 0) {
        ReportScriptError(kErrArgRange, kFatal, cmd, CommandArgNameOf(SLOT_TEXT_STYLE, 0), ArgInt(0, 0),
                          (int64_t)0, (int64_t)(kFontSlotCount - 1));
        return -1;
    }
    FontSlot *slot = &gFontSlotTable.slots[gFontSlotTable.current];
    MessageTextState *mirror = gFontSlotTable.current == 0 ? gMessageText : nullptr;
    if (ArgPos(1)) {
        int index;
        if (CheckFontNumber(SLOT_TEXT_STYLE, 1, ArgInt(1, 0), &index) != 0)
            return -1;
        SelectFontByIndex(index);
    }
    if (ArgPos(2))
        SelectFontByName(ArgText(2));
    if (ArgPos(3))
        StoreStyleValue(slot, mirror, 3, ArgInt(3, 0));
    // The operators start from slot 0's value even when another slot is set.
    for (const StyleRange &f : kStyleRanges) {
        if (ArgPos(f.id)) {
            int64_t v = ApplyArithOpClamped(Op(f.id), MessageStyleValue(f.id), ArgInt(f.id, 0), f.min, f.max);
            StoreStyleValue(slot, mirror, f.id, v);
        }
    }
    return 0;
}

// Ids 14 and 15: the measured width or height of id 17's first character;
// 0 without one.
int64_t Measure(int id)
{
    const char *text = ArgText(17);
    if (!ArgPos(17) || !text[0])
        return 0;
    int width, height;
    RasterizeGlyph(text, (int)MessageStyleValue(9), (int)MessageStyleValue(10), (int)MessageStyleValue(11),
                   (int)MessageStyleValue(3), &width, &height);
    return id == 14 ? width : height;
}

int8_t Stored(int result) { return result == 0 || !gQuitRequested ? 0 : -1; }

}  // namespace

int8_t TextStyleFromArgs(void)
{
    int8_t r = ApplyTextStyle();
    gFontSlotTable.current = 0;
    return r;
}

int8_t TextMetricsFromArgs(void)
{
    int dest = ArgPos(18);
    uint32_t var = dest ? (uint32_t)gDecodedArgs.gArgVarNumber[dest] : 0u;
    int64_t element = dest ? gDecodedArgs.gArgElementIndex[dest] : 0;
    // Ids 2 to 10 read the fields the text-style command sets with ids 3 to 11.
    for (int id = 2; id <= 10; id++) {
        if (ArgPos(id))
            return Stored(SetNumberVarElement(var, element, MessageStyleValue(id + 1)));
    }
    if (ArgPos(11) && ArgInt(11, 0) == 1)
        return Stored(SetNumberVarElement(var, element, GetFontCount()));
    if (ArgPos(12))
        return Stored(SetNumberVarElement(var, element, 0));
    if (ArgPos(14) || ArgPos(15))
        return Stored(SetNumberVarElement(var, element, Measure(ArgPos(14) ? 14 : 15)));
    int nameAsked = ArgPos(1) && ArgInt(1, 0) == 1;
    int scriptAsked = ArgPos(13) && ArgInt(13, 0) == 1;
    if (nameAsked || scriptAsked) {
        int index;
        int64_t n = ArgPos(0) ? ArgInt(0, 0) : (int64_t)GetSelectedFontIndex() + 1;
        if (CheckFontNumber(SLOT_TEXT_METRICS, 0, n, &index) != 0)
            return -1;
        if (nameAsked)
            return Stored(SetStringVarElement(var, element, GetFontName(index)));
        return Stored(SetNumberVarElement(var, element, GetFontScriptFlag(index)));
    }
    return Stored(SetNumberVarElement(var, element, 0));
}

int8_t CmdTextStyle(void)
{
    if (DecodeCommandArgs(SLOT_TEXT_STYLE) != 0) {
        gFontSlotTable.current = 0;
        return -1;
    }
    return TextStyleFromArgs();
}

int8_t CmdTextMetrics(void)
{
    if (DecodeCommandArgs(SLOT_TEXT_METRICS) != 0)
        return -1;
    return TextMetricsFromArgs();
}

void RegisterTextCommands(void)
{
    RegisterCommandHandler(SLOT_TEXT_STYLE, CmdTextStyle);
    RegisterCommandHandler(SLOT_TEXT_METRICS, CmdTextMetrics);
}
