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

struct FileSourceRecord;

struct PackIndex {
    char *packNames[100];  // as found, lower-cased (shown in messages)
    char *packPaths[100];  // native paths in their real case (opened)
    int32_t packCount;
    int32_t entryTotal;
    uint32_t *hashes;
    uint32_t *packNumbers;
    uint32_t *positions;    // of each entry's length byte, from the base
    char *updateNames[10];  // slots 1-9: "update1.kpf" ... as found
    char *updatePaths[10];
};
extern PackIndex gPackIndex;

// The native folder searched for packs; empty means the program folder.
extern char gPackFolder[1024];

int BuildPackIndex(void);
int FindPackFiles(int maxDepth, const char *root);
// name: the lower-cased path shown in messages; nativePath: the file opened.
int RegisterPackFile(const char *name, const char *nativePath);
void SortPackIndex(int lo, int hi);
void SwapPackIndexEntries(int i, int j);
// Frees the index (start-up builds it once; tests build it again).
void FreePackIndex(void);

// 2 found (the record's kind, type, pack number, position and index set), 0
// not found, -2 after a fatal report: the pack of a candidate cannot be
// opened or read (kErrPackOpen), or the entry at the indexed place now has a
// name of another hash (kErrPackEntryDamaged: the pack changed after the
// index was built).
int FindInPackIndex(FileSourceRecord *record, const char *name);
