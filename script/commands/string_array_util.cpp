// The string and array utility command.
#include "script/commands/string_array_util.h"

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
#include "script/machine/arg_decoder.h"
#include "script/data_set.h"
#include "script/machine/variables.h"

enum { SLOT_STRING_ARRAY_UTIL = 102 };

// Parameter ids: 0 and 1 are operands A and B, 2-16 are operations and their values, and 17-28 are
// the reset categories, four per type.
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

// Tests the bit that DecodeStringArrayUtilArgs set for parameter id.
static bool Given(const StringArrayUtilArgs *a, int id) { return (a->given >> id) & 1; }

static uint8_t VarTypeOf(uint32_t var)
{
    // A variable without a record reads as VAR_NONE, which every type check in this file rejects.
    const VariableRecord *v = GetVariableRecord(var);
    return v ? v->type : (uint8_t)VAR_NONE;
}

// kErrNotAText unless A and B are both text variables.
static int TextOperands(const StringArrayUtilArgs *a)
{
    if (VarTypeOf(a->aVar) != VAR_TEXT || VarTypeOf(a->bVar) != VAR_TEXT) {
        ReportScriptErrorNoArgs(kErrNotAText, kFatal);
        return -1;
    }
    return 0;
}

// A's text, read in place ("" when the element has none).
static const char *TextOfA(const StringArrayUtilArgs *a)
{
    const char *s = GetStringVarElement(a->aVar, a->aElement);
    return s ? s : "";
}

