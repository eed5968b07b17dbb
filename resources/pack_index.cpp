// Finding the packs and building the index of entry hashes; lookups.
#include "resources/pack_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "base/bytes.h"
#include "base/cp932.h"
#include "base/hash.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "platform/fs.h"
#include "platform/memory.h"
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
    char *c = (char *)KtMalloc(n + 1);
    if (c)
        std::memcpy(c, s, n + 1);
    return c;
}

static void EnsureDescrambleTables()
{
    if (!gDescrambleTablesBuilt)
        InitDescrambleTables();
}

// The block of the index arrays: hashes, pack numbers and positions, then
// the buckets.
static size_t IndexBlockSize(uint32_t entries) { return (size_t)entries * 12 + (kHashBuckets + 1) * 4; }

void FreePackIndex(void)
{
    for (int i = 0; i < kPackMaxFiles; i++) {
        std::free(gPackIndex.packNames[i]);
        std::free(gPackIndex.packPaths[i]);
    }
    for (int i = 0; i < 10; i++) {
        std::free(gPackIndex.updateNames[i]);
        std::free(gPackIndex.updatePaths[i]);
    }
    for (PackFile &f : gPackIndex.files) {
        f.owned = 1;
        ClosePackFile(&f);
    }
    PlatFreeLarge(gPackIndex.hashes, IndexBlockSize((uint32_t)gPackIndex.entryTotal));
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
// Building the index
//
// Each entry becomes a 64-bit key: its name hash above, its pack number and
// its index position below. The keys go through a stable radix sort on the
// hash, so that equal hashes keep index order; only within a run of equal
// hashes are names read back and compared, in index order, as the format's
// entry-by-entry build compares each new entry with the earlier ones of its
// hash. A failure stops the build where that build would stop: the first
// duplicate outside an update pack, or a damaged directory, whichever comes
// first in index order.

static const int kIndexBits = 18;  // index positions below 2^18 > 200,000
static const uint32_t kIndexMask = (1u << kIndexBits) - 1;
static const size_t kDirectoryChunk = 64 * 1024;

static inline uint32_t KeyIndex(uint64_t key) { return (uint32_t)key & kIndexMask; }
static inline uint32_t KeyPack(uint64_t key) { return ((uint32_t)key >> kIndexBits) & 127; }

static void DecodeName(const uint8_t *encoded, uint32_t length, char *out)
{
    for (uint32_t i = 0; i < length; i++)
        out[i] = (char)DecodePackNameByte(encoded[i]);
    out[length] = 0;
}

// What the build keeps while it runs.
struct IndexBuild {
    uint64_t *keys;     // index order (in the block of the three arrays)
    uint64_t *scratch;  // the sort's second buffer, n entries
    uint32_t count;     // entries read
    uint32_t failAt;    // index of a damaged directory's first entry not read, or UINT32_MAX
    int failCode;       // 104120, 901040 or 100010
    int failPack;
    uint32_t settingsAt;  // index of the first "ktbin\ktcfg.kbn", or UINT32_MAX
};

// Reads pack p's directory into the build, through one buffer of
// kDirectoryChunk bytes. 0, or -1 with the failure noted in b.
static int IndexPack(int p, IndexBuild *b, uint8_t *chunk)
{
    PackFile &pack = gPackIndex.files[p];
    if (OpenPackFile(&pack, gPackIndex.packPaths[p]) < 0) {
        b->failAt = b->count;
        b->failCode = kErrPackOpen;
        b->failPack = p;
        return -1;
    }
    uint32_t count = 0, dirSize = 0;
    if (SeekPackFile(&pack, 8) < 0 || ReadPackU32(&pack, &count) < 0 || ReadPackU32(&pack, &dirSize) < 0 ||
        (uint64_t)kPackHeaderSize + dirSize > pack.length ||
        (uint64_t)kPackHeaderSize + dirSize > UINT32_MAX ||
        (uint64_t)b->count + count > (uint64_t)gPackIndex.entryTotal) {
        b->failAt = b->count;
        b->failCode = kErrPackVersion;
        b->failPack = p;
        return -1;
    }
    static const char kSettingsName[] = "ktbin\\ktcfg.kbn";
    const uint32_t settingsLength = sizeof kSettingsName - 1;
    uint32_t at = 0;      // directory offset of chunk[0]
    uint32_t filled = 0;  // bytes in the chunk
    uint32_t used = 0;    // bytes of the chunk taken by whole entries
    for (uint32_t e = 0; e < count; e++) {
        // An entry is at most 27 + 255 bytes: refill when fewer are left.
        if (filled - used < kPackEntryFixedSize + 255 && at + filled < dirSize) {
            std::memmove(chunk, chunk + used, filled - used);
            at += used;
            filled -= used;
            used = 0;
            uint32_t want = (uint32_t)std::min<uint64_t>(kDirectoryChunk - filled, dirSize - at - filled);
            if (SeekPackFile(&pack, kPackHeaderSize + (uint64_t)at + filled) < 0 ||
                ReadPackBytes(&pack, chunk + filled, want) < 0) {
                b->failAt = b->count;
                b->failCode = kErrPackVersion;
                b->failPack = p;
                return -1;
            }
            filled += want;
        }
        const uint8_t *entry = chunk + used;
        uint32_t left = filled - used;
        if (left < 5 || left < kPackEntryFixedSize + gPackNameLengthTable[entry[4]]) {
            b->failAt = b->count;
            b->failCode = kErrPackVersion;
            b->failPack = p;
            return -1;
        }
        uint32_t length = gPackNameLengthTable[entry[4]];
        uint32_t k = b->count++;
        b->keys[k] = (uint64_t)LoadU32LE(entry) << 32 | (uint64_t)p << kIndexBits | k;
        gPackIndex.positions[k] = kPackHeaderSize + at + used + kPackEntryLengthOffset;
        if (length == settingsLength && b->settingsAt == UINT32_MAX) {
            char plain[256];
            DecodeName(entry + kPackEntryNameOffset, length, plain);
            if (CompareNoCaseCp932(plain, kSettingsName) == 0)
                b->settingsAt = k;
        }
        used += kPackEntryFixedSize + length;
    }
    return 0;
}

// Stable sort of n keys by their upper 32 bits: three passes of 11 bits,
// from keys to scratch and back; the result ends in scratch.
static void RadixSortKeys(uint64_t *keys, uint64_t *scratch, uint32_t n)
{
    static uint32_t counts[3][2048];
    std::memset(counts, 0, sizeof counts);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t h = (uint32_t)(keys[i] >> 32);
        counts[0][h & 2047]++;
        counts[1][(h >> 11) & 2047]++;
        counts[2][h >> 22]++;
    }
    for (auto &c : counts) {
        uint32_t sum = 0;
        for (uint32_t &v : c) {
            uint32_t here = v;
            v = sum;
            sum += here;
        }
    }
    uint64_t *from = keys, *to = scratch;
    for (int pass = 0; pass < 3; pass++) {
        int shift = 32 + pass * 11;
        for (uint32_t i = 0; i < n; i++) {
            uint64_t key = from[i];
            to[counts[pass][(key >> shift) & 2047]++] = key;
        }
        uint64_t *t = from;
        from = to;
        to = t;
    }
}

