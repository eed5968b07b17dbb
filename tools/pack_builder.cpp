/*
 * Builds pack archives in memory: a header, then a directory whose per-entry data fields start as
 * zeros, then each entry's data region, with the fields patched once the region's offset, sizes
 * and hash are known. Entry flags and options let callers write chosen inconsistencies on purpose:
 * overridden counts, sizes and name hashes, damaged blocks after hashing, and zero-length
 * trailers. The remaining functions read and write whole files, append a pack behind a program
 * file, and turn a folder tree into sorted entries for BuildPackBytes.
 */
#include "tools/pack_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <zlib.h>

#include "base/hash.h"
#include "resources/pack_format.h"

namespace {

// All Put helpers append little-endian, least significant byte first.
void PutU16(std::vector<uint8_t> *b, uint16_t v)
{
    b->push_back((uint8_t)v);
    b->push_back((uint8_t)(v >> 8));
}
void PutU32(std::vector<uint8_t> *b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b->push_back((uint8_t)(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t> *b, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        b->push_back((uint8_t)(v >> (8 * i)));
}
// The Set helpers overwrite bytes already present, so at plus the width must lie inside the
// buffer.
void SetU32(std::vector<uint8_t> *b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        (*b)[at + i] = (uint8_t)(v >> (8 * i));
}
void SetU64(std::vector<uint8_t> *b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        (*b)[at + i] = (uint8_t)(v >> (8 * i));
}

// Block size shared by the repair trailer and by damageBlocks.
const uint32_t kBlock = 1024;

// Trailer layout: block size, block count, the low 16 bits of each block's CRC-32, then one
// kBlock-byte parity block that XORs all blocks together, with a short last block counting as
// zero-padded. For 2500 stored bytes there are 3 blocks, the last holding 452 bytes. Empty data
// gives 0 blocks and an all-zero parity block.
void AppendTrailer(std::vector<uint8_t> *b, const std::vector<uint8_t> &stored)
{
    uint32_t blocks = (uint32_t)((stored.size() + kBlock - 1) / kBlock);
    PutU32(b, kBlock);
    PutU32(b, blocks);
    std::vector<uint8_t> parity(kBlock, 0);
    for (uint32_t k = 0; k < blocks; k++) {
        size_t start = (size_t)k * kBlock;
        size_t n = stored.size() - start < kBlock ? stored.size() - start : kBlock;
        PutU16(b, (uint16_t)Crc32(stored.data() + start, n));
        for (size_t i = 0; i < n; i++)
            parity[i] ^= stored[start + i];
    }
    b->insert(b->end(), parity.begin(), parity.end());
}

}  // namespace

uint32_t PackNameHash(const std::string &name) { return MurmurHash2(name.data(), name.size(), 0); }

int BuildPackBytes(const std::vector<PackBuildEntry> &entries, const PackBuildOptions &options,
                   std::vector<uint8_t> *out, std::vector<PackEntryLayout> *layout)
{
    out->clear();
    if (layout)
        layout->clear();
    // Names longer than 255 bytes are rejected because their length is written as one byte.
    uint32_t dirSize = 0;
    for (const PackBuildEntry &e : entries) {
        if (e.name.size() > 255)
            return -1;
        dirSize += kPackEntryFixedSize + (uint32_t)e.name.size();
    }

    // Header.
    out->insert(out->end(), options.magic, options.magic + 4);
    PutU32(out, options.version);
    PutU32(out, options.overrideEntryCount ? options.entryCount : (uint32_t)entries.size());
    PutU32(out, options.overrideDirectorySize ? options.directorySize : dirSize);
    // The header is zero-padded to kPackHeaderSize, so the directory always starts at that offset.
    out->resize(kPackHeaderSize, 0);

    // Directory with the data fields patched in below.
    std::vector<size_t> fieldAt;
    for (const PackBuildEntry &e : entries) {
        PackEntryLayout l = {};
        l.entryOffset = out->size();
        PutU32(out, e.overrideNameHash ? e.nameHash : PackNameHash(e.name));
        out->push_back(EncodePackNameLength((uint8_t)e.name.size()));
        for (char c : e.name)
            out->push_back(EncodePackNameByte((uint8_t)c));
        l.fieldsOffset = out->size();
        // Remembers where each entry's type byte sits so the data loop can patch that entry's
        // fields.
        fieldAt.push_back(out->size());
        out->push_back(e.typeCode);
        out->push_back(e.compression);
        PutU32(out, 0);  // size
        PutU32(out, 0);  // stored size
        PutU64(out, 0);  // data offset
        PutU32(out, 0);  // data hash
        if (layout)
            layout->push_back(l);
    }

    // Data regions.
    for (size_t i = 0; i < entries.size(); i++) {
        const PackBuildEntry &e = entries[i];
        std::vector<uint8_t> stored;
        if (e.compression == 1) {
            // compressBound gives the worst-case size, and compress2 shrinks room to the bytes
            // actually produced.
            uLongf room = compressBound((uLong)e.data.size());
            stored.resize(room);
            if (compress2(stored.data(), &room, e.data.data(), (uLong)e.data.size(), e.level) != Z_OK)
                return -1;
            stored.resize(room);
            // Compressed data is kept only if it is at most size minus size/20. A 1000-byte file
            // must compress to 950 bytes or fewer, otherwise the raw bytes are stored and the
            // entry's compression byte is rewritten to 0. An empty file always ends up stored,
            // since zlib output is never empty.
            if (e.storeIncompressible && stored.size() > e.data.size() - e.data.size() / 20) {
                stored = e.data;
                (*out)[fieldAt[i] + kPackEntryCompressionAfterName] = 0;
            }
        } else {
            stored = e.data;
        }
        // The hash and sizes describe the intact stored bytes; the size field keeps the
        // uncompressed length.
        uint32_t hash = MurmurHash2(stored.data(), stored.size(), 0);
        uint64_t dataOffset = out->size();
        size_t f = fieldAt[i];
        SetU32(out, f + kPackEntrySizeAfterName, (uint32_t)e.data.size());
        SetU32(out, f + kPackEntryStoredSizeAfterName, (uint32_t)stored.size());
        SetU64(out, f + kPackEntryDataOffsetAfterName, dataOffset);
        SetU32(out, f + kPackEntryDataHashAfterName, hash);

        std::vector<uint8_t> written = stored;
        // Damage goes to a copy, so the recorded hash and the trailer still reflect the intact
        // bytes. Blocks past the end are skipped. In a full block, bytes 0, 97, …, 970 are XORed,
        // which is 11 bytes.
        for (uint32_t block : e.damageBlocks) {
            size_t start = (size_t)block * kBlock;
            if (start >= written.size())
                continue;
            size_t n = written.size() - start < kBlock ? written.size() - start : kBlock;
            // Flip bytes spread over the block.
            for (size_t k = 0; k < n; k += 97)
                written[start + k] ^= 0xA5;
        }
        out->insert(out->end(), written.begin(), written.end());
        if (layout) {
            (*layout)[i].dataOffset = dataOffset;
            (*layout)[i].storedSize = (uint32_t)stored.size();
            (*layout)[i].trailerOffset = out->size();
        }
        // A block size and a block count of 0, with no CRCs and no parity.
        if (e.zeroTrailer) {
            PutU32(out, 0);
            PutU32(out, 0);
        } else if (e.trailer) {
            AppendTrailer(out, stored);
        }
    }
    return 0;
}

// Reads in 64 KiB chunks. If the open fails, out is left untouched; a read error returns -1 with
// out partly filled.
int ReadFileBytes(const char *path, std::vector<uint8_t> *out)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return -1;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    int bad = std::ferror(f);
    std::fclose(f);
    return bad ? -1 : 0;
}

int WriteFileBytes(const char *path, const std::vector<uint8_t> &bytes)
{
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return -1;
    // An empty vector skips fwrite and still creates an empty file. A short write or a failed
    // fclose returns -1.
    size_t n = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    int closed = std::fclose(f);
    return n == bytes.size() && closed == 0 ? 0 : -1;
}

int WritePackFile(const char *path, const std::vector<PackBuildEntry> &entries,
                  const PackBuildOptions &options, std::vector<PackEntryLayout> *layout)
{
    std::vector<uint8_t> bytes;
    if (BuildPackBytes(entries, options, &bytes, layout) < 0)
        return -1;
    return WriteFileBytes(path, bytes);
}

int AppendPackToProgram(const char *programPath, const std::vector<uint8_t> &pack,
                        const std::vector<uint8_t> &picture, uint32_t *offset)
{
    std::vector<uint8_t> program;
    // The header offset is written as 32 bits, so larger programs are refused.
    if (ReadFileBytes(programPath, &program) < 0 || program.size() > UINT32_MAX)
        return -1;
    uint32_t o = (uint32_t)program.size();
    program.insert(program.end(), kPackAppendedMagic, kPackAppendedMagic + 4);
    // The 16-byte header holds the magic, the header-plus-picture length, the picture length and a
    // zero word.
    PutU32(&program, kPackAppendedHeaderSize + (uint32_t)picture.size());
    PutU32(&program, (uint32_t)picture.size());
    PutU32(&program, 0);
    program.insert(program.end(), picture.begin(), picture.end());
    program.insert(program.end(), pack.begin(), pack.end());
    // The whole program file is rewritten, and *offset is set only on success.
    if (WriteFileBytes(programPath, program) < 0)
        return -1;
    if (offset)
        *offset = o;
    return 0;
}

// Matches by case-sensitive suffix, so callers lower-case names first. An unknown extension gives
// 0.
static uint8_t TypeOfName(const std::string &name)
{
    static const struct {
        const char *ext;
        uint8_t code;
    } kTypes[] = {{".bmp", 1}, {".png", 2}, {".jpg", 3}, {".gif", 4}, {".wav", 5},
                  {".ogg", 6}, {".psd", 7}, {".kcg", 8}, {".psb", 9}, {".webp", 10}};
    for (const auto &t : kTypes) {
        size_t n = std::strlen(t.ext);
        if (name.size() >= n && name.compare(name.size() - n, n, t.ext) == 0)
            return t.code;
    }
    return 0;
}

int BuildPackFromFolder(const char *folder, int level, bool trailers, std::vector<PackBuildEntry> *entries)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    // The error_code form stops the walk on the first error instead of throwing.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path());
    }
    if (ec)
        return -1;
    // Sorting by path makes the entry order the same on every run.
    std::sort(files.begin(), files.end());
    for (const fs::path &p : files) {
        PackBuildEntry e;
        std::string rel = fs::relative(p, folder, ec).generic_string();
        if (ec)
            return -1;
        // Converts to backslash separators and ASCII lower case.
        for (char &c : rel) {
            if (c == '/')
                c = '\\';
            else if (c >= 'A' && c <= 'Z')
                c = (char)(c - 'A' + 'a');
        }
        // "name.png.kcg": a KCG picture that scripts ask for as "name.png" (or
        // "name"), as a pack entry's type may differ from its name's extension.
        const std::string kKcg = ".kcg";
        // For example, "CG/bg01.png.kcg" becomes rel "cg\bg01.png.kcg" and inner "cg\bg01.png"
        // with type 2, so the entry is named "cg\bg01.png" while typeCode stays 8, taken from rel.
        // A non-picture inner name such as "x.wav" keeps the ".kcg" name.
        std::string inner = TypeOfName(rel) == 8 ? rel.substr(0, rel.size() - kKcg.size()) : "";
        uint8_t innerType = TypeOfName(inner);
        bool kcgUnderName =
            innerType == 1 || innerType == 2 || innerType == 3 || innerType == 4 || innerType == 10;
        e.name = kcgUnderName ? inner : rel;
        if (ReadFileBytes(p.c_str(), &e.data) < 0)
            return -1;
        e.typeCode = TypeOfName(rel);
        // A negative level stores every entry; the level of 9 is then never used.
        e.compression = level >= 0 ? 1 : 0;
        e.level = level >= 0 ? level : 9;
        e.storeIncompressible = true;
        e.trailer = trailers;
        entries->push_back(e);
    }
    return 0;
}
