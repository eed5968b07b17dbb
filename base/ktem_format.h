// The KTEM character file (extension ".psb"), shared by the player library's
// reader and the builder tool. Little-endian throughout; docs/ktem.md
// describes every field.
#pragma once
#include <cstdint>

constexpr char kKtemMagic[4] = {'K', 'T', 'E', 'M'};
constexpr uint16_t kKtemVersion = 1;
constexpr uint32_t kKtemHeaderSize = 32;

// Limits the reader holds: a file past them gives no player.
constexpr uint32_t kKtemMaxTextureSide = 4096;
constexpr uint64_t kKtemMaxDecodedBytes = 64ull << 20;  // all textures, decoded
constexpr uint32_t kKtemMaxParts = 4096;
constexpr uint32_t kKtemMaxBindingKeys = 255;
constexpr uint32_t kKtemMaxTrackKeys = 4096;

enum KtemTextureEncoding : uint8_t { KTEM_TEX_RAW = 0, KTEM_TEX_ZLIB = 1 };
// What a binding moves: a delta added to the part's own value (scale and
// opacity deltas too).
enum KtemChannel : uint8_t {
    KTEM_CH_X = 0,
    KTEM_CH_Y,
    KTEM_CH_ROTATION,
    KTEM_CH_SCALE_X,
    KTEM_CH_SCALE_Y,
    KTEM_CH_OPACITY,
    KTEM_CH_COUNT
};
enum KtemTimelineFlags : uint8_t { KTEM_TL_LOOP = 1, KTEM_TL_AUTOPLAY = 2 };
constexpr uint16_t kKtemNoTexture = 0xFFFF;
constexpr int16_t kKtemNoParent = -1;

// Sizes of the fixed records (the bytes that follow each are counted in it).
constexpr uint32_t kKtemTextureRecord = 12;   // u16 w, u16 h, u8 encoding, 3 zero, u32 size
constexpr uint32_t kKtemVariableRecord = 16;  // u32 name, f32 min, max, default
constexpr uint32_t kKtemPartRecord = 52;      // see docs/ktem.md
constexpr uint32_t kKtemBindingRecord = 4;    // u16 variable, u8 channel, u8 key count
constexpr uint32_t kKtemTimelineRecord = 12;  // u32 name, f32 length, u8 flags, 1 zero, u16 tracks
constexpr uint32_t kKtemTrackRecord = 4;      // u16 variable, u16 key count
