// Save images and save files.
#include "script/save/save_file.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "base/cp932.h"
#include "core/engine_options.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "platform/fs.h"
#include "script/machine/arg_decoder.h"
#include "script/data_set.h"
#include "script/save/save_records.h"

namespace {

// "メモリ不足です."
const char kNoMemoryBox[] = "\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x82\xc5\x82\xb7.";
// "( DNO = %d ) 不正なDNO番号を検出しました。"
const char kBadSlotNumberBox[] =
    "( DNO = %d ) \x95\x73\x90\xb3\x82\xc8"
    "DNO\x94\xd4\x8d\x86\x82\xf0\x8c\x9f\x8f\x6f\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// The file header with its table: magic, version, count, 1024, offsets.
void WriteHeader(uint8_t *out, uint32_t count, const uint32_t offsets[kSaveSlotCount])
{
    std::memcpy(out, kSaveMagic, 4);
    StoreU32LE(out + 4, kSaveVersion);
    StoreU32LE(out + 8, count);
    StoreU32LE(out + 12, kSaveSlotCount);
    for (uint32_t s = 0; s < kSaveSlotCount; s++)
        StoreU32LE(out + kSaveTableOffset + 4 * s, offsets[s]);
}

// The bytes of the new file, as pieces that point into the old file, the
// new header and the pending streams.
struct Piece {
    const uint8_t *data;
    size_t size;
};

struct FileImage {
    uint8_t header[kSaveHeaderSize];
    uint8_t slotWords[kSaveSlotCount][4];
    std::vector<Piece> pieces;
    uint64_t size = kSaveHeaderSize;

    void Add(const uint8_t *data, size_t n)
    {
        pieces.push_back({data, n});
        size += n;
    }
    // A record: its slot word and the pending body of that slot.
    uint32_t AddRecord(uint32_t slot)
    {
        uint32_t at = (uint32_t)size;
        StoreU32LE(slotWords[slot - 1], slot);
        Add(slotWords[slot - 1], 4);
        const SaveStream &s = gSaveStreams[slot - 1];
        Add(s.buffer, s.length);
        return at;
    }
};

// Reports kErrSaveCreate for a file that cannot be made.
void ReportCreateError(int slot, const std::string &fileName, int platError)
{
    int n = CrtErrorNumber(platError);
    const char *text = n >= 0 && n <= 36 && gErrnoTexts[n] ? gErrnoTexts[n] : "";
    ReportScriptError(kErrSaveCreate, kFatal, CommandNameOf(slot), fileName.c_str(), (int64_t)n, text);
}

// Writes the pieces to a new file beside path, flushes it and renames it
// over path. 0, or a platform error (the new file is then removed).
int ReplaceFile(const std::string &path, const FileImage &image)
{
    size_t cut = path.find_last_of('/');
    std::string dir = cut == std::string::npos ? "." : path.substr(0, cut);
    int r = PlatMakeDirectories(dir.c_str());
    if (r < 0)
        return r;
    std::string temp;
    r = PlatCreateTempFile(dir.c_str(), ".save-", &temp);
    if (r < 0)
        return r;
    PlatFile *f = nullptr;
    r = PlatFileOpen(temp.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_TRUNCATE, &f);
    if (r >= 0) {
        int64_t w = PlatFileWrite(f, image.header, sizeof image.header);
        for (size_t i = 0; w >= 0 && i < image.pieces.size(); i++) {
            if (image.pieces[i].size)
                w = PlatFileWrite(f, image.pieces[i].data, image.pieces[i].size);
        }
        r = w < 0 ? (int)w : PlatFileFlush(f);
        int c = PlatFileClose(f);
        if (r >= 0)
            r = c;
    }
    if (r >= 0)
        r = PlatRenamePath(temp.c_str(), path.c_str(), 1);
    if (r < 0)
        PlatDeleteFile(temp.c_str());
    return r < 0 ? r : 0;
}

// Walks the records of an old image from 4,112 to its end. Each record
// must lie inside the image and have a slot of 1-1,024 (else the box); each
// table entry must point at one of them. visit(offset, slot, length) is
// called for each. 0, kErrSaveDamaged, or -1 after the box.
template <typename Visit>
int WalkRecords(const uint8_t *data, size_t size, const uint32_t offsets[kSaveSlotCount], Visit visit)
{
    std::vector<uint8_t> referenced(kSaveSlotCount, 0);
    size_t pos = kSaveHeaderSize;
    while (pos < size) {
        if (size - pos < 4 + kRecordHeaderSize)
            return kErrSaveDamaged;
        uint32_t slot = LoadU32LE(data + pos);
        if (slot < 1 || slot > kSaveSlotCount) {
            ShowMessageF("", kBadSlotNumberBox, (int64_t)slot);
            return -1;
        }
        uint64_t length = 4 + kRecordHeaderSize + (uint64_t)LoadU32LE(data + pos + 8);
        if (length > size - pos)
            return kErrSaveDamaged;
        if (offsets[slot - 1] == pos)
            referenced[slot - 1] = 1;
        visit((uint32_t)pos, slot, (size_t)length);
        pos += (size_t)length;
    }
    for (uint32_t s = 0; s < kSaveSlotCount; s++) {
        if (offsets[s] && !referenced[s])
            return kErrSaveDamaged;
    }
    return 0;
}

bool AnyPendingRecordIn(const uint32_t offsets[kSaveSlotCount])
{
    for (uint32_t s = 0; s < kSaveSlotCount; s++) {
        if (gSaveStreams[s].length && offsets[s])
            return true;
    }
    return false;
}

}  // namespace

