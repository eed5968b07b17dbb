/*
 * Finds a resource by name across four sources and reads it whole into a new buffer. A probe
 * searches the memory groups, then the compiler's file list, then the pack index and the loose
 * files, in an order set by flags. The probe records which source holds the name and where, and
 * ReadFileSource later dispatches on that record to copy the bytes. ResolveResourceFile puts a
 * name into normal form and tries the default extensions. Access to the memory groups holds
 * gEngineLock, and the reader finds the entry again by name in case it moved after the probe.
 */
#include "resources/file_sources.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "base/cp932.h"
#include "core/engine_lock.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/process_state.h"
#include "platform/fs.h"
#include "resources/pack_index.h"
#include "resources/pack_reader.h"

MemoryFileGroup gMemoryFileGroups[kMemoryFileGroupCount];
CompilerFileList gCompilerFiles;
ExtensionOrder gExtensionOrder;
SourceOrderFlags gSourceOrderFlags;

// Returns the code of the first suffix in the table that the name ends with, or None. Only ".jpg"
// is listed, so a name ending in ".jpeg" gets None.
FileTypeCode FileTypeByExtension(const char *name)
{
    static const struct {
        const char *ext;
        FileTypeCode code;
    } kTable[] = {
        {".bmp", FileTypeCode::Bmp}, {".png", FileTypeCode::Png},   {".jpg", FileTypeCode::Jpeg},
        {".gif", FileTypeCode::Gif}, {".psd", FileTypeCode::Psd},   {".kcg", FileTypeCode::Kcg},
        {".psb", FileTypeCode::Psb}, {".webp", FileTypeCode::Webp}, {".wav", FileTypeCode::Wave},
        {".ogg", FileTypeCode::Ogg},
    };
    for (const auto &t : kTable) {
        if (EndsWithNoCase(name, t.ext))
            return t.code;
    }
    return FileTypeCode::None;
}

bool LooseFileExists(const char *path)
{
    std::string native;
    // The path is resolved against an empty base; a path that cannot be resolved counts as absent.
    if (PlatResolvePath("", path, &native) < 0)
        return false;
    return PlatIsFile(native.c_str()) == 1;
}

// The groups are filled by scripts and read by the sound thread's loads too:
// both under gEngineLock.
int FindInMemoryGroups(FileSourceRecord *record, const char *name)
{
    // The lock is held for the whole scan, so a group's count and slots cannot change while they
    // are compared.
    EngineLockGuard lock;
    for (int g = 0; g < kMemoryFileGroupCount; g++) {
        const MemoryFileGroup &grp = gMemoryFileGroups[g];
        for (int s = 0; s < grp.count; s++) {
            const char *slotName = grp.slots[s].name;
            // Slots with a null name are skipped. Groups are searched 0 to 3 and slots in order,
            // so a name held by two groups resolves to the lower group.
            if (slotName && CompareNoCaseCp932(slotName, name) == 0) {
                record->kind = FileSourceKind::MemoryGroup;
                record->memoryGroup = g;
                record->memorySlot = s;
                record->typeCode = grp.slots[s].typeCode;
                // The return value equals the kind number, as FindInMemoryList's 3 does. The probe
                // passes these results on unchanged.
                return 4;
            }
        }
    }
    return 0;
}

int FindInMemoryList(FileSourceRecord *record, const char *name)
{
    // No lock is taken here. A null entries array stops the loop before any index is used.
    for (int i = 0; i < gCompilerFiles.count && gCompilerFiles.entries; i++) {
        const MemoryListEntry *e = gCompilerFiles.entries[i];
        if (e && e->name && CompareNoCaseCp932(e->name, name) == 0) {
            record->kind = FileSourceKind::MemoryList;
            record->memoryListIndex = i;
            return 3;
        }
    }
    return 0;
}

static int FindLoose(FileSourceRecord *record, const char *name, int wantType)
{
    if (!LooseFileExists(name))
        return 0;
    record->kind = FileSourceKind::LooseFile;
    // The type code is set only when asked for; otherwise it keeps the None that the probe stored.
    if (wantType)
        record->typeCode = FileTypeByExtension(name);
    return 1;
}

