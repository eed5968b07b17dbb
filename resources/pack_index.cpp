// Finding the packs and building the index of entry hashes; lookups.
#include "resources/pack_index.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/bytes.h"
#include "base/cp932.h"
#include "base/hash.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"
#include "resources/descramble.h"
#include "resources/file_sources.h"
#include "resources/pack_file.h"
#include "resources/pack_format.h"

PackIndex gPackIndex;
char gPackFolder[1024];

static const int kMaxFolders = 1000;
static const int kMaxFolderDepth = 31;

static char *CopyText(const char *s)
{
    size_t n = std::strlen(s);
    char *c = (char *)std::malloc(n + 1);
    if (c)
        std::memcpy(c, s, n + 1);
    return c;
}

static void EnsureDescrambleTables()
{
    if (!gDescrambleTablesBuilt)
        InitDescrambleTables();
}

void FreePackIndex(void)
{
    for (int i = 0; i < 100; i++) {
        std::free(gPackIndex.packNames[i]);
        std::free(gPackIndex.packPaths[i]);
    }
    for (int i = 0; i < 10; i++) {
        std::free(gPackIndex.updateNames[i]);
        std::free(gPackIndex.updatePaths[i]);
    }
    std::free(gPackIndex.hashes);
    std::free(gPackIndex.packNumbers);
    std::free(gPackIndex.positions);
    std::memset(&gPackIndex, 0, sizeof gPackIndex);
}

// The part after the last "\" or "/".
static const char *FilePart(const char *path)
{
    const char *sep = Cp932FindLastSeparator(path);
    return sep ? sep + 1 : path;
}

// 1-9 when the file name is "update1.kpf" to "update9.kpf" (case ignored).
static int UpdateSlotOfFileName(const char *fileName)
{
    if (std::strlen(fileName) != 11)
        return 0;
    if (!EndsWithNoCase(fileName, ".kpf"))
        return 0;
    char stem[8];
    std::memcpy(stem, fileName, 7);
    stem[7] = 0;
    if (stem[6] < '1' || stem[6] > '9')
        return 0;
    char word[7];
    std::memcpy(word, stem, 6);
    word[6] = 0;
    return CompareNoCaseCp932(word, "update") == 0 ? stem[6] - '0' : 0;
}

// 1 when the pack's file name without extension is "update1" to "update9".
static int IsUpdatePackName(const char *packName)
{
    const char *file = FilePart(packName);
    const char *dot = Cp932FindLastChar(file, '.');
    size_t n = dot ? (size_t)(dot - file) : std::strlen(file);
    if (n != 7 || file[6] < '1' || file[6] > '9')
        return 0;
    char word[7];
    std::memcpy(word, file, 6);
    word[6] = 0;
    return CompareNoCaseCp932(word, "update") == 0;
}

// ---------------------------------------------------------------------------
// Registering and finding packs

int RegisterPackFile(const char *name, const char *nativePath)
{
    PackFile pack;
    if (OpenPackFile(&pack, nativePath) < 0) {
        ReportError(kErrPackOpen, kFatal, name);
        return -2;
    }
    uint8_t header[12];
    int got = ReadPackBytes(&pack, header, sizeof header);
    ClosePackFile(&pack);
    if (pack.length < 4 || std::memcmp(header, kPackMagic, 4) != 0)
        return 0;  // not a pack: skipped
    if (got < 0) {
        ReportError(kErrPackVersion, kFatal, name);
        return -1;
    }
    int32_t version = (int32_t)LoadU32LE(header + 4);
    uint32_t count = LoadU32LE(header + 8);
    if (version < kPackVersionMinimum) {
        ReportError(kErrPackVersion, kFatal, name);
        return -1;
    }
    if ((uint64_t)gPackIndex.entryTotal + count > (uint64_t)kPackMaxEntries) {
        ReportError(kErrPackTooManyEntries, kFatal, kPackMaxEntries);
        return -1;
    }
    if (gPackIndex.packCount >= kPackMaxFiles) {
        ReportError(kErrPackTooManyPacks, kFatal, kPackMaxFiles);
        return -1;
    }
    char *n = CopyText(name);
    char *p = CopyText(nativePath ? nativePath : "");
    if (!n || !p) {
        std::free(n);
        std::free(p);
        ReportError(kErrOutOfMemory, kFatal);
        return -1;
    }
    gPackIndex.packNames[gPackIndex.packCount] = n;
    gPackIndex.packPaths[gPackIndex.packCount] = p;
    gPackIndex.packCount++;
    gPackIndex.entryTotal += (int32_t)count;
    return 0;
}

struct PackFolder {
    std::string native;
    std::string name;  // engine form: ".", ".\pac"
    int depth;
};

