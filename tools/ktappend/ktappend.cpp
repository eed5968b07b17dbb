// ktappend: makes a single-file game. Copies the program, appends the game's
// data to the copy and patches the program's appended-data offset record (the
// KT_RES 201 value) with the position of the appended block.
//
//   ktappend PROGRAM OUTPUT [--pack FILE] [--picture FILE]
//       appends "KTER", the pack offset, the picture size, 4 reserved bytes,
//       the picture (a BMP file; a screensaver build when given) and the pack
//       (an empty pack when none is given), and sets the record to the old
//       length of the program.
//   ktappend PROGRAM OUTPUT --offset N
//       copies the program and only sets the record to N.
//
// The record is 12 mark bytes ("KT_RES 201", 0xA5, 0x5A) and a little-endian
// u32; the mark must occur exactly once in the program.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

int ReadFile(const char *path, std::vector<uint8_t> *out)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "ktappend: cannot open %s: %s\n", path, strerror(errno));
        return -1;
    }
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out->insert(out->end(), buf, buf + n);
    }
    int bad = ferror(f);
    fclose(f);
    if (bad) {
        fprintf(stderr, "ktappend: cannot read %s\n", path);
        return -1;
    }
    return 0;
}

int WriteFile(const char *path, const std::vector<uint8_t> &data)
{
    FILE *f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "ktappend: cannot create %s: %s\n", path, strerror(errno));
        return -1;
    }
    size_t n = data.empty() ? 0 : fwrite(data.data(), 1, data.size(), f);
    int bad = n != data.size();
    if (fclose(f) != 0) {
        bad = 1;
    }
    if (bad) {
        fprintf(stderr, "ktappend: cannot write %s\n", path);
        return -1;
    }
    chmod(path, 0755);
    return 0;
}

void PutU32(std::vector<uint8_t> *v, uint32_t x)
{
    for (int i = 0; i < 4; i++) {
        v->push_back((uint8_t)(x >> (8 * i)));
    }
}

// The position of the value of the record, or -1.
long FindRecordValue(const std::vector<uint8_t> &program)
{
    uint8_t mark[12] = {'K', 'T', '_', 'R', 'E', 'S', ' ', '2', '0', '1', 0xA5, 0x5A};
    long found = -1;
    int count = 0;
    for (size_t i = 0; i + sizeof mark + 4 <= program.size(); i++) {
        if (program[i] == mark[0] && memcmp(&program[i], mark, sizeof mark) == 0) {
            found = (long)(i + sizeof mark);
            count++;
        }
    }
    if (count != 1) {
        fprintf(stderr, "ktappend: the offset record was found %d times (one expected)\n", count);
        return -1;
    }
    return found;
}

// An empty pack: "KPF", 0, version 555, no entries, no directory.
void AppendEmptyPack(std::vector<uint8_t> *v)
{
    const uint8_t magic[4] = {'K', 'P', 'F', 0};
    v->insert(v->end(), magic, magic + 4);
    PutU32(v, 555);
    PutU32(v, 0);
    PutU32(v, 0);
    v->insert(v->end(), 16, 0);
}

int Usage(void)
{
    fprintf(stderr,
            "usage: ktappend PROGRAM OUTPUT [--pack FILE] [--picture FILE]\n"
            "       ktappend PROGRAM OUTPUT --offset N\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        return Usage();
    }
    const char *pack = nullptr;
    const char *picture = nullptr;
    long long offset = -1;
    for (int i = 3; i < argc; i++) {
        if (i + 1 >= argc) {
            return Usage();
        }
        if (strcmp(argv[i], "--pack") == 0) {
            pack = argv[++i];
        } else if (strcmp(argv[i], "--picture") == 0) {
            picture = argv[++i];
        } else if (strcmp(argv[i], "--offset") == 0) {
            char *end = nullptr;
            errno = 0;
            offset = strtoll(argv[++i], &end, 0);
            if (errno || !end || *end || offset < 0 || offset > 0xFFFFFFFFll) {
                fprintf(stderr, "ktappend: bad offset %s\n", argv[i]);
                return 2;
            }
        } else {
            return Usage();
        }
    }
    if (offset >= 0 && (pack || picture)) {
        return Usage();
    }
    std::vector<uint8_t> program;
    if (ReadFile(argv[1], &program) != 0) {
        return 1;
    }
    long valueAt = FindRecordValue(program);
    if (valueAt < 0) {
        return 1;
    }
    uint32_t value;
    if (offset >= 0) {
        value = (uint32_t)offset;
    } else {
        if (program.size() > 0xFFFFFFF0u) {
            fprintf(stderr, "ktappend: the program is too large\n");
            return 1;
        }
        value = (uint32_t)program.size();
        std::vector<uint8_t> pic;
        if (picture && ReadFile(picture, &pic) != 0) {
            return 1;
        }
        std::vector<uint8_t> packData;
        if (pack && ReadFile(pack, &packData) != 0) {
            return 1;
        }
        std::vector<uint8_t> block;
        block.insert(block.end(), {'K', 'T', 'E', 'R'});
        PutU32(&block, (uint32_t)(16 + pic.size()));
        PutU32(&block, (uint32_t)pic.size());
        PutU32(&block, 0);
        block.insert(block.end(), pic.begin(), pic.end());
        if (pack) {
            block.insert(block.end(), packData.begin(), packData.end());
        } else {
            AppendEmptyPack(&block);
        }
        program.insert(program.end(), block.begin(), block.end());
    }
    for (int i = 0; i < 4; i++) {
        program[(size_t)valueAt + (size_t)i] = (uint8_t)(value >> (8 * i));
    }
    return WriteFile(argv[2], program) == 0 ? 0 : 1;
}