// The stored name of an entry, decoded: its length, or -1 when it cannot be
// read (one positioned read of the length byte and the name).
static int ReadStoredName(uint32_t pack, uint32_t position, char *out)
{
    PackFile &f = gPackIndex.files[pack];
    uint8_t bytes[256];
    if (!f.open || position >= f.length)
        return -1;
    uint64_t want = std::min<uint64_t>(sizeof bytes, f.length - position);
    if (PlatFileReadAt(f.fd, bytes, (size_t)want, f.base + position) != (int64_t)want)
        return -1;
    uint32_t length = gPackNameLengthTable[bytes[0]];
    if (1 + (uint64_t)length > want)
        return -1;
    DecodeName(bytes + 1, length, out);
    return (int)length;
}

// The duplicate check over the sorted keys, up to (not including) index
// position limit: within each run of equal hashes, each entry against the
// earlier entries of the run still in force. In an update pack a duplicate
// puts the earlier entry out of force (its hash becomes 0, or 1 when it was
// 0); elsewhere it is an error, and the first in index order is the one
// reported. *errorAt receives that entry (UINT32_MAX for none), errorName its name.
static int CheckDuplicates(uint64_t *sorted, uint32_t n, uint32_t limit, uint32_t *errorAt, char *errorName,
                           uint32_t *disabled, int *unreadPack)
{
    *errorAt = UINT32_MAX;
    *disabled = 0;
    for (uint32_t i = 0; i < n;) {
        uint32_t j = i + 1;
        while (j < n && sorted[j] >> 32 == sorted[i] >> 32)
            j++;
        if (j - i > 1) {
            // Names of the run, read when needed.
            uint32_t runLength = j - i;
            std::vector<std::string> names(runLength);
            std::vector<uint8_t> read(runLength, 0), inForce(runLength, 1);
            auto name = [&](uint32_t r) -> const std::string & {
                if (!read[r]) {
                    char plain[256];
                    uint64_t key = sorted[i + r];
                    int len = ReadStoredName(KeyPack(key), gPackIndex.positions[KeyIndex(key)], plain);
                    names[r].assign(plain, len < 0 ? 0 : (size_t)len);
                    read[r] = len < 0 ? 2 : 1;
                }
                return names[r];
            };
            for (uint32_t r = 1; r < runLength; r++) {
                uint64_t key = sorted[i + r];
                if (KeyIndex(key) >= limit || KeyIndex(key) >= *errorAt)
                    break;
                int update = IsUpdatePackName(gPackIndex.packNames[KeyPack(key)]);
                for (uint32_t q = 0; q < r; q++) {
                    if (!inForce[q] || CompareNoCaseCp932(name(q).c_str(), name(r).c_str()) != 0)
                        continue;
                    if (!update) {
                        *errorAt = KeyIndex(key);
                        std::memcpy(errorName, name(r).c_str(), name(r).size() + 1);
                        break;
                    }
                    inForce[q] = 0;
                    uint32_t h = (uint32_t)(sorted[i + q] >> 32);
                    sorted[i + q] = (uint64_t)(h == 0 ? 1 : 0) << 32 | (uint32_t)sorted[i + q];
                    (*disabled)++;
                }
                if (*errorAt == KeyIndex(key))
                    break;
            }
            for (uint32_t r = 0; r < runLength; r++) {
                if (read[r] == 2) {
                    *unreadPack = (int)KeyPack(sorted[i + r]);
                    return -1;
                }
            }
        }
        i = j;
    }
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

    uint32_t total = (uint32_t)gPackIndex.entryTotal;
    // The three arrays in one block; while the index is read, its first 8n
    // bytes hold the keys and the positions stand in index order.
    uint8_t *block = (uint8_t *)PlatAllocLarge(IndexBlockSize(total));
    uint64_t *scratch = (uint64_t *)PlatAllocLarge((size_t)total * 8);
    uint8_t *chunk = (uint8_t *)KtMalloc(kDirectoryChunk);
    if (!block || !scratch || !chunk) {
        PlatFreeLarge(block, IndexBlockSize(total));
        PlatFreeLarge(scratch, (size_t)total * 8);
        std::free(chunk);
        ReportError(kErrOutOfMemory, kFatal);
        return -1;
    }
    gPackIndex.hashes = (uint32_t *)block;
    gPackIndex.packNumbers = gPackIndex.hashes + total;
    gPackIndex.positions = gPackIndex.packNumbers + total;
    gPackIndex.buckets = gPackIndex.positions + total;

    IndexBuild b = {(uint64_t *)block, scratch, 0, UINT32_MAX, 0, 0, UINT32_MAX};
    for (int p = 0; p < gPackIndex.packCount; p++)
        if (IndexPack(p, &b, chunk) < 0)
            break;
    std::free(chunk);
    uint32_t n = b.count;
    RadixSortKeys(b.keys, scratch, n);
    uint64_t *sorted = scratch;

    char duplicate[256];
    uint32_t errorAt, disabled;
    int unreadPack = 0;
    int r = CheckDuplicates(sorted, n, b.failAt, &errorAt, duplicate, &disabled, &unreadPack);
    uint32_t stopAt = std::min(errorAt, b.failAt);
    // The settings file counts only when the build reached it.
    if (b.settingsAt != UINT32_MAX && b.settingsAt <= stopAt && b.settingsAt < n)
        gReleaseData = 1;
    if (r < 0 || stopAt != UINT32_MAX) {
        if (r < 0)
            ReportError(kErrPackOpen, kNotFatal, gPackIndex.packNames[unreadPack]);
        else if (errorAt != UINT32_MAX && errorAt <= b.failAt)
            ReportError(kErrPackDuplicateName, kNotFatal, duplicate);
        else if (b.failCode == kErrPackOpen)
            ReportError(kErrPackOpen, kFatal, gPackIndex.packNames[b.failPack]);
        else
            ReportError(kErrPackVersion, kFatal, gPackIndex.packNames[b.failPack]);
        PlatFreeLarge(scratch, (size_t)total * 8);
        return -1;
    }
    // Entries put out of force take their new hashes to the front, in index
    // order among their equals: sorted again from index order.
    if (disabled) {
        for (uint32_t i = 0; i < n; i++)
            b.keys[KeyIndex(sorted[i])] = sorted[i];
        RadixSortKeys(b.keys, scratch, n);
    }
    // The sorted keys become the three arrays; the positions are looked up in
    // index order and kept in the scratch keys' consumed words meanwhile.
    uint32_t *positionsSorted = (uint32_t *)scratch;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t key = sorted[i];
        gPackIndex.hashes[i] = (uint32_t)(key >> 32);
        gPackIndex.packNumbers[i] = KeyPack(key);
        positionsSorted[i] = gPackIndex.positions[KeyIndex(key)];
    }
    // Bucket by bucket, each walking over its entries: a branch that goes
    // the same way tens of times in a row (entry by entry, filling the
    // buckets it passes, it would go either way at random).
    for (uint32_t bucket = 0, i = 0; bucket <= kHashBuckets; bucket++) {
        while (i < n && gPackIndex.hashes[i] >> (32 - kHashBucketBits) < bucket)
            i++;
        gPackIndex.buckets[bucket] = i;
    }
    std::memcpy(gPackIndex.positions, positionsSorted, (size_t)n * 4);
    PlatFreeLarge(scratch, (size_t)total * 8);
    gPackIndex.entryTotal = (int32_t)n;
    return 0;
}