int ProbeFileSources(FileSourceRecord *record, const char *name, int wantType)
{
    // Both fields are reset so that a miss leaves kind None, which ResolveResourceFile tests.
    record->kind = FileSourceKind::None;
    record->typeCode = FileTypeCode::None;
    // When appended data is present, loose files never come first, whatever the flags say.
    int singleFile = gAppendedData.present != 0;
    // For example, with release data, looseFirstInRelease set and no appended data, loose files
    // are tried before the packs; debug data uses the other flag.
    int looseFirst = !singleFile &&
        ((!gReleaseData && gSourceOrderFlags.looseFirstInDebug) ||
         (gReleaseData && gSourceOrderFlags.looseFirstInRelease));
    // A copy held in memory shadows the same name on disk or in a pack, because these two searches
    // always run first.
    int r = FindInMemoryGroups(record, name);
    if (r)
        return r;
    r = FindInMemoryList(record, name);
    if (r)
        return r;
    if (looseFirst) {
        r = FindLoose(record, name, wantType);
        if (r)
            return r;
        // The pack result is returned as it is, including a negative failure.
        return FindInPackIndex(record, name);
    }
    r = FindInPackIndex(record, name);
    // A negative pack failure also returns here, so the loose files are not tried after it.
    if (r)
        return r;
    return FindLoose(record, name, wantType);
}

static const char *ImageExtension(uint8_t code)
{
    // Code 0 and any code from 7 up give null, and the caller skips them.
    static const char *const kExt[] = {nullptr, ".png", ".bmp", ".jpg", ".gif", ".psb", ".webp"};
    return code < 7 ? kExt[code] : nullptr;
}

static const char *SoundExtension(uint8_t code)
{
    static const char *const kExt[] = {nullptr, ".ogg", ".wav"};
    return code < 3 ? kExt[code] : nullptr;
}

// Replaces one single-byte character by another, stepping over double-byte
// characters.
static void ReplaceChar(char *s, char from, char to) { ReplaceCharCp932(s, from, to); }

