// Save images for tests and by hand: building records and whole images with
// the real zlib and Snappy (our own writer, so that an engine fault is not
// hidden by sharing its code), parsing an image into its records, comparing
// two images record by record, and damaging an image in the ways a hostile
// or broken file would be.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pack_builder.h"  // ReadFileBytes, WriteFileBytes

struct SaveImageRecord {
    uint32_t slot = 0;
    uint8_t kind = 0;  // 0 variable (or the bundle in slot 1024), 1 layer, 2 group
    uint8_t format = 1;
    uint16_t variable = 0;
    uint32_t plainSize = 0;
    std::vector<uint8_t> data;  // the stored bytes
    uint32_t offset = 0;        // where the record stood in a parsed image
};

struct SaveImage {
    uint32_t version = 480;
    uint32_t count = 0;
    std::vector<uint32_t> table = std::vector<uint32_t>(1024, 0);
    std::vector<SaveImageRecord> records;  // in file order
};

// Payloads (uncompressed). A SavedVariable: type 1 int64, 2 double, 3 text;
// dims empty for one element.
std::vector<uint8_t> SavedInts(const std::vector<uint32_t> &dims, const std::vector<int64_t> &values);
std::vector<uint8_t> SavedDoubles(const std::vector<uint32_t> &dims, const std::vector<double> &values);
std::vector<uint8_t> SavedTexts(const std::vector<uint32_t> &dims, const std::vector<std::string> &values);
// type, dims and data as given, with no check (for damaged records).
std::vector<uint8_t> SavedRaw(uint32_t type, const std::vector<uint32_t> &dims, uint32_t dataSize,
                              const std::vector<uint8_t> &data);
// A layer snapshot: block size 1680, pixel bytes, the block with width and
// height at 136 and 140, the pixels (4 x w x h bytes unless given otherwise).
std::vector<uint8_t> LayerSnapshot(int32_t width, int32_t height, const std::vector<uint8_t> &pixels,
                                   uint32_t blockSize = 1680);

// Records, compressed as the engine's fixed choices say.
SaveImageRecord VariableRecord(uint32_t slot, uint16_t variable, const std::vector<uint8_t> &payload);
SaveImageRecord LayerRecord(uint32_t slot, const std::vector<uint8_t> &snapshot);
SaveImageRecord GroupRecord(uint32_t slot, const std::vector<SaveImageRecord> &members);
// The bundle of slot 1024: one entry per memory save (an empty one is empty).
SaveImageRecord BundleRecord(const std::vector<std::vector<uint8_t>> &memorySaves);

// A whole image of the records in the order given, the table pointing at
// each record's slot word, the count their number.
std::vector<uint8_t> BuildSaveImage(const std::vector<SaveImageRecord> &records);

// 0, or -1 with a message: the header, the table, and the records from
// 4,112 to the end, every size checked.
int ParseSaveImage(const std::vector<uint8_t> &bytes, SaveImage *out, std::string *error);
// The plain payload of a record (the bundle: its plain entries concatenated
// as length, stored length, bytes; a group: its member bodies as stored).
int DecodeRecordPayload(const SaveImageRecord &record, std::vector<uint8_t> *plain, std::string *error);
// The record of a slot as the table says (null when none).
const SaveImageRecord *FindRecord(const SaveImage &image, uint32_t slot);

// The slots whose records differ between a and b (header and data, not
// their places), and the slots only one of them has.
std::vector<uint32_t> CompareSaveImages(const SaveImage &a, const SaveImage &b);

// Damages of a whole image, by name: "magic", "version", "slot" (the first
// record's slot word above 1024), "offset" (a table entry past the end),
// "misplaced" (a table entry into the middle of a record), "stored" (the
// first record's stored size past the end), "truncate" (the last byte cut),
// "data" (the first record's data bytes inverted), "count" (a record count
// that is a lie, which the engine does not read). 0, or -1 for an unknown
// name or an image too small for it.
int DamageSaveImage(std::vector<uint8_t> *bytes, const std::string &kind);
const std::vector<std::string> &DamageKinds();
