// Reading a pack entry: stored or inflated, checked against its data hash,
// repaired from its trailer when one block is damaged.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "core/errors.h"
#include "resources/compression.h"
#include "resources/file_sources.h"
#include "resources/pack_file.h"
#include "resources/pack_format.h"
#include "resources/pack_index.h"
#include "resources/pack_reader.h"
#include "resources/pack_repair.h"

// A deflate stream never grows data by more than 1032 to 1.
static const uint64_t kMaxInflateRatio = 1032;

// Frees the compressed buffer and any output, empties the record and closes the pack, then reports
// by code: a damaged entry names pack and entry, kErrPackOpen names the pack, any other nonzero
// code names the entry, and 0 reports nothing. It returns result so each failure exits in one
// statement.
static int FailEntry(PackFile *pack, FileSourceRecord *record, uint8_t *stored, int code, int result,
                     const char *packName, const char *name)
{
    std::free(stored);
    std::free(record->data);
    record->data = nullptr;
    record->size = 0;
    ClosePackFile(pack);
    if (code == kErrPackEntryDamaged)
        ReportError(kErrPackEntryDamaged, kFatal, packName, name);
    else if (code == kErrPackOpen)
        ReportError(kErrPackOpen, kFatal, packName);
    else if (code)
        ReportError(code, kFatal, name);
    return result;
}

// Reads the entry at record->packPosition in pack record->packNumber into a new record->data
// buffer. Returns 0 on success, -2 for a damaged entry or a failed inflate, and -3 when the pack
// will not open, the compression byte is unknown or memory runs out.
int ReadPackEntry(FileSourceRecord *record, const char *name)
{
    int p = record->packNumber;
    const char *packName = p >= 0 && p < gPackIndex.packCount ? gPackIndex.packNames[p] : "";
    PackFile pack;
    record->data = nullptr;
    record->size = 0;
    if (p < 0 || p >= gPackIndex.packCount || OpenIndexedPack(&pack, p) < 0) {
        ReportError(kErrPackOpen, kFatal, packName);
        return -3;
    }

    uint8_t compression = 0;
    uint32_t size = 0;
    uint32_t storedSize = 0;
    uint64_t dataOffset = 0;
    uint32_t dataHash = 0;
    // The fields are read in order: compression byte, size, stored size, 64-bit data offset and
    // data hash. A short read or a failed seek is a damaged entry.
    if (SeekPackFile(&pack, record->packPosition) < 0 || ReadPackByte(&pack, &compression) < 0 ||
        ReadPackU32(&pack, &size) < 0 || ReadPackU32(&pack, &storedSize) < 0 ||
        ReadPackU64(&pack, &dataOffset) < 0 || ReadPackU32(&pack, &dataHash) < 0)
        return FailEntry(&pack, record, nullptr, kErrPackEntryDamaged, -2, packName, name);
    if (compression != kPackStored && compression != kPackDeflated)
        return FailEntry(&pack, record, nullptr, kErrPackOpen, -3, packName, name);
    // The data region must lie inside the file, and its sizes must agree
    // with each other, before anything is allocated.
    if (dataOffset > pack.length || storedSize > pack.length - dataOffset)
        return FailEntry(&pack, record, nullptr, kErrPackEntryDamaged, -2, packName, name);
    // Stored data is copied as it is, so both sizes must be equal.
    if (compression == kPackStored && size != storedSize)
        return FailEntry(&pack, record, nullptr, kErrPackEntryDamaged, -2, packName, name);
    // This bounds the allocation before inflating. For example, a stored size of 100 allows at
    // most 100 × 1032 + 64 = 103,264 bytes. The product is computed in 64 bits, so it cannot wrap.
    if (compression == kPackDeflated && (uint64_t)size > (uint64_t)storedSize * kMaxInflateRatio + 64)
        return FailEntry(&pack, record, nullptr, kErrPackEntryDamaged, -2, packName, name);
    if (SeekPackFile(&pack, dataOffset) < 0)
        return FailEntry(&pack, record, nullptr, kErrPackEntryDamaged, -2, packName, name);

    // A zero-size entry still gets one byte, so a null pointer here can only mean out of memory.
    record->data = (uint8_t *)KtMalloc(size ? size : 1);
    if (!record->data)
        return FailEntry(&pack, record, nullptr, kErrFileNoMemory, -3, packName, name);
    record->size = size;

    // Stored data is read straight into the output buffer, then checked against dataHash and
    // repaired in place if needed.
    if (compression == kPackStored) {
        if (ReadPackBytes(&pack, record->data, size) < 0 ||
            VerifyAndRepairData(&pack, record->data, size, dataHash, name) < 0)
            return FailEntry(&pack, record, nullptr, kErrPackEntryDamaged, -2, packName, name);
        ClosePackFile(&pack);
        return 0;
    }

    // The compressed bytes go into a separate buffer, which is freed on success or by FailEntry.
    uint8_t *stored = (uint8_t *)KtMalloc(storedSize ? storedSize : 1);
    if (!stored)
        return FailEntry(&pack, record, nullptr, kErrFileNoMemory, -3, packName, name);
    if (ReadPackBytes(&pack, stored, storedSize) < 0)
        return FailEntry(&pack, record, stored, kErrPackEntryDamaged, -2, packName, name);

    if (kSnappyForPackEntries) {
        uint32_t out = size;
        int r = UseSnappyDll().KTSnp_Uncompress(stored, storedSize, record->data, &out);
        // The output must fill exactly size bytes.
        if (r != 0 || out != size)
            return FailEntry(&pack, record, stored, kErrPackEntryDamaged, -2, packName, name);
    } else {
        int repaired = 0;
        // On a data error, the stored bytes get one repair pass against dataHash and inflation is
        // retried. A second data error, or a failed repair, is final.
        for (;;) {
            uint32_t out = size;
            int r = UseZlibDll().Decompress(record->data, &out, stored, storedSize);
            if (r == ZLIB_OK) {
                // A stream that ends early leaves the tail unwritten.
                if (out != size)
                    return FailEntry(&pack, record, stored, kErrPackEntryDamaged, -2, packName, name);
                break;
            }
            if (r == ZLIB_DATA_ERROR) {
                if (repaired || VerifyAndRepairData(&pack, stored, storedSize, dataHash, name) < 0)
                    return FailEntry(&pack, record, stored, kErrPackEntryDamaged, -2, packName, name);
                repaired = 1;
                continue;
            }
            // A buffer error means the stream needs more room than size gives. Any other zlib
            // result counts as a general inflate failure.
            if (r == ZLIB_BUF_ERROR)
                return FailEntry(&pack, record, stored, kErrInflateNoRoom, -2, packName, name);
            return FailEntry(&pack, record, stored, kErrInflateFailed, -2, packName, name);
        }
    }
    std::free(stored);
    ClosePackFile(&pack);
    return 0;
}
