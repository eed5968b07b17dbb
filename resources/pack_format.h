// The byte layout of pack archives (".kpf") and the project's own obfuscation
// constants, shared by the engine's reader and the pack builder in tools/.
// Everything here is a constant or a pure function: no engine state.
//
// Layout (little-endian, offsets relative to the pack base):
//   header    32 bytes: "KPF\0", u32 version, u32 entry count, u32 directory
//             size, 16 bytes not read
//   directory at 32, entry count records of 27 + L bytes each:
//             u32 name hash, u8 encoded length, L encoded name bytes, u8 type,
//             u8 compression, u32 size, u32 stored size, u64 data offset,
//             u32 data hash
//   data      anywhere in the file, each region optionally followed by a
//             repair trailer: u32 parity length P (0 or 1024), u32 block
//             count N, N x u16 (low half of each block's CRC-32), P parity bytes
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t kPackMagic[4] = {'K', 'P', 'F', 0};
constexpr uint32_t kPackVersionCurrent = 555;
constexpr int32_t kPackVersionMinimum = 234;
constexpr uint32_t kPackHeaderSize = 32;
constexpr uint32_t kPackEntryFixedSize = 27;  // an entry is 27 + L bytes
constexpr uint32_t kPackRepairBlockSize = 1024;

// Offsets inside one directory entry, L being the plain name length.
constexpr uint32_t kPackEntryHashOffset = 0;
constexpr uint32_t kPackEntryLengthOffset = 4;
constexpr uint32_t kPackEntryNameOffset = 5;
// The fields after the name, relative to the byte after the name.
constexpr uint32_t kPackEntryTypeAfterName = 0;
constexpr uint32_t kPackEntryCompressionAfterName = 1;
constexpr uint32_t kPackEntrySizeAfterName = 2;
constexpr uint32_t kPackEntryStoredSizeAfterName = 6;
constexpr uint32_t kPackEntryDataOffsetAfterName = 10;
constexpr uint32_t kPackEntryDataHashAfterName = 18;

constexpr uint8_t kPackStored = 0;
constexpr uint8_t kPackDeflated = 1;

// Limits of the index.
constexpr int kPackMaxFiles = 100;
constexpr int kPackMaxEntries = 200000;

// Name encoding: each plain byte is ~stored ^ kPackNameXorByte, so the
// builder stores ~(plain ^ kPackNameXorByte).
constexpr uint8_t kPackNameXorByte = 0x5B;

inline uint8_t DecodePackNameByte(uint8_t stored) { return (uint8_t)(~stored ^ kPackNameXorByte); }
inline uint8_t EncodePackNameByte(uint8_t plain) { return (uint8_t) ~(plain ^ kPackNameXorByte); }

// The name-length substitution table is the identity with these entry pairs
// exchanged, in this order. The plain length of an entry is
// table[encoded length byte]; the builder writes the byte whose entry is L.
constexpr uint8_t kPackLengthSwaps[][2] = {
    {3, 200},  {17, 91}, {42, 129}, {64, 7},   {88, 250}, {101, 33}, {150, 12}, {5, 222},  {77, 190},
    {128, 60}, {9, 141}, {255, 18}, {36, 171}, {99, 240}, {120, 4},  {201, 55}, {23, 166}, {70, 133},
};

inline void BuildPackLengthTable(uint8_t table[256])
{
    for (int i = 0; i < 256; i++)
        table[i] = (uint8_t)i;
    for (const auto &s : kPackLengthSwaps) {
        uint8_t t = table[s[0]];
        table[s[0]] = table[s[1]];
        table[s[1]] = t;
    }
}

// The encoded length byte of a plain length L (the inverse of the table).
inline uint8_t EncodePackNameLength(uint8_t plainLength)
{
    uint8_t table[256];
    BuildPackLengthTable(table);
    for (int i = 0; i < 256; i++) {
        if (table[i] == plainLength)
            return (uint8_t)i;
    }
    return plainLength;
}

// The text whose CRC-32, stored most significant byte first, is the 4-byte
// key of the compiled scripts' sections.
constexpr char kScriptSectionKeyText[] = "kotave-section-key-2026";

// Appended data (a single-file game): the block at offset O of the program
// file starts with this 16-byte header; the pack data follow at O + packOffset.
constexpr uint8_t kPackAppendedMagic[4] = {'K', 'T', 'E', 'R'};
constexpr uint32_t kPackAppendedHeaderSize = 16;

// Frame containers: one file holding a numbered series of JPEG frames, each
// optionally followed by a greyscale JPEG that gives its alpha channel.
// Little-endian u32 words:
//   0   8 bytes not read
//   8   frame count N
//   12  alpha flag (1: every frame has an alpha JPEG)
//   16  three values the tool that wrote the file gives meaning to
//   28  not read
//   32  N frame offsets (from the start of the file), then N colour sizes,
//       then N alpha sizes (0 without alpha)
// Frame i's colour JPEG lies at its offset, its alpha JPEG right after it.
// Both are stored scrambled: every byte exclusive-ored with
// FrameScrambleKey(position), the position counted from 0 at the start of
// each part.
constexpr uint32_t kFrameContainerHeaderSize = 32;
constexpr uint32_t kFrameContainerCountOffset = 8;
constexpr uint32_t kFrameContainerAlphaFlagOffset = 12;
constexpr uint32_t kFrameContainerInfoOffset = 16;
constexpr uint32_t kFrameContainerTableOffset = 32;

// The key byte of a position within one part: a fixed mix of the position,
// so the same bytes scramble and unscramble.
inline uint8_t FrameScrambleKey(uint32_t position)
{
    uint32_t x = (position + 0x6B6F7461u) * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    return (uint8_t)x;
}

// Scrambles (or unscrambles: the operation is its own inverse) one part.
inline void ScrambleFrameBytes(uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        bytes[i] ^= FrameScrambleKey((uint32_t)i);
}
