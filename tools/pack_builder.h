// The pack builder: writes pack archives (".kpf") for games, fixtures and
// tests, with stored or zlib entries, their type bytes, optional repair
// trailers, and chosen damage; and appends pack data to a program file the
// way a single-file game carries it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PackBuildEntry {
    std::string name;           // plain name in normal form: "cg\bg01.png"
    std::vector<uint8_t> data;  // the file
    uint8_t typeCode = 0;       // FileTypeCode stored with the entry
    uint8_t compression = 0;    // 0 stored, 1 zlib; other values are written as they are (data stored)
    int level = 9;              // zlib level
    // With compression 1: the file is stored (compression 0) instead when zlib
    // does not make it at least 5 % smaller (PNG, JPEG, WebP), so that reading
    // it costs no inflate.
    bool storeIncompressible = false;
    bool trailer = false;                // write a repair trailer after the data region
    bool zeroTrailer = false;            // write a trailer whose parity length is 0
    std::vector<uint32_t> damageBlocks;  // 1,024-byte blocks of the stored bytes to damage after hashing
    bool overrideNameHash = false;
    uint32_t nameHash = 0;
};

struct PackBuildOptions {
    uint8_t magic[4] = {'K', 'P', 'F', 0};
    uint32_t version = 555;
    bool overrideEntryCount = false;  // header claims this many entries
    uint32_t entryCount = 0;
    bool overrideDirectorySize = false;
    uint32_t directorySize = 0;
};

// Where the builder put each entry, so that tests can damage chosen fields.
struct PackEntryLayout {
    uint64_t entryOffset;   // the entry's name hash
    uint64_t fieldsOffset;  // its type byte (after the name)
    uint64_t dataOffset;
    uint32_t storedSize;
    uint64_t trailerOffset;  // end of the data region
};

uint32_t PackNameHash(const std::string &name);

int BuildPackBytes(const std::vector<PackBuildEntry> &entries, const PackBuildOptions &options,
                   std::vector<uint8_t> *out, std::vector<PackEntryLayout> *layout);
int WritePackFile(const char *path, const std::vector<PackBuildEntry> &entries,
                  const PackBuildOptions &options, std::vector<PackEntryLayout> *layout);

// A file's bytes; 0 or -1.
int ReadFileBytes(const char *path, std::vector<uint8_t> *out);
int WriteFileBytes(const char *path, const std::vector<uint8_t> &bytes);

// Appends the 16-byte "KTER" header, the picture and the pack to the program
// file; *offset receives O, the header's position. The pack data start at
// O + 16 + picture size.
int AppendPackToProgram(const char *programPath, const std::vector<uint8_t> &pack,
                        const std::vector<uint8_t> &picture, uint32_t *offset);

// Packs every file under folder (names relative to it, lower-cased,
// backslash-separated), compressed at level unless zlib shrinks it by less than
// 5 % (or all stored when level < 0). Each entry's type comes from its
// extension; a file "NAME.EXT.kcg" with a picture extension EXT is a KCG
// picture stored as "NAME.EXT", the name scripts use.
int BuildPackFromFolder(const char *folder, int level, bool trailers, std::vector<PackBuildEntry> *entries);
