// ktsave: save files by hand.
//   ktsave list FILE               the header and every record
//   ktsave show FILE SLOT          a slot's record decoded
//   ktsave compare A B             the slots whose records differ (exit 1 when any)
//   ktsave damage KIND IN OUT      a damaged copy (kinds: see "ktsave damage")
//   ktsave build OUT SPEC...       a new file; SPEC is int:SLOT:VAR:V[,V...],
//                                  double:SLOT:VAR:V[,V...] or text:SLOT:VAR:TEXT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/ktsave/save_image.h"

namespace {

// Reads and parses a save file, printing why on stderr. Returns -1 for an unreadable file or a
// failed parse, 0 otherwise.
int Load(const char *path, SaveImage *image)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (ReadFileBytes(path, &bytes) != 0) {
        std::fprintf(stderr, "ktsave: cannot read %s\n", path);
        return -1;
    }
    if (ParseSaveImage(bytes, image, &error) != 0) {
        std::fprintf(stderr, "ktsave: %s: %s\n", path, error.c_str());
        return -1;
    }
    return 0;
}

// Little-endian 32-bit read. The top byte is widened to uint32_t before shifting, so bit 31 is
// never shifted into a signed int.
uint32_t Get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Payload layout as read here: a 32-bit type, a dimension count, that many 32-bit sizes, a 32-bit
// data size, then the data. Twelve bytes is the minimum, which is zero dimensions and an empty
// data size.
void ShowVariable(const std::vector<uint8_t> &p)
{
    if (p.size() < 12) {
        std::printf("payload cut short\n");
        return;
    }
    uint32_t type = Get32(&p[0]), dims = Get32(&p[4]);
    size_t pos = 8 + 4 * (size_t)dims;
    // More than 8 dimensions, or no room left for the data-size field, is reported as damage
    // before any dimension is printed.
    if (dims > 8 || p.size() < pos + 4) {
        std::printf("type %u, %u dimensions: damaged\n", type, dims);
        return;
    }
    std::printf("type %u dims", type);
    for (uint32_t k = 0; k < dims; k++)
        std::printf(" %u", Get32(&p[8 + 4 * k]));
    uint32_t dataSize = Get32(&p[pos]);
    pos += 4;
    std::printf(" data %u\n", dataSize);
    // The end is clamped to the payload, so a data size larger than what is present prints only
    // what is present.
    size_t end = pos + dataSize < p.size() ? pos + dataSize : p.size();
    while (pos < end) {
        // Type 3 entries are length-prefixed strings, and a length past the end is cut to what
        // remains. Every other type is read as 8-byte little-endian values.
        if (type == 3) {
            if (end - pos < 4)
                break;
            uint32_t n = Get32(&p[pos]);
            pos += 4;
            size_t take = n < end - pos ? n : end - pos;
            std::printf("\"%.*s\"\n", (int)take, (const char *)&p[pos]);
            pos += take;
        } else {
            if (end - pos < 8)
                break;
            // memcpy reinterprets the 64 bits as a double without aliasing problems. Type 1 is
            // printed as a signed integer; other types use %.17g, which shows a double exactly.
            uint64_t bits = Get32(&p[pos]) | (uint64_t)Get32(&p[pos + 4]) << 32;
            double d;
            std::memcpy(&d, &bits, 8);
            if (type == 1)
                std::printf("%lld\n", (long long)bits);
            else
                std::printf("%.17g\n", d);
            pos += 8;
        }
    }
}

// Returns 1 when the file cannot be loaded, the slot has no record, or its payload cannot be
// decoded. Returns 0 after printing.
int Show(const char *path, uint32_t slot)
{
    SaveImage image;
    if (Load(path, &image) != 0)
        return 1;
    const SaveImageRecord *r = FindRecord(image, slot);
    if (!r) {
        std::printf("slot %u is empty\n", slot);
        return 1;
    }
    std::vector<uint8_t> plain;
    std::string error;
    if (DecodeRecordPayload(*r, &plain, &error) != 0) {
        std::printf("slot %u: %s\n", slot, error.c_str());
        return 1;
    }
    if (r->kind == 1) {
        // Width and height are read at bytes 144 and 148 only when the payload holds at least 148
        // bytes, and are 0 otherwise. The pixel count is whatever lies beyond the first 1688
        // bytes.
        uint32_t w = plain.size() >= 148 ? Get32(&plain[8 + 136]) : 0,
                 h = plain.size() >= 148 ? Get32(&plain[8 + 140]) : 0;
        std::printf("layer %u x %u, %zu pixel bytes\n", w, h, plain.size() >= 1688 ? plain.size() - 1688 : 0);
    } else if (r->kind == 2) {
        std::printf("group of %zu stored bytes\n", plain.size());
    } else if (slot == 1024) {
        // Reads up to 500 entries, each with an 8-byte header whose first 32 bits give the length
        // of the data after it. Zero-length entries are not counted, and the walk stops once fewer
        // than 8 bytes remain.
        size_t pos = 0, filled = 0;
        for (int m = 0; m < 500 && pos + 8 <= plain.size(); m++) {
            uint32_t length = Get32(&plain[pos]);
            if (length) {
                std::printf("memory save %d: %u bytes\n", m, length);
                filled++;
            }
            pos += 8 + length;
        }
        std::printf("%zu memory saves\n", filled);
    } else {
        std::printf("variable %u: ", r->variable);
        ShowVariable(plain);
    }
    return 0;
}

