/*
 * Unit tests for ByteReader, a bounds-checked little-endian cursor over a borrowed byte span, and
 * ByteWriter, a growable buffer that can patch fields already written. Reader calls return 0 or
 * -1. A failed call zero-fills its output, keeps the position and sets a sticky failure flag, so
 * every later read or seek also fails. Value-returning forms such as U16() yield 0 on failure.
 */
#include "base/bytes.h"

#include <cmath>
#include <gtest/gtest.h>

namespace bytes_test {

TEST(ByteReader, ReadsLittleEndian)
{
    // Nineteen bytes (1 + 2 + 4 + 8 + 4), each value stored low byte first, so the reader ends
    // exactly at the end.
    const uint8_t data[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB,
                            0x89, 0x67, 0x45, 0x23, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
    ByteReader r(data, sizeof data);
    uint8_t a;
    uint16_t b;
    uint32_t c;
    uint64_t d;
    int32_t e;
    EXPECT_EQ(r.ReadU8(&a), 0);
    EXPECT_EQ(a, 0x01);
    EXPECT_EQ(r.ReadU16(&b), 0);
    EXPECT_EQ(b, 0x1234);
    EXPECT_EQ(r.ReadU32(&c), 0);
    EXPECT_EQ(c, 0x12345678u);
    EXPECT_EQ(r.ReadU64(&d), 0);
    EXPECT_EQ(d, 0x0123456789ABCDEFull);
    EXPECT_EQ(r.ReadI32(&e), 0);
    EXPECT_EQ(e, -1);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_FALSE(r.Failed());
}

TEST(ByteReader, SignedAndFloat)
{
    ByteWriter w;
    w.WriteI64(-2);
    w.WriteF64(-1.5);
    w.WriteI16(-3);
    w.WriteI8(-4);
    w.WriteF32(0.25f);
    // The reader walks the writer's own bytes, so reading in the write order must restore every
    // value, the floats included.
    ByteReader r(w.Data(), w.Size());
    EXPECT_EQ(r.I64(), -2);
    EXPECT_EQ(r.F64(), -1.5);
    EXPECT_EQ(r.I16(), -3);
    EXPECT_EQ(r.I8(), -4);
    float f;
    EXPECT_EQ(r.ReadF32(&f), 0);
    EXPECT_EQ(f, 0.25f);
    EXPECT_FALSE(r.Failed());
}

TEST(ByteReader, ReadPastEndFailsAndSticks)
{
    const uint8_t data[] = {1, 2, 3};
    ByteReader r(data, sizeof data);
    uint32_t v = 99;
    // Only 3 of the 4 bytes exist, so v is zeroed and the position stays at 0.
    EXPECT_EQ(r.ReadU32(&v), -1);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(r.Position(), 0u);
    uint8_t b = 7;
    EXPECT_EQ(r.ReadU8(&b), -1);  // sticky: even a read that would fit fails
    EXPECT_EQ(b, 0);
    EXPECT_EQ(r.U16(), 0);
    EXPECT_EQ(r.Seek(0), -1);
    EXPECT_TRUE(r.Failed());
}

TEST(ByteReader, ExactEndAndEmpty)
{
    const uint8_t data[] = {0xAA, 0xBB};
    ByteReader r(data, 2);
    EXPECT_EQ(r.U16(), 0xBBAA);
    EXPECT_FALSE(r.Failed());
    // At the exact end even a one-byte read fails and sets the flag.
    EXPECT_EQ(r.U8(), 0);
    EXPECT_TRUE(r.Failed());

    ByteReader empty(nullptr, 100);  // a null pointer has no bytes
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.U8(), 0);
    EXPECT_TRUE(empty.Failed());

    ByteReader def;
    // A zero-length read is no error, even on a reader with no data.
    EXPECT_EQ(def.ReadBytes(nullptr, 0), 0);
    EXPECT_FALSE(def.Failed());
}

TEST(ByteReader, SeekSkipSpanBytes)
{
    const uint8_t data[] = {10, 11, 12, 13, 14};
    ByteReader r(data, sizeof data);
    EXPECT_EQ(r.Skip(2), 0);
    // After skipping 2 bytes, the span points into data at offset 2 without copying. Seek accepts
    // the size itself (5) as the end, but not 6.
    const uint8_t *s = r.ReadSpan(2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s[0], 12);
    EXPECT_EQ(r.Seek(5), 0);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.Seek(1), 0);
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(r.ReadBytes(out, 4), 0);
    EXPECT_EQ(out[3], 14);
    EXPECT_EQ(r.Seek(6), -1);
    EXPECT_TRUE(r.Failed());

