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
#include "core/frame_state.h"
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

// The bytes of the new file, as pieces: spans of the old file (copied from
// it a chunk at a time, never held whole), the new header and the pending
// streams.
struct Piece {
    const uint8_t *data;  // null: the old file's bytes from fileAt
    uint64_t fileAt;
    uint64_t size;
};

struct FileImage {
    uint8_t header[kSaveHeaderSize];
    uint8_t slotWords[kSaveSlotCount][4];
    std::vector<Piece> pieces;
    uint64_t size = kSaveHeaderSize;

    void Add(const uint8_t *data, size_t n)
    {
        pieces.push_back({data, 0, n});
        size += n;
    }
    void AddOld(uint64_t at, uint64_t n)
    {
        pieces.push_back({nullptr, at, n});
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

// One record of the old file: where it starts, its slot and its length.
struct OldRecord {
    uint32_t at;
    uint32_t slot;
    uint64_t length;
};

// The old save file, open, with its table and its records in file order.
struct OldSave {
    PlatFile *file = nullptr;
    uint64_t size = 0;
    uint32_t count = 0;
    uint32_t offsets[kSaveSlotCount];
    std::vector<OldRecord> records;
};

// Old records are copied through a buffer of this size.
constexpr size_t kCopyChunk = (size_t)1 << 20;

// Stands for a write given up because the run is ending (a termination
// signal): no error is reported, the old file stays as it was.
constexpr int kWriteAbandoned = 1;

// Stands for a failure already shown in a box (below every platform code).
constexpr int kBoxShown = -1000;

// Reports kErrSaveCreate for a file that cannot be made.
void ReportCreateError(int slot, const std::string &fileName, int platError)
{
    int n = CrtErrorNumber(platError);
    const char *text = n >= 0 && n <= 36 && gErrnoTexts[n] ? gErrnoTexts[n] : "";
    ReportScriptError(kErrSaveCreate, kFatal, CommandNameOf(slot), fileName.c_str(), (int64_t)n, text);
}

// A temporary file of an earlier write that never finished (the program was
// killed between creating and renaming it): ".save-" and six characters.
bool IsTemporarySaveName(const std::string &name)
{
    return name.size() == 12 && name.compare(0, 6, ".save-") == 0;
}

// Removes what killed writes left in the save folder. One instance of a game
// runs at a time and its writes finish before the next one starts, so any
// such file is stale.
void RemoveStaleTemporaryFiles(const std::string &dir)
{
    std::vector<PlatDirEntry> entries;
    if (PlatListDirectory(dir.c_str(), &entries) < 0)
        return;
    for (const PlatDirEntry &e : entries) {
        if (e.isFile && IsTemporarySaveName(e.name))
            PlatDeleteFile((dir + "/" + e.name).c_str());
    }
}

// Copies n bytes of the old file from at into f, a chunk at a time.
// 0, kWriteAbandoned, or a platform error.
int CopyOldBytes(PlatFile *f, PlatFile *old, uint64_t at, uint64_t n, std::vector<uint8_t> *buffer)
{
    while (n) {
        if (gTerminationRequested)
            return kWriteAbandoned;
        size_t part = n < kCopyChunk ? (size_t)n : kCopyChunk;
        if (buffer->size() < part)
            buffer->resize(kCopyChunk);
        int64_t got = PlatFileReadAt(old, buffer->data(), part, at);
        if (got < 0)
            return (int)got;
        if ((size_t)got != part)
            return PLAT_FS_ERR_IO;  // the old file was cut meanwhile
        int64_t w = PlatFileWrite(f, buffer->data(), part);
        if (w < 0)
            return (int)w;
        at += part;
        n -= part;
    }
    return 0;
}

// Writes the pieces to a new file beside path, flushes it and renames it
// over path. 0, kWriteAbandoned, or a platform error (the new file is then
// removed).
int ReplaceFile(const std::string &path, const FileImage &image, PlatFile *old)
{
    size_t cut = path.find_last_of('/');
    std::string dir = cut == std::string::npos ? "." : path.substr(0, cut);
    int r = PlatMakeDirectories(dir.c_str());
    if (r < 0)
        return r;
    RemoveStaleTemporaryFiles(dir);
    std::string temp;
    r = PlatCreateTempFile(dir.c_str(), ".save-", &temp);
    if (r < 0)
        return r;
    PlatFile *f = nullptr;
    r = PlatFileOpen(temp.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_TRUNCATE, &f);
    if (r >= 0) {
        std::vector<uint8_t> buffer;
        int64_t w = PlatFileWrite(f, image.header, sizeof image.header);
        r = w < 0 ? (int)w : 0;
        for (size_t i = 0; r == 0 && i < image.pieces.size(); i++) {
            const Piece &p = image.pieces[i];
            if (!p.size)
                continue;
            if (p.data) {
                w = PlatFileWrite(f, p.data, (size_t)p.size);
                r = w < 0 ? (int)w : 0;
            } else {
                r = CopyOldBytes(f, old, p.fileAt, p.size, &buffer);
            }
        }
        if (r == 0 && gTerminationRequested)
            r = kWriteAbandoned;
        if (r == 0)
            r = PlatFileFlush(f);
        int c = PlatFileClose(f);
        if (r == 0)
            r = c < 0 ? c : 0;
    }
    if (r == 0)
        r = PlatRenamePath(temp.c_str(), path.c_str(), 1);
    if (r != 0)
        PlatDeleteFile(temp.c_str());
    return r;
}

// Reads and checks the old file's header and table, then walks its records
// from 4,112 to its end, reading only each record's slot and size. The file
// must be one the table can address (under 4 GiB) and a save image; each
// record must lie inside it and have a slot of 1-1,024 (else the box), each
// table entry must point at one of them, and there are no more records than
// slots (the writer never leaves two of a slot). 0, kErrSaveDamaged,
// kErrSaveVersion, a platform error, or kBoxShown.
int ReadOldSave(OldSave *old)
{
    int64_t size = PlatFileSize(old->file);
    if (size < 0)
        return (int)size;
    old->size = (uint64_t)size;
    if (old->size < kSaveHeaderSize || old->size > UINT32_MAX)
        return kErrSaveDamaged;
    static uint8_t header[kSaveHeaderSize];
    int64_t got = PlatFileReadAt(old->file, header, sizeof header, 0);
    if (got < 0)
        return (int)got;
    if ((size_t)got != sizeof header)
        return kErrSaveDamaged;
    int code = CheckSaveImage(header, sizeof header, old->offsets);
    if (code != 0)
        return code;
    old->count = LoadU32LE(header + 8);
    std::vector<uint8_t> referenced(kSaveSlotCount, 0);
    uint64_t pos = kSaveHeaderSize;
    while (pos < old->size) {
        if (old->records.size() == kSaveSlotCount || old->size - pos < 4 + kRecordHeaderSize)
            return kErrSaveDamaged;
        uint8_t head[4 + kRecordHeaderSize];
        got = PlatFileReadAt(old->file, head, sizeof head, pos);
        if (got < 0)
            return (int)got;
        if ((size_t)got != sizeof head)
            return kErrSaveDamaged;
        uint32_t slot = LoadU32LE(head);
        if (slot < 1 || slot > kSaveSlotCount) {
            ShowMessageF("", kBadSlotNumberBox, (int64_t)slot);
            return kBoxShown;
        }
        uint64_t length = 4 + kRecordHeaderSize + (uint64_t)LoadU32LE(head + 8);
        if (length > old->size - pos)
            return kErrSaveDamaged;
        if (old->offsets[slot - 1] == pos)
            referenced[slot - 1] = 1;
        old->records.push_back({(uint32_t)pos, slot, length});
        pos += length;
    }
    for (uint32_t s = 0; s < kSaveSlotCount; s++) {
        if (old->offsets[s] && !referenced[s])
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
    // The C runtime's numbers, whose texts the command list holds (0-36).
    // A full disk and a full quota are both "No space left on device".
    static const struct {
        int plat, crt;
    } kNumbers[] = {
        {PLAT_FS_ERR_NOT_FOUND, 2},       // ENOENT
        {PLAT_FS_ERR_NO_MEMORY, 12},      // ENOMEM
        {PLAT_FS_ERR_ACCESS, 13},         // EACCES
        {PLAT_FS_ERR_REFUSED, 13},        // EACCES: a name outside the game folder
        {PLAT_FS_ERR_EXISTS, 17},         // EEXIST
        {PLAT_FS_ERR_NOT_DIR, 20},        // ENOTDIR
        {PLAT_FS_ERR_IS_DIR, 21},         // EISDIR
        {PLAT_FS_ERR_INVALID, 22},        // EINVAL
        {PLAT_FS_ERR_NOT_FILE, 22},       // EINVAL: a pipe or device is no save file
        {PLAT_FS_ERR_TOO_MANY, 24},       // EMFILE
        {PLAT_FS_ERR_TOO_LARGE, 27},      // EFBIG
        {PLAT_FS_ERR_NO_SPACE, 28},       // ENOSPC
        {PLAT_FS_ERR_READ_ONLY, 30},      // EROFS
        {PLAT_FS_ERR_NAME_TOO_LONG, 38},  // ENAMETOOLONG
        {PLAT_FS_ERR_NOT_EMPTY, 41},      // ENOTEMPTY
    };
    for (const auto &n : kNumbers) {
        if (n.plat == platError)
            return n.crt;
    }
    return 5;  // EIO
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
    static OldSave old;
    old.file = nullptr;
    old.records.clear();
    r = PlatFileOpen(path.c_str(), PLAT_OPEN_READ, &old.file);
    if (r < 0 && r != PLAT_FS_ERR_NOT_FOUND) {
        ReportCreateError(slot, fileName, r);
        return -1;
    }
    static FileImage image;
    image.pieces.clear();
    image.size = kSaveHeaderSize;
    uint32_t offsets[kSaveSlotCount] = {};
    uint32_t count = 0;
    if (!old.file) {
        // A new file: every pending record in slot order.
        for (uint32_t s = 1; s <= kSaveSlotCount; s++) {
            if (gSaveStreams[s - 1].length) {
                offsets[s - 1] = image.AddRecord(s);
                count++;
            }
        }
    } else {
        int code = ReadOldSave(&old);
        if (code != 0) {
            PlatFileClose(old.file);
            if (code > 0)
                ReportScriptErrorNoArgs(code, kFatal);
            else if (code != kBoxShown)
                ReportCreateError(slot, fileName, code);
            return -1;
        }
        count = old.count;
        std::memcpy(offsets, old.offsets, sizeof offsets);
        std::vector<uint8_t> replaced(kSaveSlotCount, 0);
        if (!AnyPendingRecordIn(old.offsets)) {
            image.AddOld(kSaveHeaderSize, old.size - kSaveHeaderSize);
        } else {
            // The old records in their order, each pending one in the place
            // of the slot's old record; the table follows the new places.
            for (const OldRecord &rec : old.records) {
                uint32_t s = rec.slot;
                bool live = old.offsets[s - 1] == rec.at;
                uint32_t to = (uint32_t)image.size;
                if (live && gSaveStreams[s - 1].length) {
                    image.AddRecord(s);
                    replaced[s - 1] = 1;
                } else {
                    image.AddOld(rec.at, rec.length);
                }
                if (live)
                    offsets[s - 1] = to;
            }
        }
        for (uint32_t s = 1; s <= kSaveSlotCount; s++) {
            if (gSaveStreams[s - 1].length && !replaced[s - 1]) {
                offsets[s - 1] = image.AddRecord(s);
                count++;
            }
        }
    }
    if (image.size > UINT32_MAX) {
        PlatFileClose(old.file);
        ReportCreateError(slot, fileName, PLAT_FS_ERR_INVALID);
        return -1;
    }
    WriteHeader(image.header, count, offsets);
    r = ReplaceFile(path, image, old.file);
    PlatFileClose(old.file);
    old.file = nullptr;
    if (r == kWriteAbandoned)
        return -1;  // the run is ending; the old file is whole
    if (r < 0) {
        ReportCreateError(slot, fileName, r);
        return -1;
    }
    return 0;
}
