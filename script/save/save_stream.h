// The save data's byte streams and fixed layout. A save image (a ".sd" file
// or a memory save) is
//
//   "RERI", u32 480, u32 record count, u32 1024, u32 offsets[1024]   (4,112 bytes)
//   records from offset 4,112: u32 slot, then the record body
//
// where offsets[s - 1] is the file offset of slot s's record (0: empty). A
// record body is a 12-byte header (u8 kind, u8 format 1, u16 variable
// number, u32 stored size, u32 plain size) and the stored data. All numbers
// are little-endian.
//
// A SaveStream is a growable byte buffer: one per slot holds the record body
// a write command built until a later command writes it out
// (gSaveStreams), and each of the 500 memory saves holds a whole save image
// (gMemorySaves). Every write checks the room and fails rather than overrun.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr char kSaveMagic[4] = {'R', 'E', 'R', 'I'};
constexpr uint32_t kSaveVersion = 480;
constexpr uint32_t kSaveSlotCount = 1024;
constexpr uint32_t kSaveTableOffset = 16;
constexpr uint32_t kSaveHeaderSize = 16 + 4 * kSaveSlotCount;  // 4,112: the first record
constexpr uint32_t kRecordHeaderSize = 12;
constexpr uint32_t kBundleSlot = 1024;  // slot 1,024 of a file carries all memory saves
constexpr int kMemorySaveCount = 500;
constexpr int64_t kPackMemorySaves = 99999;  // the memory-save number that packs the bundle
constexpr uint32_t kMemorySaveMinRoom = 51200;

enum SaveRecordKind : uint8_t { SAVE_KIND_VARIABLE = 0, SAVE_KIND_LAYER = 1, SAVE_KIND_GROUP = 2 };

struct SaveStream {
    uint8_t *buffer;
    uint32_t capacity;
    uint32_t length;   // the write position
    uint32_t readPos;  // memory saves
};

// Slot s's pending record body is gSaveStreams[s - 1].
extern SaveStream gSaveStreams[kSaveSlotCount];
extern SaveStream gMemorySaves[kMemorySaveCount];

// Makes room for at least size bytes (the content is kept). 0, or -1 when
// the memory cannot be had (the stream is unchanged).
int ReserveSaveStream(SaveStream *s, uint64_t size);

// Appends at the write position; -1 (nothing written) when the room is short.
int WriteStreamByte(SaveStream *s, uint8_t v);
int WriteStreamWord(SaveStream *s, uint16_t v);
int WriteStreamDword(SaveStream *s, uint32_t v);
int WriteStreamBlock(SaveStream *s, const void *data, size_t size);
// Overwrites 4 bytes already written; -1 outside them.
int PatchStreamDword(SaveStream *s, uint32_t offset, uint32_t v);
inline uint32_t GetStreamPos(const SaveStream *s) { return s->length; }

// index -1: every record stream is freed and emptied; 0-1023: that stream,
// when it holds a record.
void FreeSaveStreams(int index);
// Frees and empties the 500 memory saves (start-up and shutdown).
void FreeMemorySaves(void);
void FreeSaveStream(SaveStream *s);