    ByteReader r2(data, sizeof data);
    uint8_t big[6] = {9, 9, 9, 9, 9, 9};
    // Six bytes are requested from five, so the whole destination is zeroed rather than partly
    // filled.
    EXPECT_EQ(r2.ReadBytes(big, 6), -1);
    EXPECT_EQ(big[0], 0);  // zero-filled
    EXPECT_EQ(big[5], 0);
    ByteReader r3(data, sizeof data);
    EXPECT_EQ(r3.ReadSpan(6), nullptr);
    ByteReader r4(data, sizeof data);
    EXPECT_EQ(r4.Skip(SIZE_MAX), -1);  // no wrap-around
}

TEST(ByteReader, CStrings)
{
    const char data[] = "abc\0de\0fghij";  // the last text has no terminator but the literal's
    ByteReader r(data, 12);                // leaves out the literal's final terminator
    std::string s;
    // The terminator is consumed, so "abc\0" leaves the position at 4 and "de\0" at 7.
    EXPECT_EQ(r.ReadCString(&s, 10), 0);
    EXPECT_EQ(s, "abc");
    char buf[3];
    EXPECT_EQ(r.ReadCString(buf, sizeof buf), 0);  // "de" fits in 3 bytes exactly
    EXPECT_STREQ(buf, "de");
    EXPECT_EQ(r.Position(), 7u);
    EXPECT_EQ(r.ReadCString(&s, 100), -1);  // no terminator inside the data
    EXPECT_EQ(s, "");
    EXPECT_TRUE(r.Failed());
}

TEST(ByteReader, CStringMaximum)
{
    const char data[] = "abcdef";
    ByteReader r(data, 7);
    std::string s;
    // For a std::string the maximum counts the characters before the terminator. For a char buffer
    // the size must also hold the terminator, so 6 bytes cannot take "abcdef" and the buffer is
    // left empty.
    EXPECT_EQ(r.ReadCString(&s, 5), -1);  // 6 bytes before the terminator
    EXPECT_EQ(r.Position(), 0u);
    ByteReader r2(data, 7);
    EXPECT_EQ(r2.ReadCString(&s, 6), 0);
    EXPECT_EQ(s, "abcdef");
    ByteReader r3(data, 7);
    char small[6];
    EXPECT_EQ(r3.ReadCString(small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    ByteReader r4(data, 7);
    char none[1];
    EXPECT_EQ(r4.ReadCString(none, 0), -1);
}

TEST(ByteWriter, WritesAndPatches)
{
    ByteWriter w;
    w.WriteU8(1);
    w.WriteU16(0x0302);
    w.WriteU32(0);
    w.WriteU64(0x0B0A090807060504ull);
    w.WriteCString("hi");
    w.WriteCString(nullptr);
    w.WriteZeros(2);
    w.WriteBytes("xy", 2);
    ASSERT_EQ(w.Size(), 1u + 2 + 4 + 8 + 3 + 1 + 2 + 2);
    // Offset 3 is the zeroed U32 slot after the U8 and U16. The total size is 23, so at Size() - 3
    // only 3 bytes remain for a 4-byte patch.
    EXPECT_EQ(w.PatchU32(3, 0xDDCCBBAAu), 0);
    EXPECT_EQ(w.PatchU32(w.Size() - 3, 0), -1);  // would run past the end
    EXPECT_EQ(w.PatchU32(SIZE_MAX, 0), -1);
    EXPECT_EQ(w.PatchU16(w.Size() - 2, 0x7A7A), 0);
    // WriteCString(nullptr) writes one zero byte, and the last PatchU16 replaced "xy" with "zz".
    const std::vector<uint8_t> expect = {1, 2,  3,  0xAA, 0xBB, 0xCC, 0xDD, 4, 5, 6,   7,  8,
                                         9, 10, 11, 'h',  'i',  0,    0,    0, 0, 'z', 'z'};
    EXPECT_EQ(w.Buffer(), expect);
    std::vector<uint8_t> taken = w.Take();
    EXPECT_EQ(taken, expect);
}

TEST(ByteOrder, LoadStore)
{
    uint8_t b[8];
    StoreU32LE(b, 0x11223344u);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(LoadU32LE(b), 0x11223344u);
    StoreU16LE(b, 0xA1B2);
    EXPECT_EQ(LoadU16LE(b), 0xA1B2);
    StoreU64LE(b, 0x0102030405060708ull);
    EXPECT_EQ(b[7], 1);
    EXPECT_EQ(LoadU64LE(b), 0x0102030405060708ull);
}

}  // namespace bytes_test