int CrtErrorNumber(int platError)
{
    switch (platError) {
    case PLAT_FS_ERR_NOT_FOUND: return 2;   // ENOENT
    case PLAT_FS_ERR_NO_MEMORY: return 12;  // ENOMEM
    case PLAT_FS_ERR_ACCESS:
    case PLAT_FS_ERR_REFUSED: return 13;    // EACCES
    case PLAT_FS_ERR_EXISTS: return 17;     // EEXIST
    case PLAT_FS_ERR_NOT_DIR: return 20;    // ENOTDIR
    case PLAT_FS_ERR_IS_DIR: return 21;     // EISDIR
    case PLAT_FS_ERR_INVALID: return 22;    // EINVAL
    case PLAT_FS_ERR_NOT_EMPTY: return 41;  // ENOTEMPTY
    default: return 5;                      // EIO
    }
}

int BuildSaveFileName(const char *name, std::string *out, int slot, int checks)
{
    char text[kArgTextSize];
    BoundedCopyCp932(text, sizeof text, name);
    NormalizeNameCp932(text);
    if (checks) {
        if (std::strlen(text) > kSaveNameMax) {
            ReportScriptError(kErrSaveNameLength, kFatal, CommandNameOf(slot), text);
            return -1;
        }
        if (Cp932FindChar(text, '\\')) {
            ReportScriptError(kErrSaveNameSeparator, kFatal, CommandNameOf(slot), text);
            return -1;
        }
    }
    *out = text;
    if (!EndsWithNoCase(text, ".sd"))
        *out += ".sd";
    return 0;
}

int SaveFileNativePath(const std::string &fileName, std::string *out)
{
    std::string engine = std::string(gSaveFolder) + fileName;
    return PlatNativePath(engine.c_str(), out);
}

int CheckSaveImage(const uint8_t *data, size_t size, uint32_t offsets[kSaveSlotCount])
{
    if (size < kSaveHeaderSize || std::memcmp(data, kSaveMagic, 4) != 0)
        return kErrSaveDamaged;
    if (LoadU32LE(data + 4) != kSaveVersion)
        return kErrSaveVersion;
    for (uint32_t s = 0; s < kSaveSlotCount; s++)
        offsets[s] = LoadU32LE(data + kSaveTableOffset + 4 * s);
    return 0;
}

int FindSaveRecord(const uint8_t *data, size_t size, const uint32_t offsets[kSaveSlotCount], uint32_t slot,
                   const uint8_t **body, size_t *bodySize)
{
    uint32_t at = offsets[slot - 1];
    if (!at)
        return 1;
    if (at < kSaveHeaderSize || at > size || size - at < 4 + kRecordHeaderSize ||
        LoadU32LE(data + at) != slot)
        return kErrSaveDamaged;
    uint64_t length = kRecordHeaderSize + (uint64_t)LoadU32LE(data + at + 8);
    if (length > size - at - 4)
        return kErrSaveDamaged;
    *body = data + at + 4;
    *bodySize = (size_t)length;
    return 0;
}

