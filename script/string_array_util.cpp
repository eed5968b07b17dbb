// The string and array utility command.
#include "script/string_array_util.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/arith.h"
#include "base/cp932.h"
#include "base/cp932_mbcs.h"
#include "base/numtext.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "script/arg_decoder.h"
#include "script/data_set.h"
#include "script/variables.h"

// Runs the string and array utility command (slot 102). After its arguments are decoded, a
// number-text conversion, a take or a delete each ends the command on its own. Otherwise every
// case or width conversion given is applied in a fixed order, followed by resize, insert, remove
// and the category reset. Text operations read A's element as a copy and store into B, which
// defaults to A. Arrays are changed in place: insert and remove shift elements within the existing
// size and reuse text buffers instead of allocating.
enum { SLOT_STRING_ARRAY_UTIL = 102 };

// Argument ids; ArgPos of an id is non-zero when that argument was given. Each reset group counts
// categories 1 to 4 upward from its first id, so 18 is integer category 2.
enum {
    SAU_A = 0,
    SAU_B = 1,
    SAU_DELETE = 2,
    SAU_TAKE = 3,
    SAU_FIRST = 4,
    SAU_COUNT = 5,
    SAU_CONVERT = 6,
    SAU_UPPER_ASCII = 7,
    SAU_UPPER_MBCS = 8,
    SAU_LOWER_ASCII = 9,
    SAU_LOWER_MBCS = 10,
    SAU_WIDEN = 11,
    SAU_NARROW = 12,
    SAU_RESIZE = 13,
    SAU_INSERT = 14,
    SAU_REMOVE = 15,
    SAU_RESET = 16,
    SAU_RESET_INT = 17,    // 17-20: categories 1-4
    SAU_RESET_FLOAT = 21,  // 21-24
    SAU_RESET_TEXT = 25    // 25-28
};

// "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。"
static const char kResizeNotOneDimension[] =
    "\x94\x7a\x97\xf1\x83\x54\x83\x43\x83\x59\x82\xf0\x95\xcf\x8d\x58\x82\xb5\x82\xe6\x82\xa4\x82\xc6"
    "\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81\x41\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82\x50"
    "\x8e\x9f\x8c\xb3\x94\x7a\x97\xf1\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。"
static const char kInsertNotOneDimension[] =
    "\x94\x7a\x97\xf1\x91\x7d\x93\xfc\x8f\x88\x97\x9d\x82\xf0\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81\x41\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82\x50\x8e\x9f"
    "\x8c\xb3\x94\x7a\x97\xf1\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。"
static const char kDeleteNotOneDimension[] =
    "\x94\x7a\x97\xf1\x8d\xed\x8f\x9c\x8f\x88\x97\x9d\x82\xf0\x82\xb5\x82\xe6\x82\xa4\x82\xc6\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81\x41\x82\xb1\x82\xcc\x95\xcf\x90\x94\x82\xcd\x82\x50\x8e\x9f"
    "\x8c\xb3\x94\x7a\x97\xf1\x82\xc5\x82\xcd\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// "変更後の配列サイズが不正です。"
static const char kBadNewArraySize[] =
    "\x95\xcf\x8d\x58\x8c\xe3\x82\xcc\x94\x7a\x97\xf1\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73\x90\xb3"
    "\x82\xc5\x82\xb7\x81\x42";

// A variable reference argument: the variable and element it names.
struct VarRef {
    // The variable number from the decoded arguments.
    uint32_t var;
    // The element index decoded with it.
    int64_t element;
};

static VarRef RefArg(int paramId)
{
    int p = ArgPos(paramId);
    return {(uint32_t)gDecodedArgs.gArgVarNumber[p], gDecodedArgs.gArgElementIndex[p]};
}

static uint8_t VarTypeOf(uint32_t var)
{
    const VariableRecord *v = GetVariableRecord(var);
    // A number that names no variable counts as VAR_NONE, which every type test in this file
    // refuses.
    return v ? v->type : (uint8_t)VAR_NONE;
}

// A and B of a text operation; B is A when not given. kErrNotAText unless
// both are text variables.
static int TextOperands(VarRef *a, VarRef *b)
{
    *a = RefArg(SAU_A);
    *b = ArgPos(SAU_B) ? RefArg(SAU_B) : *a;
    if (VarTypeOf(a->var) != VAR_TEXT || VarTypeOf(b->var) != VAR_TEXT) {
        ReportScriptErrorNoArgs(kErrNotAText, kFatal);
        return -1;
    }
    return 0;
}

