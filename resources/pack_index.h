// The pack index: finding the packs, the index of entry hashes built once at
// start-up, and lookups that confirm the stored name. Reading an entry is
// resources/pack_reader.h's, the pack files themselves resources/pack_file.h's.
//
// Every field read from a pack is checked against the file: a pack whose
// directory does not fit its file, or whose entries run past the directory,
// is refused with error kErrPackVersion (the pack does not follow the format); an
// entry whose data or trailer lie outside the file is a damaged entry
// (kErrPackEntryDamaged). Nothing is ever read outside the file or the buffers.
#pragma once
#include <cstdint>

#include "resources/pack_file.h"
#include "resources/pack_format.h"

struct FileSourceRecord;

const int kHashBucketBits = 12;
const uint32_t kHashBuckets = 1u << kHashBucketBits;

struct PackIndex {
    char *packNames[kPackMaxFiles];  // as found, lower-cased (shown in messages)
    char *packPaths[kPackMaxFiles];  // native paths in their real case (opened)
    int32_t packCount;
    int32_t entryTotal;
    // Four arrays in one block (PlatAllocLarge): entryTotal hashes, pack
    // numbers and positions, then kHashBuckets + 1 bucket starts.
    uint32_t *hashes;
    uint32_t *packNumbers;
    uint32_t *positions;  // of each entry's length byte, from the base
    // The first index position of each value of a hash's top kHashBucketBits
    // bits (and entryTotal at the end): a lookup searches only its bucket.
    uint32_t *buckets;
    char *updateNames[10];  // slots 1-9: "update1.kpf" ... as found
    char *updatePaths[10];
    // Each indexed pack stays open from the build on: a lookup asks the
    // pack's name whether it still opens this file (a changed pack is
    // opened again) and reads a stored name with one positioned read; an
    // entry is read without opening the file again.
    PackFile files[kPackMaxFiles];
};
extern PackIndex gPackIndex;

// The native folder searched for packs; empty means the program folder.
extern char gPackFolder[1024];

// Finds and registers the packs, streams each directory through one buffer, sorts
// the entries by hash with a stable radix sort (update packs keep their
// order among equal hashes) and compares names only within runs of equal
// hashes. The entries, the duplicate reports and the update-pack overrides
// are those of the entry-by-entry build the format describes.
int BuildPackIndex(void);
int FindPackFiles(int maxDepth, const char *root);
// name: the lower-cased path shown in messages; nativePath: the file opened.
int RegisterPackFile(const char *name, const char *nativePath);
// Frees the index (start-up builds it once; tests build it again).
void FreePackIndex(void);

// 2 found (the record's kind, type, pack number, position and index set), 0
// not found, -2 after a fatal report: the pack of a candidate cannot be
// opened or read (kErrPackOpen), or the entry at the indexed place now has a
// name of another hash (kErrPackEntryDamaged: the pack changed after the
// index was built).
int FindInPackIndex(FileSourceRecord *record, const char *name);
// Indexed pack p for reading: a view of the descriptor kept since the build
// while the pack's name still stands for that file unchanged, else the file
// opened by its name again (closed by ClosePackFile, which leaves a view's
// descriptor open). 0, or -1 when the pack cannot be opened.
int OpenIndexedPack(PackFile *pack, int p);
