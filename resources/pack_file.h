// Pack files: a pack opened on its own file descriptor, standing alone or
// appended to the program, with reads that never go past its end.
#pragma once
#include <cstdint>

struct PlatFile;

struct PackFile {
    PlatFile *fd;
    uint8_t open;
    uint64_t base;    // where the pack starts in the file
    uint64_t length;  // bytes of the file from base on
};

// Reads return 0 only when every byte asked for was read, and never go past
// the end of the file.
int OpenPackFile(PackFile *pack, const char *nativePath);
void ClosePackFile(PackFile *pack);
int SeekPackFile(PackFile *pack, uint64_t position);
uint64_t TellPackFile(PackFile *pack);
int ReadPackBytes(PackFile *pack, void *buffer, uint64_t n);
int ReadPackByte(PackFile *pack, uint8_t *out);
int ReadPackU32(PackFile *pack, uint32_t *out);
int ReadPackU64(PackFile *pack, uint64_t *out);