static std::string ElementText(const VarRef &r)
{
    // A missing element reads as empty text. The result is a copy, so storing into B when B is A
    // does not change the text being worked on.
    const char *s = GetStringVarElement(r.var, r.element);
    return s ? s : "";
}

// The byte range of count characters from character first (counted from 1;
// 1 or less is the first) of text. 0, 1 when the start lies beyond the text,
// 2 when the range runs past its end.
static int CharacterRange(const char *text, int64_t first, int64_t count, size_t *start, size_t *end)
{
    // With "abc", first 2 and count 5: start is 1, then the count loop reaches the end after two
    // more characters and returns 2. First 4 returns 1, because the start is refused once stepping
    // reaches the end; first 1 on empty text is still accepted at 0. A count of 0 or below gives
    // an empty range at start.
    size_t length = std::strlen(text);
    const char *p = text;
    for (int64_t k = 1; k < first; k++) {
        p = Cp932Next(p);
        if ((size_t)(p - text) >= length)
            return 1;
    }
    *start = (size_t)(p - text);
    for (int64_t k = 0; k < count; k++) {
        if ((size_t)(p - text) >= length)
            return 2;
        p = Cp932Next(p);
    }
    *end = (size_t)(p - text);
    return 0;
}

// Ids 2 and 3: delete or take characters of A, stored into B (or A).
static int8_t TakeOrDelete(bool take)
{
    VarRef a, b;
    if (TextOperands(&a, &b) != 0)
        return -1;
    std::string text = ElementText(a);
    size_t start = 0, end = 0;
    int failed = CharacterRange(text.c_str(), ArgInt(SAU_FIRST, 0), ArgInt(SAU_COUNT, 0), &start, &end);
    if (failed) {
        // Rows are delete then take, and columns are the start and end failures, picked by
        // CharacterRange's result of 1 or 2.
        static const int kCodes[2][2] = {{kErrDeleteStart, kErrDeleteEnd}, {kErrTakeStart, kErrTakeEnd}};
        ReportScriptErrorNoArgs(kCodes[take][failed - 1], kFatal);
        return -1;
    }
    // Take keeps [start, end); delete keeps the text before start and after end. With "abcde",
    // first 2 and count 2 the range is bytes 1 to 3: take gives "bc" and delete gives "ade".
    std::string result = take ? text.substr(start, end - start) : text.substr(0, start) + text.substr(end);
    // A failed store fails the command only once quit has been requested; otherwise the command
    // carries on and returns 0.
    return StoreStringElement(b.var, b.element, result.data(), result.size()) == 0 || !gQuitRequested ? 0
                                                                                                      : -1;
}

// Id 6: a number into text or a text into a number, A to B.
static int8_t ConvertNumberText(void)
{
    VarRef a = RefArg(SAU_A);
    VarRef b = ArgPos(SAU_B) ? RefArg(SAU_B) : a;
    uint8_t ta = VarTypeOf(a.var), tb = VarTypeOf(b.var);
    // Exactly one side must be text and both must exist; text to text and number to number are
    // refused.
    if ((ta == VAR_TEXT) == (tb == VAR_TEXT) || ta == VAR_NONE || tb == VAR_NONE) {
        ReportScriptErrorNoArgs(kErrNumberTextTypes, kFatal);
        return -1;
    }
    int stored;
    // Integers become decimal text, and doubles become text with six decimals.
    if (ta == VAR_INT || ta == VAR_DOUBLE) {
        char text[kDoubleTextCap];
        if (ta == VAR_INT)
            Int64ToText(GetIntVarElement(a.var, a.element), text, sizeof text);
        else
            DoubleToTextFixed(GetDoubleVarElement(a.var, a.element), 6, text, sizeof text);
        stored = SetStringVarElement(b.var, b.element, text);
    } else {
        std::string text = ElementText(a);
        // Text starting with "0x" goes to ParseHex0x, whose failure returns -1 with no report
        // here. Other text may hold only digits, '.' and '-': "12.5" goes through StrtodC, "-3"
        // through AtoiInt64, and "1e5" is refused. Empty text passes the check and reaches
        // AtoiInt64.
        if (text.compare(0, 2, "0x") == 0) {
            int64_t v;
            if (ParseHex0x(text.c_str(), &v) != 0)
                return -1;
            stored = SetNumberVarElement(b.var, b.element, v);
        } else {
            if (text.find_first_not_of("0123456789.-") != std::string::npos) {
                ReportScriptErrorNoArgs(kErrNotANumber, kFatal);
                return -1;
            }
            if (text.find('.') == std::string::npos)
                stored = SetNumberVarElement(b.var, b.element, AtoiInt64(text.c_str()));
            else
                stored = SetVarElementFromDouble(b.var, b.element, StrtodC(text.c_str()));
        }
    }
    return stored == 0 || !gQuitRequested ? 0 : -1;
}

