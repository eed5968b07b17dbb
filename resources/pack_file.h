// Pack files: a pack opened on its own file descriptor, standing alone or
// appended to the program, with reads that never go past its end.
#pragma once
#include <cstdint>

#include "platform/fs.h"

struct PackFile {
    PlatFile *fd;
    uint8_t open;
    uint8_t owned;              // closed by ClosePackFile (else a view of a pack the index keeps open)
    uint64_t base;              // where the pack starts in the file
    uint64_t length;            // bytes of the file from base on
    uint64_t position;          // from the base: reads are positioned, the file's own position is not used
    PlatFileIdentity identity;  // of the file when it was opened
};

// Reads return 0 only when every byte asked for was read, and never go past
// the end of the file.
int OpenPackFile(PackFile *pack, const char *nativePath);
void ClosePackFile(PackFile *pack);
// 1 when the name a pack was opened by (as OpenPackFile resolves it) still
// stands for that same file, neither cut, grown nor rewritten since; 0 when
// it has gone or changed, and reads on the open pack would not give what
// opening the name again gives.
int PackFileUnchanged(const PackFile *pack, const char *nativePath);
int SeekPackFile(PackFile *pack, uint64_t position);
uint64_t TellPackFile(PackFile *pack);
int ReadPackBytes(PackFile *pack, void *buffer, uint64_t n);
int ReadPackByte(PackFile *pack, uint8_t *out);
int ReadPackU32(PackFile *pack, uint32_t *out);
int ReadPackU64(PackFile *pack, uint64_t *out);
