#include "base/cp932_mbcs.h"

#include <array>

#include "base/cp932.h"

namespace {

// Double-byte forms of 0x20-0x7E.
constexpr uint16_t kWideAscii[95] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166,  // 　！”＃＄％＆’
    0x8169, 0x816A, 0x8196, 0x817B, 0x8143, 0x817C, 0x8144, 0x815E,  // （）＊＋，－．／
    0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,  // ０-７
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148,  // ８９：；＜＝＞？
    0x8197, 0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266,  // ＠Ａ-Ｇ
    0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,  // Ｈ-Ｏ
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276,  // Ｐ-Ｗ
    0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151,  // ＸＹＺ［￥］＾＿
    0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,  // ‘ａ-ｇ
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F,  // ｈ-ｏ
    0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,  // ｐ-ｗ
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,          // ｘｙｚ｛｜｝￣
};

// Double-byte forms of the half-width katakana 0xA1-0xDF.
constexpr uint16_t kWideKana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340,          // 。「」、・ヲァ
    0x8342, 0x8344, 0x8346, 0x8348, 0x8383, 0x8385, 0x8387, 0x8362,  // ィゥェォャュョッ
    0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C,  // ーアイウエオカキ
    0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C,  // クケコサシスセソ
    0x835E, 0x8360, 0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B,  // タチツテトナニヌ
    0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D,  // ネノハヒフヘホマ
    0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,  // ミムメモヤユヨラ
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,  // リルレロワン゛゜
};

// The double-byte form of every byte (0: none), for the conversion loops.
constexpr std::array<uint16_t, 256> BuildWideTable()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 95; i++)
        t[0x20 + i] = kWideAscii[i];
    for (int i = 0; i < 63; i++)
        t[0xA1 + i] = kWideKana[i];
    return t;
}
constexpr auto kWide = BuildWideTable();

// Every double-byte form lies in 0x8140-0x8396.
constexpr uint16_t kNarrowFirst = 0x8140;
constexpr uint16_t kNarrowLast = 0x8396;

constexpr std::array<uint8_t, kNarrowLast - kNarrowFirst + 1> BuildNarrowTable()
{
    std::array<uint8_t, kNarrowLast - kNarrowFirst + 1> t{};
    for (int i = 0; i < 95; i++)
        t[kWideAscii[i] - kNarrowFirst] = (uint8_t)(0x20 + i);
    for (int i = 0; i < 63; i++)
        t[kWideKana[i] - kNarrowFirst] = (uint8_t)(0xA1 + i);
    return t;
}
constexpr auto kNarrow = BuildNarrowTable();

// Case pairs as runs: lower codes [lower, lower + count) and upper codes
// [upper, upper + count). The Cyrillic lower case skips the trail byte 0x7F,
// so it is two runs.
struct CaseRun {
    uint16_t upper;
    uint16_t lower;
    uint16_t count;
};
constexpr CaseRun kCaseRuns[] = {
    {0x8260, 0x8281, 26},  // Ａ-Ｚ / ａ-ｚ
    {0x839F, 0x83BF, 24},  // Α-Ω / α-ω
    {0x8440, 0x8470, 15},  // А-Н / а-н
    {0x844F, 0x8480, 18},  // О-Я / о-я
};

inline uint8_t U8(char c) { return (uint8_t)c; }

// Applies a double-byte case mapping and the ASCII one to s in place.
template <uint16_t (*Dbcs)(uint16_t), char From, char To>
void MapCase(char *s)
{
    if (!s)
        return;
    while (*s) {
        if (IsCp932LeadByte(U8(s[0])) && s[1]) {
            uint16_t c = Dbcs((uint16_t)(U8(s[0]) << 8 | U8(s[1])));
            s[0] = (char)(c >> 8);
            s[1] = (char)c;
            s += 2;
            continue;
        }
        if (*s >= From && *s <= To)
            *s = (char)(*s + ('A' - 'a') * (From == 'a' ? 1 : -1));
        s++;
    }
}

}  // namespace

uint16_t Cp932WideForm(uint8_t c) { return kWide[c]; }

uint8_t Cp932NarrowForm(uint16_t code)
{
    if (code < kNarrowFirst || code > kNarrowLast)
        return 0;
    return kNarrow[code - kNarrowFirst];
}

uint16_t Cp932UpperDbcs(uint16_t code)
{
    for (const CaseRun &r : kCaseRuns) {
        if (code >= r.lower && code < r.lower + r.count)
            return (uint16_t)(r.upper + (code - r.lower));
    }
    return code;
}

uint16_t Cp932LowerDbcs(uint16_t code)
{
    for (const CaseRun &r : kCaseRuns) {
        if (code >= r.upper && code < r.upper + r.count)
            return (uint16_t)(r.lower + (code - r.upper));
    }
    return code;
}

void UpperCaseMbcsCp932(char *s) { MapCase<Cp932UpperDbcs, 'a', 'z'>(s); }

void LowerCaseMbcsCp932(char *s) { MapCase<Cp932LowerDbcs, 'A', 'Z'>(s); }

namespace {

// What one character of a text becomes: the bytes to write (the first in the
// high half of pair), how many of them, and how many bytes of the text the
// character takes. A lead byte with a follower is a double-byte character;
// any other byte (a lead byte before the terminator included) is single-byte.
struct WidthStep {
    uint16_t pair;
    uint8_t length;
    uint8_t step;
};

inline WidthStep WidenStep(const uint8_t *s)
{
    if (IsCp932LeadByte(s[0]) && s[1])
        return {(uint16_t)(s[0] << 8 | s[1]), 2, 2};
    if (kWide[s[0]])
        return {kWide[s[0]], 2, 1};
    return {(uint16_t)(s[0] << 8), 1, 1};
}

inline WidthStep NarrowStep(const uint8_t *s)
{
    if (!IsCp932LeadByte(s[0]) || !s[1])
        return {(uint16_t)(s[0] << 8), 1, 1};
    uint8_t narrow = Cp932NarrowForm((uint16_t)(s[0] << 8 | s[1]));
    if (narrow)
        return {(uint16_t)(narrow << 8), 1, 2};
    return {(uint16_t)(s[0] << 8 | s[1]), 2, 2};
}

template <WidthStep (*Step)(const uint8_t *)>
int ConvertWidth(const char *src, char *out, size_t cap)
{
    if (!out || cap == 0)
        return -1;
    const uint8_t *s = (const uint8_t *)(src ? src : "");
    size_t n = 0;
    while (*s) {
        WidthStep w = Step(s);
        if (cap - n <= w.length) {
            out[0] = 0;
            return -1;
        }
        out[n] = (char)(w.pair >> 8);
        if (w.length == 2)
            out[n + 1] = (char)w.pair;
        n += w.length;
        s += w.step;
    }
    out[n] = 0;
    return (int)n;
}

}  // namespace

int HalfToFullWidthCp932(const char *src, char *out, size_t cap)
{
    return ConvertWidth<WidenStep>(src, out, cap);
}

int FullToHalfWidthCp932(const char *src, char *out, size_t cap)
{
    return ConvertWidth<NarrowStep>(src, out, cap);
}