// Ids 7-12: one case or width conversion of A's text, stored into B.
static int ConvertText(int flag)
{
    VarRef a, b;
    if (TextOperands(&a, &b) != 0)
        return -1;
    std::string text = ElementText(a);
    std::string out;
    int n = 0;
    // The widening buffer allows two bytes for each input byte plus one, and the narrowing buffer
    // one each plus one. n is the byte count the converter returns, and only those bytes are
    // stored.
    switch (flag) {
    case SAU_WIDEN:
        out.resize(2 * text.size() + 1);
        n = HalfToFullWidthCp932(text.c_str(), out.data(), out.size());
        break;
    case SAU_NARROW:
        out.resize(text.size() + 1);
        n = FullToHalfWidthCp932(text.c_str(), out.data(), out.size());
        break;
    // The four case conversions work in place on a copy, and n is the copy's full length.
    default:
        out = text;
        if (flag == SAU_UPPER_ASCII)
            UpperCaseCp932(out.data());
        else if (flag == SAU_LOWER_ASCII)
            LowercaseAscii(out.data());
        else if (flag == SAU_UPPER_MBCS)
            UpperCaseMbcsCp932(out.data());
        else
            LowerCaseMbcsCp932(out.data());
        n = (int)out.size();
        break;
    }
    if (n < 0)
        return -1;  // cannot happen: the buffer is sized for the whole result
    return StoreStringElement(b.var, b.element, out.data(), (size_t)n) == 0 || !gQuitRequested ? 0 : -1;
}

// The variable of A when it has exactly one dimension, else the box and null.
static VariableRecord *OneDimensionArray(const char *box)
{
    // A missing variable shows the same box as one with more or fewer dimensions.
    VariableRecord *v = GetVariableRecord(RefArg(SAU_A).var);
    if (!v || v->dimensionCount != 1) {
        ShowMessageF(nullptr, box);
        return nullptr;
    }
    return v;
}

static int ResizeArrayArg(void)
{
    VariableRecord *v = OneDimensionArray(kResizeNotOneDimension);
    if (!v)
        return -1;
    int p = ArgPos(SAU_RESIZE);
    // The new size is ApplyArithOp of the argument's assignment operator on the current element
    // count and the argument's value. A result below 1 shows the box, and the same size changes
    // nothing.
    int64_t size = ApplyArithOp(gDecodedArgs.gArgAssignOp[p], v->elementCount, gDecodedArgs.gArgValue[p]);
    if (size < 1) {
        ShowMessageF(nullptr, kBadNewArraySize);
        return -1;
    }
    if (size == v->elementCount)
        return 0;
    return ResizeArrayVariable(RefArg(SAU_A).var, size);
}

// Moves elements [from, from + count) of v to [to, to + count) and clears the
// element at clear; a text element's buffer moves with it, and the buffer that
// would be dropped is reused for the cleared element.
static void ShiftElements(VariableRecord *v, int64_t from, int64_t to, int64_t count, int64_t clear)
{
    // Insert at k 1 of 5 elements: elements 1-3 move to 2-4, the old element 4 is dropped and
    // element 1 is cleared. Delete at k 1: elements 2-4 move to 1-3, the old element 1 is dropped
    // and element 4 is cleared. Numbers are zeroed; a text element receives the dropped buffer and
    // its capacity, emptied, so no buffer is lost or shared.
    size_t n = (size_t)count;
    if (v->type == VAR_INT) {
        std::memmove(v->intElements + to, v->intElements + from, n * sizeof(int64_t));
        v->intElements[clear] = 0;
    } else if (v->type == VAR_DOUBLE) {
        std::memmove(v->floatElements + to, v->floatElements + from, n * sizeof(double));
        v->floatElements[clear] = 0.0;
    } else if (v->type == VAR_TEXT) {
        // For an insert the dropped element is the one just past the moved run, and for a delete
        // the one just before it; with count 0 both are the cleared element itself.
        int64_t dropped = to > from ? from + count : from - 1;  // the element overwritten
        char *buffer = v->stringElements[dropped];
        uint32_t capacity = v->stringCapacities[dropped];
        std::memmove(v->stringElements + to, v->stringElements + from, n * sizeof(char *));
        std::memmove(v->stringCapacities + to, v->stringCapacities + from, n * sizeof(uint32_t));
        v->stringElements[clear] = buffer;
        v->stringCapacities[clear] = capacity;
        if (buffer)
            buffer[0] = 0;
    }
}

