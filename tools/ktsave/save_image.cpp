// Save images for tests and by hand.
#include "tools/ktsave/save_image.h"

#include <cstdio>
#include <cstring>
#include <snappy-c.h>
#include <zlib.h>

#include "base/bytes.h"

namespace {

// Builds and reads save images: a 4,112-byte header (the magic "RERI", a version, a record count,
// the word 1024, then a table of 1,024 offsets at byte 16, since 16 + 4 × 1,024 = 4,112), followed
// by records laid end to end. Each record is a slot word and a 12-byte body (kind, format, 16-bit
// variable, stored size, plain size) before its stored bytes. Payload helpers make plain bytes,
// record helpers compress them, BuildSaveImage lays records out and fills the table, and
// ParseSaveImage, DecodeRecordPayload and FindRecord undo that. DamageSaveImage edits a built
// image in place so that reading it fails in a known way.
constexpr uint32_t kHeader = 4112;

// Grows the vector by four bytes first, so StoreU32LE writes the little-endian word inside it.
void Put32(std::vector<uint8_t> *v, uint32_t x)
{
    v->resize(v->size() + 4);
    StoreU32LE(v->data() + v->size() - 4, x);
}
// Overwrites in place without growing; the caller keeps at + 4 within the vector.
void Set32(std::vector<uint8_t> *v, size_t at, uint32_t x) { StoreU32LE(v->data() + at, x); }
uint32_t Get32(const uint8_t *p) { return LoadU32LE(p); }

// All 32-bit little-endian words: type, number of dims, each dim, dataSize. With dims {2, 3} the
// header is 20 bytes.
std::vector<uint8_t> Head(uint32_t type, const std::vector<uint32_t> &dims, uint32_t dataSize)
{
    std::vector<uint8_t> v;
    Put32(&v, type);
    Put32(&v, (uint32_t)dims.size());
    for (uint32_t d : dims)
        Put32(&v, d);
    Put32(&v, dataSize);
    return v;
}

// Sized to Snappy's worst case, then shrunk to the length snappy_compress reports back in room.
std::vector<uint8_t> Snappy(const std::vector<uint8_t> &in)
{
    size_t room = snappy_max_compressed_length(in.size());
    std::vector<uint8_t> out(room);
    snappy_compress((const char *)in.data(), in.size(), (char *)out.data(), &room);
    out.resize(room);
    return out;
}

// compressBound gives the largest possible output; compress2 lowers room to the bytes actually
// written.
std::vector<uint8_t> Zlib(const std::vector<uint8_t> &in, int level)
{
    uLongf room = compressBound(in.size());
    std::vector<uint8_t> out(room);
    compress2(out.data(), &room, in.data(), in.size(), level);
    out.resize(room);
    return out;
}

// Variable goes low byte first. GroupRecord nests these bodies without slot words.
void PutBody(std::vector<uint8_t> *v, const SaveImageRecord &r)
{
    v->push_back(r.kind);
    v->push_back(r.format);
    v->push_back((uint8_t)r.variable);
    v->push_back((uint8_t)(r.variable >> 8));
    Put32(v, (uint32_t)r.data.size());
    Put32(v, r.plainSize);
    v->insert(v->end(), r.data.begin(), r.data.end());
}

}  // namespace

