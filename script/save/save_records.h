// Save records: how a variable, a group of variables or a layer becomes a
// record body in a stream, and how a record body becomes one again; and the
// bundle that carries all 500 memory saves in slot 1,024 of a file.
//
// Kinds and compressors (fixed; a record does not say which one was used):
//   0 variable     one SavedVariable, Snappy
//   1 layer        one layer snapshot, zlib level 9
//   2 group        the whole-variable bodies of every variable of one type
//                  and category, one after another, each with its own header
//                  and Snappy data; the run itself is not compressed
//   0 in slot 1024 the memory-save bundle: per memory save u32 length,
//                  u32 stored length and its bytes compressed by zlib level 1
//
// SavedVariable: u32 type (1 int64, 2 double, 3 text), u32 dimension count
// (0 for one element, else the variable's 1-8), u32 size of each dimension,
// u32 data size, data: 8 bytes a number, or u32 length and the bytes of
// each text. A layer snapshot: u32 1680, u32 pixel bytes (4 x w x h), the
// 1,680-byte property block (width at 136, height at 140), the pixels.
//
// Every reader checks each size and length against the bytes it has before
// it applies anything.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/save/save_stream.h"

struct ObjectNode;

constexpr uint32_t kMaxVariablePayload = 40000000;
constexpr uint32_t kMaxSavedTextLength = 4096;
constexpr uint32_t kLayerSnapshotBlockSize = 1680;
constexpr uint32_t kLayerSnapshotHeader = 8 + kLayerSnapshotBlockSize;  // before the pixels

// Layer records come from the layer module, which sets these at start-up.
struct LayerRecordHooks {
    // The snapshot's length in bytes (0 when the node has no layer).
    uint64_t (*snapshotSize)(const ObjectNode *layer);
    // Writes the snapshot into out (exactly snapshotSize bytes). 0 or -1.
    int (*writeSnapshot)(const ObjectNode *layer, uint8_t *out);
    // Replaces the layer at path (existing is its node) by a new layer made
    // from the snapshot. 0, or -1 after a reported error.
    int (*restoreSnapshot)(ObjectNode *existing, const char *path, const uint8_t *snapshot, size_t size);
};
extern LayerRecordHooks gLayerRecordHooks;

// The record body's length before compression (12-byte header and payload)
// of a layer or a variable (one element or whole). 0 for a variable that
// does not exist.
uint64_t GetSaveRecordSize(int isLayer, uint32_t variable, int64_t element, int whole,
                           const ObjectNode *layer);

// The room a stream needs for a body of bodySize bytes once compressed.
uint64_t SaveRecordRoom(int isLayer, uint64_t bodySize);

// Appends a record body to the stream (which must have SaveRecordRoom of
// room left): the header, then the payload compressed straight after it.
// The body length, or -1 after the compressor failed or the payload is over
// 40,000,000 bytes (error kErrSaveVariableData).
int64_t WriteCompressedVarRecord(SaveStream *stream, int isLayer, uint32_t variable, int64_t element,
                                 int whole, const ObjectNode *layer, uint64_t bodySize);

// The group of type (1-3) and category (1-4): the sum of GetSaveRecordSize
// over its script variables (whole), and the group record appended to the
// stream (room: SaveRecordRoom of each member). -1 as above.
uint64_t GetGroupRecordSize(int type, int category, uint64_t *room);
int64_t WriteGroupRecord(SaveStream *stream, int type, int category);

// Decompresses storedSize bytes into exactly plainSize bytes (zlib when
// zlibFlag, else Snappy). 0, or -1 after the box "Uncompress Error." or "Snp
// Uncompress Error." (a result of another size counts as an error).
int UncompressSaveRecord(const uint8_t *source, uint32_t storedSize, uint8_t *dest, uint32_t plainSize,
                         int zlibFlag);

// Writes a SavedVariable of size bytes into a variable (one element at
// element, or the whole variable). slot is the command that loads (its name
// goes into kErrSaveWrongType). 0, or -1 after a reported error or the string-length
// box (elements stored before it stay).
int RestoreVariableData(uint32_t variable, int whole, const uint8_t *payload, size_t size, int64_t element,
                        const char *sourceName, int slot);

// Stores text into a text element: 0; -1 outside the variable (nothing
// stored); -1 after error kErrAssignType for a variable of another type.
int SetStringElement(uint32_t variable, int64_t element, const char *text, size_t length);

// Packs the 500 memory saves into slot 1,024's stream. 0, or -1 after the
// box "圧縮エラー." or "メモリ不足です." (the stream is then emptied: a bundle
// that is not whole is never written).
int PackSaveBundle(void);
// Replaces all memory saves from a bundle record body (header and data). The
// whole bundle is checked first: 0, -1 after error kErrSaveDamaged (nothing changed)
// or after the box "Load Error." (the saves before the failing one stay).
int LoadMemorySaveBundle(const uint8_t *body, size_t size);

// True when size plain bytes can come out of stored bytes of zlib data (it
// never inflates more than 1,032 to 1), so that a length no data could give
// is refused before a buffer is made for it.
inline bool ZlibCanInflateTo(uint64_t stored, uint64_t size) { return size <= stored * 1032 + 64; }

// The scratch buffer payloads are built in (shared, grows only).
void FreeSaveScratch(void);
