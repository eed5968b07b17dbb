// Pack archives: finding the packs, the index of entry hashes built once at
// start-up, lookups that confirm the stored name, and reading entries (with
// inflation, the data hash check and the repair of one damaged block).
//
// Every field read from a pack is checked against the file: a pack whose
// directory does not fit its file, or whose entries run past the directory,
// is refused with error kErrPackVersion (the pack does not follow the format); an
// entry whose data or trailer lie outside the file is a damaged entry
// (kErrPackEntryDamaged). Nothing is ever read outside the file or the buffers.
#pragma once
#include <cstdint>

struct PlatFile;
struct FileSourceRecord;

struct PackFile {
    PlatFile *fd;
    uint8_t open;
    uint64_t base;    // where the pack starts in the file
    uint64_t length;  // bytes of the file from base on
};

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

int FindInPackIndex(FileSourceRecord *record, const char *name);
int ReadPackEntry(FileSourceRecord *record, const char *name);

// Pack files. Reads return 0 only when every byte asked for was read, and
// never go past the end of the file.
int OpenPackFile(PackFile *pack, const char *nativePath);
void ClosePackFile(PackFile *pack);
int SeekPackFile(PackFile *pack, uint64_t position);
uint64_t TellPackFile(PackFile *pack);
int ReadPackBytes(PackFile *pack, void *buffer, uint64_t n);
int ReadPackByte(PackFile *pack, uint8_t *out);
int ReadPackU32(PackFile *pack, uint32_t *out);
int ReadPackU64(PackFile *pack, uint64_t *out);

// 0 intact, 1 repaired (data fixed in place), -1 not repairable. Reads the
// trailer at the pack's current position (right after the data region).
int VerifyAndRepairData(PackFile *pack, uint8_t *data, uint32_t length, uint32_t expectedHash,
                        const char *name);
uint32_t ComputeCrc32(const uint8_t *data, uint32_t length);