int OpenIndexedPack(PackFile *pack, int p)
{
    *pack = PackFile{};
    if (p < 0 || p >= gPackIndex.packCount)
        return -1;
    // The kept descriptor serves while the pack's name still stands for the
    // file indexed, as it was. A pack deleted, cut, replaced or rewritten
    // since is opened by its name again, as if nothing were kept, so that
    // the caller meets the file the game folder holds now. The kept one is
    // left as it is: lookups run on more than one thread.
    const PackFile &kept = gPackIndex.files[p];
    if (!kept.open || !PackFileUnchanged(&kept, gPackIndex.packPaths[p]))
        return OpenPackFile(pack, gPackIndex.packPaths[p]);
    *pack = kept;
    pack->owned = 0;
    pack->position = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Lookup

// The first index position whose hash is not below key: a halving search
// within the key's bucket.
static int LowerBound(uint32_t key)
{
    uint32_t top = key >> (32 - kHashBucketBits);
    int lo = (int)gPackIndex.buckets[top];
    int hi = (int)gPackIndex.buckets[top + 1];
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
        uint64_t pos = gPackIndex.positions[i];
        PackFile pack = {};
        if (OpenIndexedPack(&pack, p) < 0 || pos >= pack.length)
            return LostPack(&pack, kErrPackOpen, p, name);
        // The length byte, the name and the type byte in one positioned read.
        uint8_t bytes[1 + 255 + 1];
        uint64_t want = std::min<uint64_t>(sizeof bytes, pack.length - pos);
        if (PlatFileReadAt(pack.fd, bytes, (size_t)want, pack.base + pos) != (int64_t)want ||
            1 + (uint64_t)gPackNameLengthTable[bytes[0]] + 1 > want)
            return LostPack(&pack, kErrPackOpen, p, name);
        uint32_t length = gPackNameLengthTable[bytes[0]];
        char plain[256];
        DecodeName(bytes + 1, length, plain);
        if (CompareNoCaseCp932(plain, name) == 0) {
            record->kind = FileSourceKind::PackedFile;
            record->typeCode = (FileTypeCode)bytes[1 + length];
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