static int PackRootFolder(std::string *out)
{
    if (gPackFolder[0]) {
        out->assign(gPackFolder);
        return 0;
    }
    if (PlatExecutableDir(out) < 0)
        out->assign(1, '.');
    return 0;
}

int FindPackFiles(int maxDepth, const char *root)
{
    std::vector<PackFolder> folders;
    PackFolder first;
    PackRootFolder(&first.native);
    first.name.assign(root ? root : ".");
    first.depth = 1;
    folders.push_back(first);

    for (size_t f = 0; f < folders.size(); f++) {
        std::vector<PlatDirEntry> entries;
        if (PlatListDirectory(folders[f].native.c_str(), &entries) < 0)
            continue;
        for (const PlatDirEntry &e : entries) {
            std::string cpName;
            PlatUtf8ToCp932(e.name.c_str(), &cpName);
            if (e.isDir) {
                if (folders[f].depth > maxDepth || CompareNoCaseCp932(cpName.c_str(), "pac") != 0)
                    continue;
                if ((int)folders.size() >= kMaxFolders) {
                    ReportError(kErrPackTooManyFolders, kFatal);
                    return -1;
                }
                if (folders[f].depth + 1 > kMaxFolderDepth) {
                    ReportError(kErrPackFoldersTooDeep, kFatal);
                    return -1;
                }
                PackFolder sub;
                sub.native = folders[f].native;
                sub.native += '/';
                sub.native += e.name;
                sub.name = folders[f].name;
                sub.name += '\\';
                sub.name += cpName;
                sub.depth = folders[f].depth + 1;
                folders.push_back(sub);
                continue;
            }
            // Only a regular file can be a pack: a named pipe (or socket or
            // device) is passed over like any file that is not a pack.
            if (!e.isFile || cpName.size() <= 3 || !EndsWithNoCase(cpName.c_str(), ".kpf"))
                continue;
            std::string name = folders[f].name;
            name += '\\';
            name += cpName;
            std::vector<char> lowered(name.begin(), name.end());
            lowered.push_back(0);
            LowercaseAscii(lowered.data());
            std::string native = folders[f].native;
            native += '/';
            native += e.name;
            int slot = UpdateSlotOfFileName(cpName.c_str());
            if (slot) {
                char *n = CopyText(lowered.data());
                char *p = CopyText(native.c_str());
                if (!n || !p) {
                    std::free(n);
                    std::free(p);
                    ReportError(kErrOutOfMemory, kFatal);
                    return -1;
                }
                std::free(gPackIndex.updateNames[slot]);
                std::free(gPackIndex.updatePaths[slot]);
                gPackIndex.updateNames[slot] = n;
                gPackIndex.updatePaths[slot] = p;
                continue;
            }
            if (RegisterPackFile(lowered.data(), native.c_str()) < 0)
                return -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Sorting

void SwapPackIndexEntries(int i, int j)
{
    uint32_t t = gPackIndex.hashes[i];
    gPackIndex.hashes[i] = gPackIndex.hashes[j];
    gPackIndex.hashes[j] = t;
    t = gPackIndex.packNumbers[i];
    gPackIndex.packNumbers[i] = gPackIndex.packNumbers[j];
    gPackIndex.packNumbers[j] = t;
    t = gPackIndex.positions[i];
    gPackIndex.positions[i] = gPackIndex.positions[j];
    gPackIndex.positions[j] = t;
}

void SortPackIndex(int lo, int hi)
{
    // Quicksort on the middle element; recursion only into the smaller part.
    while (lo < hi) {
        uint32_t pivot = gPackIndex.hashes[lo + (hi - lo) / 2];
        int i = lo;
        int j = hi;
        while (i <= j) {
            while (gPackIndex.hashes[i] < pivot)
                i++;
            while (gPackIndex.hashes[j] > pivot)
                j--;
            if (i <= j) {
                if (i != j)
                    SwapPackIndexEntries(i, j);
                i++;
                j--;
            }
        }
        if (j - lo < hi - i) {
            if (lo < j)
                SortPackIndex(lo, j);
            lo = i;
        } else {
            if (i < hi)
                SortPackIndex(i, hi);
            hi = j;
        }
    }
}

// ---------------------------------------------------------------------------
// Building the index

static void DecodeName(const uint8_t *encoded, uint32_t length, char *out)
{
    for (uint32_t i = 0; i < length; i++)
        out[i] = (char)DecodePackNameByte(encoded[i]);
    out[length] = 0;
}

// What the build keeps while it runs: the decoded names (one text buffer
// with an offset per entry) and, per hash, a chain of the entries that carry
// it, so that the duplicate check compares names on equal hashes only.
struct IndexBuild {
    std::string names;
    std::vector<uint32_t> nameAt;
    std::unordered_map<uint32_t, int> head;  // hash -> latest entry
    std::vector<int> next;                   // entry -> earlier entry of its hash
};

static void ChainPush(IndexBuild *b, uint32_t hash, int idx)
{
    auto it = b->head.find(hash);
    b->next[(size_t)idx] = it == b->head.end() ? -1 : it->second;
    b->head[hash] = idx;
}

// Reads one pack's directory into the index from entry k on. Returns 0, or
// -1 after a reported failure.
static int IndexPack(int p, int *k, IndexBuild *b)
{
    const char *packName = gPackIndex.packNames[p];
    PackFile pack;
    if (OpenPackFile(&pack, gPackIndex.packPaths[p]) < 0) {
        ReportError(kErrPackOpen, kFatal, packName);
        return -1;
    }
    uint32_t count = 0;
    uint32_t dirSize = 0;
    if (SeekPackFile(&pack, 8) < 0 || ReadPackU32(&pack, &count) < 0 || ReadPackU32(&pack, &dirSize) < 0 ||
        (uint64_t)kPackHeaderSize + dirSize > pack.length ||
        (uint64_t)kPackHeaderSize + dirSize > UINT32_MAX ||
        (uint64_t)*k + count > (uint64_t)gPackIndex.entryTotal) {
        ClosePackFile(&pack);
        ReportError(kErrPackVersion, kFatal, packName);
        return -1;
    }
    uint8_t *dir = (uint8_t *)std::malloc(dirSize ? dirSize : 1);
    if (!dir) {
        ClosePackFile(&pack);
        ReportError(kErrOutOfMemory, kFatal);
        return -1;
    }
    if (SeekPackFile(&pack, kPackHeaderSize) < 0 || ReadPackBytes(&pack, dir, dirSize) < 0) {
        std::free(dir);
        ClosePackFile(&pack);
        ReportError(kErrPackVersion, kFatal, packName);
        return -1;
    }
    ClosePackFile(&pack);

    int update = IsUpdatePackName(packName);
    ByteReader r(dir, dirSize);
    char plain[256];
    for (uint32_t e = 0; e < count; e++) {
        size_t at = r.Position();
        uint32_t hash = r.U32();
        uint8_t lengthByte = r.U8();
        uint32_t length = gPackNameLengthTable[lengthByte];
        const uint8_t *encoded = r.ReadSpan(length);
        r.Skip(kPackEntryFixedSize - 5);
        if (r.Failed()) {
            std::free(dir);
            ReportError(kErrPackVersion, kFatal, packName);
            return -1;
        }
        DecodeName(encoded, length, plain);
        int idx = *k;
        gPackIndex.hashes[idx] = hash;
        gPackIndex.packNumbers[idx] = (uint32_t)p;
        gPackIndex.positions[idx] = (uint32_t)(kPackHeaderSize + at + kPackEntryLengthOffset);
        if (CompareNoCaseCp932(plain, "ktbin\\ktcfg.kbn") == 0)
            gReleaseData = 1;

        // Earlier entries with the same hash: a duplicate name is replaced
        // by an update pack and refused elsewhere. Names are compared decoded.
        auto it = b->head.find(hash);
        if (it != b->head.end()) {
            std::vector<int> moved;
            int prev = -1;
            for (int j = it->second; j >= 0;) {
                int after = b->next[(size_t)j];
                if (CompareNoCaseCp932(b->names.c_str() + b->nameAt[(size_t)j], plain) != 0) {
                    prev = j;
                    j = after;
                    continue;
                }
                if (!update) {
                    std::free(dir);
                    ReportError(kErrPackDuplicateName, kNotFatal, plain);
                    return -1;
                }
                // Unchain j and disable it.
                if (prev < 0)
                    b->head[hash] = after;
                else
                    b->next[(size_t)prev] = after;
                gPackIndex.hashes[j] = gPackIndex.hashes[j] == 0 ? 1 : 0;
                moved.push_back(j);
                j = after;
            }
            // Earlier entries first, as they stood.
            for (size_t m = moved.size(); m-- > 0;)
                ChainPush(b, gPackIndex.hashes[moved[m]], moved[m]);
            if (b->head[hash] < 0)
                b->head.erase(hash);
        }
        ChainPush(b, hash, idx);
        b->nameAt[(size_t)idx] = (uint32_t)b->names.size();
        b->names.append(plain, length);
        b->names.push_back(0);
        (*k)++;
    }
    std::free(dir);
    return 0;
}

int BuildPackIndex(void)
{
    EnsureDescrambleTables();
    if (gAppendedData.present) {
        char placeholder[2] = {1, 0};
        if (RegisterPackFile(placeholder, "") < 0)
            return -1;
    } else if (FindPackFiles(1, ".") < 0) {
        return -1;
    }
    for (int slot = 1; slot <= 9; slot++) {
        if (gPackIndex.updateNames[slot] &&
            RegisterPackFile(gPackIndex.updateNames[slot], gPackIndex.updatePaths[slot]) < 0)
            return -1;
    }

    size_t total = (size_t)gPackIndex.entryTotal;
    gPackIndex.hashes = (uint32_t *)std::malloc((total ? total : 1) * sizeof(uint32_t));
    gPackIndex.packNumbers = (uint32_t *)std::malloc((total ? total : 1) * sizeof(uint32_t));
    gPackIndex.positions = (uint32_t *)std::malloc((total ? total : 1) * sizeof(uint32_t));
    if (!gPackIndex.hashes || !gPackIndex.packNumbers || !gPackIndex.positions) {
        ReportError(kErrOutOfMemory, kFatal);
        return -1;
    }

    IndexBuild build;
    build.nameAt.resize(total);
    build.next.resize(total);
    build.head.reserve(total);
    int k = 0;
    for (int p = 0; p < gPackIndex.packCount; p++) {
        if (IndexPack(p, &k, &build) < 0)
            return -1;
    }
    gPackIndex.entryTotal = k;
    if (k > 1)
        SortPackIndex(0, k - 1);
    return 0;
}

// ---------------------------------------------------------------------------
// Lookup

// The first index position whose hash is not below key.
static int LowerBound(uint32_t key)
{
    int lo = 0;
    int hi = gPackIndex.entryTotal;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (gPackIndex.hashes[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A pack the index was built from is read again at every lookup: one that
// has since gone away, or been cut or rewritten, is reported here (fatal)
// rather than taken for a name that is not there. -2 after the report.
static int LostPack(PackFile *pack, int code, int p, const char *name)
{
    ClosePackFile(pack);
    const char *packName = p >= 0 && p < gPackIndex.packCount ? gPackIndex.packNames[p] : "";
    if (code == kErrPackEntryDamaged)
        ReportError(kErrPackEntryDamaged, kFatal, packName, name);
    else
        ReportError(kErrPackOpen, kFatal, packName);
    return -2;
}

int FindInPackIndex(FileSourceRecord *record, const char *name)
{
    if (gPackIndex.entryTotal <= 0 || !gPackIndex.hashes)
        return 0;
    EnsureDescrambleTables();
    uint32_t key = MurmurHash2(name, std::strlen(name), 0);
    for (int i = LowerBound(key); i < gPackIndex.entryTotal && gPackIndex.hashes[i] == key; i++) {
        int p = (int)gPackIndex.packNumbers[i];
        record->packNumber = p;
        PackFile pack = {};
        if (p < 0 || p >= gPackIndex.packCount || OpenPackFile(&pack, gPackIndex.packPaths[p]) < 0)
            return LostPack(&pack, kErrPackOpen, p, name);
        uint64_t pos = gPackIndex.positions[i];
        uint8_t lengthByte = 0;
        uint8_t encoded[256];
        char plain[256];
        uint8_t type = 0;
        if (SeekPackFile(&pack, pos) < 0 || ReadPackByte(&pack, &lengthByte) < 0)
            return LostPack(&pack, kErrPackOpen, p, name);
        uint32_t length = gPackNameLengthTable[lengthByte];
        if (ReadPackBytes(&pack, encoded, length) < 0 || ReadPackByte(&pack, &type) < 0)
            return LostPack(&pack, kErrPackOpen, p, name);
        DecodeName(encoded, length, plain);
        if (CompareNoCaseCp932(plain, name) == 0) {
            record->kind = FileSourceKind::PackedFile;
            record->typeCode = (FileTypeCode)type;
            record->packPosition = pos + 1 + length + 1;
            record->packEntryIndex = i;
            ClosePackFile(&pack);
            return 2;
        }
        // Another name of the same hash (as stored, or in normal form) is a
        // true collision. A name of another hash means the entry indexed
        // here is gone: the pack was changed. (Hashes 0 and 1 also mark
        // entries an update pack replaced, whose names hash to anything:
        // those are only passed.)
        if (key > 1 && MurmurHash2(plain, length, 0) != key) {
            LowercaseAscii(plain);
            if (MurmurHash2(plain, length, 0) != key)
                return LostPack(&pack, kErrPackEntryDamaged, p, name);
        }
        ClosePackFile(&pack);
    }
    return 0;
}