// The byte range of count characters from character first (counted from 1;
// 1 or less is the first) of text. 0, 1 when the start lies beyond the text,
// 2 when the range runs past its end.
static int CharacterRange(const char *text, int64_t first, int64_t count, size_t *start, size_t *end)
{
    // Cp932Next steps over one whole character, so positions count characters rather than bytes.
    // Example: text "abc", first 2, count 5 sets start to 1 and returns 2 on the third step. First
    // 4 returns 1, because a start at the very end also counts as beyond. A count of 0 or less
    // gives an empty range at start.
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
static int8_t TakeOrDelete(const StringArrayUtilArgs *a, bool take)
{
    if (TextOperands(a) != 0)
        return -1;
    std::string text = TextOfA(a);
    size_t start = 0, end = 0;
    int failed = CharacterRange(text.c_str(), a->first, a->count, &start, &end);
    if (failed) {
        // Rows are indexed by take and columns by the failure kind 1 or 2. So a take whose range
        // runs past the end reports kErrTakeEnd.
        static const int kCodes[2][2] = {{kErrDeleteStart, kErrDeleteEnd}, {kErrTakeStart, kErrTakeEnd}};
        ReportScriptErrorNoArgs(kCodes[take][failed - 1], kFatal);
        return -1;
    }
    // Example: "abcde", first 2, count 2 gives start 1 and end 3. Take stores "bc"; delete keeps
    // the bytes before start and from end on, storing "ade".
    std::string result = take ? text.substr(start, end - start) : text.substr(0, start) + text.substr(end);
    // B falls back to A when not given, so the result can replace A's own text. A failed store
    // fails the command only when quitting was requested.
    return StoreStringElement(a->bVar, a->bElement, result.data(), result.size()) == 0 || !gQuitRequested
        ? 0
        : -1;
}

// Id 6: a number into text or a text into a number, A to B.
static int8_t ConvertNumberText(const StringArrayUtilArgs *a)
{
    uint8_t ta = VarTypeOf(a->aVar), tb = VarTypeOf(a->bVar);
    // Exactly one side must be text, and neither may lack a record. Two numbers, two texts or a
    // missing variable are all reported.
    if ((ta == VAR_TEXT) == (tb == VAR_TEXT) || ta == VAR_NONE || tb == VAR_NONE) {
        ReportScriptErrorNoArgs(kErrNumberTextTypes, kFatal);
        return -1;
    }
    int stored;
    if (ta == VAR_INT || ta == VAR_DOUBLE) {
        char text[kDoubleTextCap];
        // Integers are written in full and doubles with six decimals, into a stack buffer of
        // kDoubleTextCap bytes.
        if (ta == VAR_INT)
            Int64ToText(GetIntVarElement(a->aVar, a->aElement), text, sizeof text);
        else
            DoubleToTextFixed(GetDoubleVarElement(a->aVar, a->aElement), 6, text, sizeof text);
        stored = SetStringVarElement(a->bVar, a->bElement, text);
    } else {
        std::string text = TextOfA(a);
        // A "0x" prefix is parsed as hexadecimal. If that parse fails, the command returns -1 and
        // nothing is stored.
        if (text.compare(0, 2, "0x") == 0) {
            int64_t v;
            if (ParseHex0x(text.c_str(), &v) != 0)
                return -1;
            stored = SetNumberVarElement(a->bVar, a->bElement, v);
        } else {
            // Only digits, '.' and '-' pass this check. A '.' picks the double conversion: "12.5"
            // goes through StrtodC, while "-7" goes through AtoiInt64.
            if (text.find_first_not_of("0123456789.-") != std::string::npos) {
                ReportScriptErrorNoArgs(kErrNotANumber, kFatal);
                return -1;
            }
            if (text.find('.') == std::string::npos)
                stored = SetNumberVarElement(a->bVar, a->bElement, AtoiInt64(text.c_str()));
            else
                stored = SetVarElementFromDouble(a->bVar, a->bElement, StrtodC(text.c_str()));
        }
    }
    return stored == 0 || !gQuitRequested ? 0 : -1;
}

// Ids 7-12: one case or width conversion of A's text, stored into B.
static int ConvertText(const StringArrayUtilArgs *a, int flag)
{
    if (TextOperands(a) != 0)
        return -1;
    // A's text is read in place: B is stored only after the conversion.
    const char *text = TextOfA(a);
    size_t length = std::strlen(text);
    std::string out;
    int n = 0;
    switch (flag) {
    case SAU_WIDEN:
        // Widening may turn each single-byte character into a two-byte one, so twice the length
        // plus the terminator is allotted. Narrowing gets the length plus the terminator.
        out.resize(2 * length + 1);
        n = HalfToFullWidthCp932(text, out.data(), out.size());
        break;
    case SAU_NARROW:
        out.resize(length + 1);
        n = FullToHalfWidthCp932(text, out.data(), out.size());
        break;
    default:
        // The four case conversions work in place on a copy of A, so the byte length stays the
        // same and n is the copy's size.
        out.assign(text, length);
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
    // Only the n result bytes are stored; the terminator is excluded.
    return StoreStringElement(a->bVar, a->bElement, out.data(), (size_t)n) == 0 || !gQuitRequested ? 0 : -1;
}

// The variable of A when it has exactly one dimension, else the box and null.
static VariableRecord *OneDimensionArray(const StringArrayUtilArgs *a, const char *box)
{
    // A missing variable and a variable of any other dimension count both show the box and return
    // null.
    VariableRecord *v = GetVariableRecord(a->aVar);
    if (!v || v->dimensionCount != 1) {
        ShowMessageF(nullptr, box);
        return nullptr;
    }
    return v;
}

static int ResizeArrayArg(const StringArrayUtilArgs *a)
{
    VariableRecord *v = OneDimensionArray(a, kResizeNotOneDimension);
    if (!v)
        return -1;
    // The operator is applied to the current element count, so a relative change works from the
    // present size. A result below 1 shows the size box and resizes nothing, and an unchanged size
    // returns without calling ResizeArrayVariable.
    int64_t size = ApplyArithOp(a->resizeOp, v->elementCount, a->resizeValue);
    if (size < 1) {
        ShowMessageF(nullptr, kBadNewArraySize);
        return -1;
    }
    if (size == v->elementCount)
        return 0;
    return ResizeArrayVariable(a->aVar, size);
}

// Moves elements [from, from + count) of v to [to, to + count) and clears the
// element at clear; a text element's buffer moves with it, and the buffer that
// would be dropped is reused for the cleared element.
static void ShiftElements(VariableRecord *v, int64_t from, int64_t to, int64_t count, int64_t clear)
{
    size_t n = (size_t)count;
    if (v->type == VAR_INT) {
        std::memmove(v->intElements + to, v->intElements + from, n * sizeof(int64_t));
        v->intElements[clear] = 0;
    } else if (v->type == VAR_DOUBLE) {
        std::memmove(v->floatElements + to, v->floatElements + from, n * sizeof(double));
        v->floatElements[clear] = 0.0;
    } else if (v->type == VAR_TEXT) {
        // Example with 5 elements: inserting at 2 moves 2-3 to 3-4, dropping element 4, while
        // deleting 2 moves 3-4 to 2-3, dropping element 2. Without reusing the dropped buffer, its
        // pointer would be lost after the move and two slots would share one buffer.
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
    // Besides a valid index into a one-dimensional variable, the storage for its type must exist.
    // A type other than these three passes, and ShiftElements then changes nothing.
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
    // Elements k to the second-to-last move up one, and the last is overwritten. Inserting at the
    // last index only clears that element.
    ShiftElements(v, k, k + 1, v->elementCount - 1 - k, k);
    return 0;
}

int DeleteArrayElement(uint32_t variable, int64_t k)
{
    VariableRecord *v = ElementArray(variable, k);
    if (!v)
        return -1;
    // Elements k + 1 to the end move down one, and the last element is cleared.
    ShiftElements(v, k + 1, k, v->elementCount - 1 - k, v->elementCount - 1);
    return 0;
}

int DecodeStringArrayUtilArgs(StringArrayUtilArgs *a)
{
    // Zeroing first leaves every field of an absent parameter at 0, the given bits included.
    std::memset(a, 0, sizeof *a);
    if (DecodeCommandArgs(SLOT_STRING_ARRAY_UTIL) != 0)
        return -1;
    // Ids 0 and 1 are the operands, so only ids 2-16 get a given bit.
    for (int id = SAU_DELETE; id <= SAU_RESET; id++) {
        if (ArgPos(id))
            a->given |= 1u << id;
    }
    const DecodedArgs &d = gDecodedArgs;
    // ArgPos gives 0 for an absent B, so B takes A's position: a single operand is both read and
    // written.
    int pa = ArgPos(SAU_A), pb = ArgPos(SAU_B) ? ArgPos(SAU_B) : pa;
    a->aVar = (uint32_t)d.gArgVarNumber[pa];
    a->aElement = d.gArgElementIndex[pa];
    a->bVar = (uint32_t)d.gArgVarNumber[pb];
    a->bElement = d.gArgElementIndex[pb];
    a->first = ArgInt(SAU_FIRST, 0);
    a->count = ArgInt(SAU_COUNT, 0);
    int pr = ArgPos(SAU_RESIZE);
    a->resizeOp = d.gArgAssignOp[pr];
    a->resizeValue = d.gArgValue[pr];
    a->insertAt = ArgInt(SAU_INSERT, 0);
    a->removeAt = ArgInt(SAU_REMOVE, 0);
    // Bit c of resetMasks[t] stands for category c + 1 of type t. For example, id 22 sets bit 1 of
    // the double mask.
    const int firstIds[3] = {SAU_RESET_INT, SAU_RESET_FLOAT, SAU_RESET_TEXT};
    for (int t = 0; t < 3; t++) {
        for (int c = 0; c < 4; c++) {
            if (ArgPos(firstIds[t] + c))
                a->resetMasks[t] |= 1u << c;
        }
    }
    return 0;
}

int8_t RunStringArrayUtil(const StringArrayUtilArgs *a)
{
    // Conversion, taking and deleting each end the command at once, so at most one of them runs
    // and nothing after it does. The remaining operations can be combined and run in the order
    // below.
    if (Given(a, SAU_CONVERT))
        return ConvertNumberText(a);
    if (Given(a, SAU_TAKE))
        return TakeOrDelete(a, true);
    if (Given(a, SAU_DELETE))
        return TakeOrDelete(a, false);
    static const uint8_t kTextFlags[] = {SAU_WIDEN,      SAU_NARROW,      SAU_UPPER_ASCII,
                                         SAU_UPPER_MBCS, SAU_LOWER_ASCII, SAU_LOWER_MBCS};
    // Each conversion reads A and stores into B. With B distinct from A only the last one given
    // remains, while with B omitted they chain on A's text.
    for (uint8_t f : kTextFlags) {
        if (Given(a, f) && ConvertText(a, f) != 0)
            return -1;
    }
    if (Given(a, SAU_RESIZE) && ResizeArrayArg(a) != 0)
        return -1;
    if (Given(a, SAU_INSERT)) {
        if (!OneDimensionArray(a, kInsertNotOneDimension))
            return -1;
        // The insert and delete results are ignored: an index outside the array changes nothing
        // and the command still succeeds.
        InsertArrayElement(a->aVar, a->insertAt);
    }
    if (Given(a, SAU_REMOVE)) {
        if (!OneDimensionArray(a, kDeleteNotOneDimension))
            return -1;
        DeleteArrayElement(a->aVar, a->removeAt);
    }
    // Only the reset switch is tested here; the category masks say what gets reset, and an empty
    // mask is passed as 0.
    if (Given(a, SAU_RESET) &&
        ResetVariablesByCategory(-1, a->resetMasks[0], a->resetMasks[1], a->resetMasks[2]) != 0)
        return -1;
    return 0;
}

int8_t CmdStringArrayUtil(void)
{
    // All operands are decoded before any operation runs.
    StringArrayUtilArgs a;
    if (DecodeStringArrayUtilArgs(&a) != 0)
        return -1;
    return RunStringArrayUtil(&a);
}