static VariableRecord *ElementArray(uint32_t variable, int64_t k)
{
    VariableRecord *v = GetVariableRecord(variable);
    // Refuses an index outside 0 to elementCount - 1, any variable without exactly one dimension,
    // and element storage that was never made for the variable's type.
    if (!v || v->dimensionCount != 1 || k < 0 || k >= v->elementCount)
        return nullptr;
    if ((v->type == VAR_INT && !v->intElements) || (v->type == VAR_DOUBLE && !v->floatElements) ||
        (v->type == VAR_TEXT && (!v->stringElements || !v->stringCapacities)))
        return nullptr;
    return v;
}

int InsertArrayElement(uint32_t variable, int64_t k)
{
    VariableRecord *v = ElementArray(variable, k);
    if (!v)
        return -1;
    // The size stays the same, so the last element falls off.
    ShiftElements(v, k, k + 1, v->elementCount - 1 - k, k);
    return 0;
}

int DeleteArrayElement(uint32_t variable, int64_t k)
{
    VariableRecord *v = ElementArray(variable, k);
    if (!v)
        return -1;
    // The size stays the same, so the last element ends up empty.
    ShiftElements(v, k + 1, k, v->elementCount - 1 - k, v->elementCount - 1);
    return 0;
}

static int ResetByCategory(void)
{
    uint32_t masks[3] = {0, 0, 0};
    const int firstIds[3] = {SAU_RESET_INT, SAU_RESET_FLOAT, SAU_RESET_TEXT};
    // Bit c of a mask stands for category c + 1: giving ids 18 and 25 makes the integer mask 2 and
    // the text mask 1.
    for (int t = 0; t < 3; t++) {
        for (int c = 0; c < 4; c++) {
            if (ArgPos(firstIds[t] + c))
                masks[t] |= 1u << c;
        }
    }
    return ResetVariablesByCategory(-1, masks[0], masks[1], masks[2]);
}

int8_t CmdStringArrayUtil(void)
{
    if (DecodeCommandArgs(SLOT_STRING_ARRAY_UTIL) != 0)
        return -1;
    // Convert, take and delete are exclusive and are checked in this order; any other arguments
    // given with them are ignored.
    if (ArgPos(SAU_CONVERT))
        return ConvertNumberText();
    if (ArgPos(SAU_TAKE))
        return TakeOrDelete(true);
    if (ArgPos(SAU_DELETE))
        return TakeOrDelete(false);
    static const uint8_t kTextFlags[] = {SAU_WIDEN,      SAU_NARROW,      SAU_UPPER_ASCII,
                                         SAU_UPPER_MBCS, SAU_LOWER_ASCII, SAU_LOWER_MBCS};
    // Each conversion reads A again. With B given, only the last conversion stays in B; with B
    // absent, they apply one after another to A.
    for (uint8_t f : kTextFlags) {
        if (ArgPos(f) && ConvertText(f) != 0)
            return -1;
    }
    if (ArgPos(SAU_RESIZE) && ResizeArrayArg() != 0)
        return -1;
    if (ArgPos(SAU_INSERT)) {
        if (!OneDimensionArray(kInsertNotOneDimension))
            return -1;
        // An index outside 0 to the last element changes nothing, and the command still returns 0.
        InsertArrayElement(RefArg(SAU_A).var, ArgInt(SAU_INSERT, 0));
    }
    if (ArgPos(SAU_REMOVE)) {
        if (!OneDimensionArray(kDeleteNotOneDimension))
            return -1;
        DeleteArrayElement(RefArg(SAU_A).var, ArgInt(SAU_REMOVE, 0));
    }
    // The reset comes last, after any array changes above.
    if (ArgPos(SAU_RESET) && ResetByCategory() != 0)
        return -1;
    return 0;
}