int ResolveResourceFile(FileSourceRecord *record, char *outName, char *name, int resourceClass)
{
    if (outName)
        outName[0] = 0;
    // Any other class is rejected before the caller's name is modified.
    if (resourceClass != ResourceImage && resourceClass != ResourceSound && resourceClass != ResourceAny)
        return -1;
    // The caller's buffer is rewritten in place.
    ReplaceChar(name, '\\', '/');
    // A name longer than any resource name is simply not found.
    if (std::strlen(name) >= (size_t)kObjectPathMax)
        return 1;
    // full has kObjectPathMax bytes, which is why longer names were turned away above.
    char full[kObjectPathMax];
    full[0] = 0;
    // The name is resolved into full, lowercased and given backslashes: the normal form in which
    // the sources are searched.
    ResolveObjectPath(full, name, "", 1);
    LowercaseAscii(full);
    ReplaceChar(full, '/', '\\');
    size_t len = std::strlen(full);

    // ResourceAny keeps hasExt true, so its name is probed exactly as given and no extension is
    // added.
    bool hasExt = true;
    if (resourceClass == ResourceImage) {
        hasExt = EndsWithNoCase(full, ".bmp") || EndsWithNoCase(full, ".png") ||
            EndsWithNoCase(full, ".jpg") || EndsWithNoCase(full, ".gif") || EndsWithNoCase(full, ".psb") ||
            EndsWithNoCase(full, ".webp");
    } else if (resourceClass == ResourceSound) {
        hasExt = EndsWithNoCase(full, ".wav") || EndsWithNoCase(full, ".ogg");
    }

    if (hasExt) {
        // outName holds kResourceNameMax bytes including the terminator. A normal form of 259
        // characters fits; one of 260 is reported as not found.
        if (len >= (size_t)kResourceNameMax)
            return 1;
        std::memcpy(outName, full, len + 1);
        int r = ProbeFileSources(record, outName, 1);
        if (r < 0)
            return -1;
        // A probe result of 0 leaves kind None and becomes 1, not found.
        return record->kind != FileSourceKind::None ? 0 : 1;
    }

    // Extensions are tried in the configured order, and the first one found wins. For example,
    // with image codes 1, 2, …, "bg\a" tries "bg\a.png" before "bg\a.bmp".
    const uint8_t *codes = resourceClass == ResourceImage ? gExtensionOrder.image : gExtensionOrder.sound;
    int n = resourceClass == ResourceImage ? 7 : 2;
    for (int i = 0; i < n; i++) {
        const char *ext =
            resourceClass == ResourceImage ? ImageExtension(codes[i]) : SoundExtension(codes[i]);
        if (!ext)
            continue;
        size_t e = std::strlen(ext);
        // Only this candidate is skipped; a later, shorter extension may still fit.
        if (len + e >= (size_t)kResourceNameMax)
            continue;
        std::memcpy(outName, full, len);
        std::memcpy(outName + len, ext, e + 1);
        int r = ProbeFileSources(record, outName, 1);
        if (r < 0)
            return -1;
        if (r > 0)
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Readers

static uint8_t *AllocFileBuffer(uint32_t size) { return (uint8_t *)KtMalloc(size ? size : 1); }

int ReadLooseFile(FileSourceRecord *record, const char *name)
{
    std::string native;
    PlatFile *f = nullptr;
    if (PlatResolvePath("", name, &native) < 0 || PlatFileOpen(native.c_str(), PLAT_OPEN_READ, &f) < 0) {
        ReportError(kErrFileRead, kFatal, name);
        return -3;
    }
    int64_t length = PlatFileSize(f);
    // Sizes above UINT32_MAX are refused because the record stores a 32-bit size.
    if (length < 0 || length > (int64_t)UINT32_MAX) {
        PlatFileClose(f);
        ReportError(kErrFileRead, kFatal, name);
        return -3;
    }
    // A file of zero bytes still gets a one-byte buffer, so data is non-null;
    // LoadFileIntoMemoryGroup treats a null data as failure.
    uint8_t *buf = AllocFileBuffer((uint32_t)length);
    if (!buf) {
        PlatFileClose(f);
        ReportError(kErrFileNoMemory, kFatal, name);
        return -3;
    }
    // An empty file is not read at all.
    int64_t got = length ? PlatFileRead(f, buf, (size_t)length) : 0;
    PlatFileClose(f);
    if (got != length) {
        // Fewer bytes than the file's size (it shrank, or it is no plain
        // file on disk): the buffer's tail was never read.
        std::free(buf);
        ReportError(kErrFileRead, kFatal, name);
        return -3;
    }
    // The buffer now belongs to the record, and the caller frees it.
    record->data = buf;
    record->size = (uint32_t)length;
    return 0;
}

int ReadMemoryListFile(FileSourceRecord *record, const char *name)
{
    int i = record->memoryListIndex;
    // An index that is stale or out of range gives -1 without any report.
    if (i < 0 || i >= gCompilerFiles.count || !gCompilerFiles.entries || !gCompilerFiles.entries[i])
        return -1;
    const MemoryListEntry *e = gCompilerFiles.entries[i];
    // The bytes are copied, so the list keeps its own copy.
    uint8_t *buf = AllocFileBuffer(e->length);
    if (!buf) {
        ReportError(kErrFileNoMemory, kFatal, name);
        return -3;
    }
    if (e->length)
        std::memcpy(buf, e->data, e->length);
    record->data = buf;
    record->size = e->length;
    return 0;
}

int ReadMemoryGroupFile(FileSourceRecord *record, const char *name)
{
    EngineLockGuard lock;
    // The script thread may have moved or dropped the entry since the probe
    // (the sound thread reads between the two): it is found again by name.
    int g = record->memoryGroup;
    int s = record->memorySlot;
    // The recorded slot is used only when it is still in range and still holds the same name.
    bool same = g >= 0 && g < kMemoryFileGroupCount && s >= 0 && s < gMemoryFileGroups[g].count &&
        gMemoryFileGroups[g].slots[s].name &&
        CompareNoCaseCp932(gMemoryFileGroups[g].slots[s].name, name) == 0;
    // Finding the name again rewrites the record's group and slot; if the name is gone, the result
    // is -1.
    if (!same && FindInMemoryGroups(record, name) == 0)
        return -1;
    // The lock is still held during the copy, so the slot's data cannot be freed or moved while it
    // is copied.
    const MemoryFileSlot &slot = gMemoryFileGroups[record->memoryGroup].slots[record->memorySlot];
    uint8_t *buf = AllocFileBuffer(slot.size);
    if (!buf) {
        ReportError(kErrFileNoMemory, kFatal, name);
        return -3;
    }
    if (slot.size)
        std::memcpy(buf, slot.data, slot.size);
    record->data = buf;
    record->size = slot.size;
    return 0;
}

int ReadFileSource(FileSourceRecord *record, const char *name)
{
    switch (record->kind) {
    case FileSourceKind::LooseFile: return ReadLooseFile(record, name);
    case FileSourceKind::PackedFile: return ReadPackEntry(record, name);
    case FileSourceKind::MemoryList: return ReadMemoryListFile(record, name);
    case FileSourceKind::MemoryGroup: return ReadMemoryGroupFile(record, name);
    // None and any unknown kind give -1.
    default: return -1;
    }
}