// dataSize is written as given, so it can disagree with data.size() in damaged payloads.
std::vector<uint8_t> SavedRaw(uint32_t type, const std::vector<uint32_t> &dims, uint32_t dataSize,
                              const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> v = Head(type, dims, dataSize);
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// Shifting the unsigned form makes each value eight little-endian bytes on any host, so -1 gives
// eight 0xFF bytes.
std::vector<uint8_t> SavedInts(const std::vector<uint32_t> &dims, const std::vector<int64_t> &values)
{
    std::vector<uint8_t> data;
    for (int64_t x : values)
        for (int i = 0; i < 8; i++)
            data.push_back((uint8_t)((uint64_t)x >> (8 * i)));
    return SavedRaw(1, dims, (uint32_t)data.size(), data);
}

// Copied in host byte order; the empty check keeps memcpy away from an empty vector's data
// pointer.
std::vector<uint8_t> SavedDoubles(const std::vector<uint32_t> &dims, const std::vector<double> &values)
{
    std::vector<uint8_t> data(8 * values.size());
    if (!values.empty())
        std::memcpy(data.data(), values.data(), data.size());
    return SavedRaw(2, dims, (uint32_t)data.size(), data);
}

// Each text is a 32-bit length then its bytes with no terminator, so {"ab", ""} gives 10 bytes.
std::vector<uint8_t> SavedTexts(const std::vector<uint32_t> &dims, const std::vector<std::string> &values)
{
    std::vector<uint8_t> data;
    for (const std::string &s : values) {
        Put32(&data, (uint32_t)s.size());
        data.insert(data.end(), s.begin(), s.end());
    }
    return SavedRaw(3, dims, (uint32_t)data.size(), data);
}

// The block is always 1,680 bytes whatever blockSize says, so another blockSize makes the first
// word disagree with it; negative sizes are stored in two's-complement form.
std::vector<uint8_t> LayerSnapshot(int32_t width, int32_t height, const std::vector<uint8_t> &pixels,
                                   uint32_t blockSize)
{
    std::vector<uint8_t> v;
    Put32(&v, blockSize);
    Put32(&v, (uint32_t)pixels.size());
    std::vector<uint8_t> block(1680, 0);
    Set32(&block, 136, (uint32_t)width);
    Set32(&block, 140, (uint32_t)height);
    v.insert(v.end(), block.begin(), block.end());
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
}

// Kind 0 and format 1 come from the defaults; plainSize is the size before Snappy, which decoding
// checks.
SaveImageRecord VariableRecord(uint32_t slot, uint16_t variable, const std::vector<uint8_t> &payload)
{
    SaveImageRecord r;
    r.slot = slot;
    r.variable = variable;
    r.plainSize = (uint32_t)payload.size();
    r.data = Snappy(payload);
    return r;
}

SaveImageRecord LayerRecord(uint32_t slot, const std::vector<uint8_t> &snapshot)
{
    SaveImageRecord r;
    r.slot = slot;
    r.kind = 1;
    r.plainSize = (uint32_t)snapshot.size();
    // Level 9; plainSize is the exact size decoding expects.
    r.data = Zlib(snapshot, 9);
    return r;
}

// Member bodies are stored as they are, concatenated; plainSize counts 12 header bytes plus each
// member's plain size, so it can differ from data.size() when members are compressed.
SaveImageRecord GroupRecord(uint32_t slot, const std::vector<SaveImageRecord> &members)
{
    SaveImageRecord r;
    r.slot = slot;
    r.kind = 2;
    for (const SaveImageRecord &m : members) {
        PutBody(&r.data, m);
        r.plainSize += 12 + m.plainSize;
    }
    return r;
}

// Always 500 entries: plain length and packed length words, then zlib level 1 bytes; a missing or
// empty save gives two zero words. plainSize sums 8 + plain length per entry, the size of the
// bundle's decoded output.
SaveImageRecord BundleRecord(const std::vector<std::vector<uint8_t>> &memorySaves)
{
    SaveImageRecord r;
    r.slot = 1024;
    for (size_t i = 0; i < 500; i++) {
        const std::vector<uint8_t> empty;
        const std::vector<uint8_t> &m = i < memorySaves.size() ? memorySaves[i] : empty;
        std::vector<uint8_t> packed = m.empty() ? std::vector<uint8_t>() : Zlib(m, 1);
        Put32(&r.data, (uint32_t)m.size());
        Put32(&r.data, (uint32_t)packed.size());
        r.data.insert(r.data.end(), packed.begin(), packed.end());
        r.plainSize += 8 + (uint32_t)m.size();
    }
    return r;
}

// A repeated slot ends with the table pointing at its last record; slots outside 1 to 1,024 get no
// entry.
std::vector<uint8_t> BuildSaveImage(const std::vector<SaveImageRecord> &records)
{
    std::vector<uint8_t> v = {'R', 'E', 'R', 'I'};
    Put32(&v, 480);
    Put32(&v, (uint32_t)records.size());
    Put32(&v, 1024);
    // Zero-filling makes unused table entries 0, which FindRecord reads as no record; the first
    // record starts at 4,112.
    v.resize(kHeader, 0);
    for (const SaveImageRecord &r : records) {
        if (r.slot >= 1 && r.slot <= 1024)
            Set32(&v, 16 + 4 * (r.slot - 1), (uint32_t)v.size());
        Put32(&v, r.slot);
        PutBody(&v, r);
    }
    return v;
}

// Version, count and table entries are read but not checked. An image of exactly 4,112 bytes
// parses with no records.
int ParseSaveImage(const std::vector<uint8_t> &b, SaveImage *out, std::string *error)
{
    *out = SaveImage();
    if (b.size() < kHeader || std::memcmp(b.data(), "RERI", 4) != 0) {
        *error = "not a save image";
        return -1;
    }
    out->version = Get32(&b[4]);
    out->count = Get32(&b[8]);
    for (uint32_t s = 0; s < 1024; s++)
        out->table[s] = Get32(&b[16 + 4 * s]);
    size_t pos = kHeader;
    while (pos < b.size()) {
        if (b.size() - pos < 16) {
            *error = "a record header cut short at " + std::to_string(pos);
            return -1;
        }
        SaveImageRecord r;
        r.offset = (uint32_t)pos;
        r.slot = Get32(&b[pos]);
        r.kind = b[pos + 4];
        r.format = b[pos + 5];
        r.variable = (uint16_t)(b[pos + 6] | b[pos + 7] << 8);
        uint32_t stored = Get32(&b[pos + 8]);
        r.plainSize = Get32(&b[pos + 12]);
        // At least 16 bytes remain here, so the subtraction cannot wrap.
        if (stored > b.size() - pos - 16) {
            *error = "record data past the end at " + std::to_string(pos);
            return -1;
        }
        r.data.assign(b.begin() + (long)pos + 16, b.begin() + (long)(pos + 16 + stored));
        out->records.push_back(std::move(r));
        pos += 16 + stored;
    }
    return 0;
}

// Kind 2 comes back as stored, kind 1 is zlib, any other kind in slot 1024 is the bundle, the rest
// is Snappy.
int DecodeRecordPayload(const SaveImageRecord &r, std::vector<uint8_t> *plain, std::string *error)
{
    plain->clear();
    if (r.kind == 2) {
        *plain = r.data;
        return 0;
    }
    if (r.kind == 1) {
        uLongf n = r.plainSize;
        plain->resize(n);
        if (uncompress(plain->data(), &n, r.data.data(), r.data.size()) != Z_OK || n != r.plainSize) {
            *error = "zlib data broken";
            return -1;
        }
        return 0;
    }
    if (r.slot == 1024) {
        size_t pos = 0;
        // Fewer than eight trailing bytes are ignored. Each entry comes out as its two words then
        // its plain bytes; r.plainSize is not checked here.
        while (pos + 8 <= r.data.size()) {
            uint32_t length = Get32(&r.data[pos]), stored = Get32(&r.data[pos + 4]);
            Put32(plain, length);
            Put32(plain, stored);
            pos += 8;
            // A zero length means no packed bytes follow, as BundleRecord writes for an empty
            // save.
            if (!length)
                continue;
            if (stored > r.data.size() - pos) {
                *error = "bundle entry past the record";
                return -1;
            }
            std::vector<uint8_t> m(length);
            uLongf n = length;
            if (uncompress(m.data(), &n, &r.data[pos], stored) != Z_OK || n != length) {
                *error = "bundle entry broken";
                return -1;
            }
            plain->insert(plain->end(), m.begin(), m.end());
            pos += stored;
        }
        return 0;
    }
    size_t n = 0;
    // The preamble's length must equal plainSize before any buffer is sized from it.
    if (snappy_uncompressed_length((const char *)r.data.data(), r.data.size(), &n) != SNAPPY_OK ||
        n != r.plainSize) {
        *error = "snappy data broken";
        return -1;
    }
    plain->resize(n);
    if (snappy_uncompress((const char *)r.data.data(), r.data.size(), (char *)plain->data(), &n) !=
        SNAPPY_OK) {
        *error = "snappy data broken";
        return -1;
    }
    return 0;
}

const SaveImageRecord *FindRecord(const SaveImage &image, uint32_t slot)
{
    // The entry must equal a parsed record's offset exactly, so a table entry pointing into a
    // record gives null.
    if (slot < 1 || slot > 1024 || !image.table[slot - 1])
        return nullptr;
    for (const SaveImageRecord &r : image.records) {
        if (r.offset == image.table[slot - 1])
            return &r;
    }
    return nullptr;
}

// Records are found through each table, so equal records at different offsets compare equal; slots
// come out ascending.
std::vector<uint32_t> CompareSaveImages(const SaveImage &a, const SaveImage &b)
{
    std::vector<uint32_t> differ;
    for (uint32_t s = 1; s <= 1024; s++) {
        const SaveImageRecord *x = FindRecord(a, s), *y = FindRecord(b, s);
        if (!x && !y)
            continue;
        if (!x || !y || x->kind != y->kind || x->format != y->format || x->variable != y->variable ||
            x->plainSize != y->plainSize || x->data != y->data)
            differ.push_back(s);
    }
    return differ;
}

const std::vector<std::string> &DamageKinds()
{
    static const std::vector<std::string> kinds = {"magic",  "version",  "slot", "offset", "misplaced",
                                                   "stored", "truncate", "data", "count"};
    return kinds;
}

// Header damages need only 4,112 bytes; record damages need the first record's 16 header bytes at
// 4,112.
int DamageSaveImage(std::vector<uint8_t> *bytes, const std::string &kind)
{
    std::vector<uint8_t> &b = *bytes;
    if (b.size() < kHeader)
        return -1;
    bool hasRecord = b.size() >= kHeader + 16;
    if (kind == "magic") {
        b[0] = 'X';
    } else if (kind == "version") {
        Set32(&b, 4, 481);
    } else if (kind == "count") {
        Set32(&b, 8, Get32(&b[8]) + 7);
    } else if (kind == "offset") {
        Set32(&b, 16, (uint32_t)b.size() + 100);
    } else if (kind == "truncate") {
        b.pop_back();
    } else if (!hasRecord) {
        return -1;
    } else if (kind == "slot") {
        Set32(&b, kHeader, 5000);
    } else if (kind == "misplaced") {
        uint32_t slot = Get32(&b[kHeader]);
        if (slot < 1 || slot > 1024)
            return -1;
        // Points that slot's entry 6 bytes into the first record's header, where no record starts,
        // so FindRecord returns null.
        Set32(&b, 16 + 4 * (slot - 1), kHeader + 6);
    } else if (kind == "stored") {
        // The image size exceeds what remains after the first record's header, so parsing fails at
        // 4,112.
        Set32(&b, kHeader + 8, (uint32_t)b.size());
    } else if (kind == "data") {
        uint32_t stored = Get32(&b[kHeader + 8]);
        // Bounded by both the stored size and the image end.
        for (size_t i = kHeader + 16; i < kHeader + 16 + stored && i < b.size(); i++)
            b[i] = (uint8_t)~b[i];
    } else {
        return -1;
    }
    return 0;
}