int WriteMemorySaveImage(int m)
{
    uint64_t room = kSaveHeaderSize;
    for (uint32_t s = 0; s < kSaveSlotCount - 1; s++)
        room += gSaveStreams[s].length ? 4 + (uint64_t)gSaveStreams[s].length : 0;
    if (room < kMemorySaveMinRoom)
        room = kMemorySaveMinRoom;
    SaveStream *save = &gMemorySaves[m];
    if (ReserveSaveStream(save, room) != 0) {
        ShowMessageF("", kNoMemoryBox);
        return -1;
    }
    uint32_t offsets[kSaveSlotCount] = {};
    uint32_t count = 0;
    save->length = kSaveHeaderSize;
    save->readPos = 0;
    for (uint32_t s = 1; s < kSaveSlotCount; s++) {
        const SaveStream &r = gSaveStreams[s - 1];
        if (!r.length)
            continue;
        offsets[s - 1] = GetStreamPos(save);
        WriteStreamDword(save, s);
        WriteStreamBlock(save, r.buffer, r.length);
        count++;
    }
    WriteHeader(save->buffer, count, offsets);
    return 0;
}

int WriteSaveFile(const std::string &fileName, int slot)
{
    std::string path;
    int r = SaveFileNativePath(fileName, &path);
    if (r < 0) {
        ReportCreateError(slot, fileName, r);
        return -1;
    }
    uint8_t *old = nullptr;
    size_t oldSize = 0;
    r = PlatReadWholeFile(path.c_str(), &old, &oldSize);
    if (r < 0 && r != PLAT_FS_ERR_NOT_FOUND) {
        ReportCreateError(slot, fileName, r);
        return -1;
    }
    static FileImage image;
    image.pieces.clear();
    image.size = kSaveHeaderSize;
    uint32_t offsets[kSaveSlotCount] = {};
    uint32_t count = 0;
    if (!old) {
        // A new file: every pending record in slot order.
        for (uint32_t s = 1; s <= kSaveSlotCount; s++) {
            if (gSaveStreams[s - 1].length) {
                offsets[s - 1] = image.AddRecord(s);
                count++;
            }
        }
    } else {
        uint32_t oldOffsets[kSaveSlotCount];
        int code = CheckSaveImage(old, oldSize, oldOffsets);
        if (code == 0)
            code = WalkRecords(old, oldSize, oldOffsets, [](uint32_t, uint32_t, size_t) {});
        if (code != 0) {
            std::free(old);
            if (code > 0)
                ReportScriptErrorNoArgs(code, kFatal);
            return -1;
        }
        count = LoadU32LE(old + 8);
        std::memcpy(offsets, oldOffsets, sizeof offsets);
        std::vector<uint8_t> replaced(kSaveSlotCount, 0);
        if (!AnyPendingRecordIn(oldOffsets)) {
            image.Add(old + kSaveHeaderSize, oldSize - kSaveHeaderSize);
        } else {
            // The old records in their order, each pending one in the place
            // of the slot's old record; the table follows the new places.
            WalkRecords(old, oldSize, oldOffsets, [&](uint32_t at, uint32_t s, size_t length) {
                bool live = oldOffsets[s - 1] == at;
                uint32_t to = (uint32_t)image.size;
                if (live && gSaveStreams[s - 1].length) {
                    image.AddRecord(s);
                    replaced[s - 1] = 1;
                } else {
                    image.Add(old + at, length);
                }
                if (live)
                    offsets[s - 1] = to;
            });
        }
        for (uint32_t s = 1; s <= kSaveSlotCount; s++) {
            if (gSaveStreams[s - 1].length && !replaced[s - 1]) {
                offsets[s - 1] = image.AddRecord(s);
                count++;
            }
        }
    }
    if (image.size > UINT32_MAX) {
        std::free(old);
        ReportCreateError(slot, fileName, PLAT_FS_ERR_INVALID);
        return -1;
    }
    WriteHeader(image.header, count, offsets);
    r = ReplaceFile(path, image);
    std::free(old);
    if (r < 0) {
        ReportCreateError(slot, fileName, r);
        return -1;
    }
    return 0;
}
