// ktpack: builds a pack archive from a folder, or appends a pack to a
// program file.
//
//   ktpack [-s | -z LEVEL] [-r] [-v VERSION] OUT.kpf FOLDER
//   ktpack --append PROGRAM PACK.kpf
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/pack_builder.h"

static int Usage()
{
    std::fprintf(stderr,
                 "usage: ktpack [-s | -z LEVEL] [-r] [-v VERSION] OUT.kpf FOLDER\n"
                 "       ktpack --append PROGRAM PACK.kpf\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--append") == 0) {
        std::vector<uint8_t> pack;
        uint32_t offset = 0;
        if (ReadFileBytes(argv[3], &pack) < 0 || AppendPackToProgram(argv[2], pack, {}, &offset) < 0) {
            std::fprintf(stderr, "ktpack: cannot append %s to %s\n", argv[3], argv[2]);
            return 1;
        }
        std::printf("%u\n", offset);
        return 0;
    }
    int level = 9;
    bool trailers = false;
    PackBuildOptions options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "-s") == 0) {
            level = -1;
        } else if (std::strcmp(argv[i], "-z") == 0 && i + 1 < argc) {
            level = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "-r") == 0) {
            trailers = true;
        } else if (std::strcmp(argv[i], "-v") == 0 && i + 1 < argc) {
            options.version = (uint32_t)std::strtoul(argv[++i], nullptr, 10);
        } else {
            return Usage();
        }
    }
    if (argc - i != 2)
        return Usage();
    std::vector<PackBuildEntry> entries;
    if (BuildPackFromFolder(argv[i + 1], level, trailers, &entries) < 0 ||
        WritePackFile(argv[i], entries, options, nullptr) < 0) {
        std::fprintf(stderr, "ktpack: cannot pack %s into %s\n", argv[i + 1], argv[i]);
        return 1;
    }
    return 0;
}