int Build(const char *out, int count, char **entries)
{
    std::vector<SaveImageRecord> records;
    for (int i = 0; i < count; i++) {
        std::string entry = entries[i];
        // Only the first three colons split the spec, so text after the third colon may itself
        // contain colons.
        size_t a = entry.find(':'), b = entry.find(':', a + 1), c = entry.find(':', b + 1);
        if (a == std::string::npos || b == std::string::npos || c == std::string::npos) {
            std::fprintf(stderr, "ktsave: bad entry %s\n", entries[i]);
            return 2;
        }
        std::string kind = entry.substr(0, a), values = entry.substr(c + 1);
        // strtoul yields 0 for text that is not a number, and var keeps only the low 16 bits.
        uint32_t slot = (uint32_t)std::strtoul(entry.substr(a + 1, b - a - 1).c_str(), nullptr, 10);
        uint16_t var = (uint16_t)std::strtoul(entry.substr(b + 1, c - b - 1).c_str(), nullptr, 10);
        std::vector<uint8_t> payload;
        if (kind == "text") {
            payload = SavedTexts({}, {values});
        } else {
            std::vector<int64_t> ints;
            std::vector<double> doubles;
            // The loop runs while p <= size, so an empty value list or a trailing comma yields one
            // extra value of 0: "1,2," gives 1, 2, 0.
            for (size_t p = 0; p <= values.size();) {
                size_t q = values.find(',', p);
                std::string v = values.substr(p, q == std::string::npos ? std::string::npos : q - p);
                ints.push_back(std::strtoll(v.c_str(), nullptr, 10));
                doubles.push_back(std::strtod(v.c_str(), nullptr));
                if (q == std::string::npos)
                    break;
                p = q + 1;
            }
            std::vector<uint32_t> dims;
            // A single value is written with no dimensions; several values get one dimension equal
            // to their count.
            if (ints.size() > 1)
                dims.push_back((uint32_t)ints.size());
            // Any kind other than "int" or "text" is written as doubles.
            payload = kind == "int" ? SavedInts(dims, ints) : SavedDoubles(dims, doubles);
        }
        records.push_back(VariableRecord(slot, var, payload));
    }
    return WriteFileBytes(out, BuildSaveImage(records)) == 0 ? 0 : 1;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: ktsave list FILE | show FILE SLOT | compare A B | damage KIND IN OUT |"
                 " build OUT SPEC...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Usage();
    std::string cmd = argv[1];
    if (cmd == "list") {
        SaveImage image;
        if (Load(argv[2], &image) != 0)
            return 1;
        std::printf("version %u, count %u, %zu records\n", image.version, image.count, image.records.size());
        for (const SaveImageRecord &r : image.records) {
            // A record counts as live when the table entry for its slot (slots 1..1024 index the
            // table from 0) holds the record's offset. Other records are still listed, with a
            // note.
            bool live = r.slot >= 1 && r.slot <= 1024 && image.table[r.slot - 1] == r.offset;
            std::printf("offset %u slot %u kind %u variable %u stored %zu plain %u%s\n", r.offset, r.slot,
                        r.kind, r.variable, r.data.size(), r.plainSize, live ? "" : " (not in the table)");
        }
        return 0;
    }
    if (cmd == "show" && argc == 4)
        return Show(argv[2], (uint32_t)std::strtoul(argv[3], nullptr, 10));
    if (cmd == "compare" && argc == 4) {
        SaveImage a, b;
        if (Load(argv[2], &a) != 0 || Load(argv[3], &b) != 0)
            return 2;
        std::vector<uint32_t> differ = CompareSaveImages(a, b);
        for (uint32_t s : differ)
            std::printf("slot %u differs\n", s);
        // Exit 0 when the files match, 1 when any slot differs, 2 when either file fails to load.
        return differ.empty() ? 0 : 1;
    }
    if (cmd == "damage" && argc == 5) {
        std::vector<uint8_t> bytes;
        // A read failure and an unknown kind give the same message, which lists every kind.
        if (ReadFileBytes(argv[3], &bytes) != 0 || DamageSaveImage(&bytes, argv[2]) != 0) {
            std::fprintf(stderr, "ktsave: cannot damage %s as \"%s\"; kinds:", argv[3], argv[2]);
            for (const std::string &k : DamageKinds())
                std::fprintf(stderr, " %s", k.c_str());
            std::fprintf(stderr, "\n");
            return 1;
        }
        return WriteFileBytes(argv[4], bytes) == 0 ? 0 : 1;
    }
    // argc is at least 3 here, so "build OUT" with no specs passes an empty record list.
    if (cmd == "build")
        return Build(argv[2], argc - 3, argv + 3);
    return Usage();
}
