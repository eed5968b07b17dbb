// ktpack: builds a pack archive from a folder.
//
//   ktpack [-s | -z LEVEL] [-r] [-v VERSION] OUT.kpf FOLDER
//
// A single-file game is made by ktappend (ktappend PROGRAM OUTPUT --pack
// PACK.kpf), which also sets the program's appended-data record.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/pack_builder.h"

// Exit status 2 marks bad arguments, as opposed to 1 for a missing folder, an unreadable folder or
// a failed write.
static int Usage()
{
    std::fprintf(stderr,
                 "usage: ktpack [-s | -z LEVEL] [-r] [-v VERSION] OUT.kpf FOLDER\n"
                 "  -s stores the files, -z LEVEL compresses them with zlib (default 9),\n"
                 "  -r adds the repair trailers, -v sets the pack version.\n"
                 "A single-file game: ktappend PROGRAM OUTPUT --pack PACK.kpf\n");
    return 2;
}

int main(int argc, char **argv)
{
    // Checked before option parsing, so this flag gets a pointer to ktappend instead of the
    // generic usage text.
    if (argc > 1 && std::strcmp(argv[1], "--append") == 0) {
        std::fprintf(stderr,
                     "ktpack: --append is done by ktappend: ktappend PROGRAM OUTPUT --pack PACK.kpf\n");
        return 2;
    }
    int level = 9;
    bool trailers = false;
    PackBuildOptions options;
    int i = 1;
    // Options must come before the operands. Parsing stops at the first argument not starting with
    // '-', and exactly two arguments must remain.
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "-s") == 0) {
            // A level of -1 selects storing. The last of -s or -z wins, so "-s -z 5" compresses at
            // level 5.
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
    const char *out = argv[i];
    const char *folder = argv[i + 1];
    std::error_code ec;
    // The error_code overloads do not throw; on error they return false. Testing existence first
    // lets the message tell a missing path from a path that is not a folder.
    if (!std::filesystem::exists(folder, ec)) {
        std::fprintf(stderr, "ktpack: %s: no such folder\n", folder);
        return 1;
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "ktpack: %s: not a folder (ktpack packs the files under a folder)\n", folder);
        return 1;
    }
    std::vector<PackBuildEntry> entries;
    if (BuildPackFromFolder(folder, level, trailers, &entries) < 0) {
        std::fprintf(stderr, "ktpack: %s: cannot read every file under it\n", folder);
        return 1;
    }
    // An empty folder is only warned about; the empty pack is still written.
    if (entries.empty())
        std::fprintf(stderr, "ktpack: %s holds no files; the pack is empty\n", folder);
    // errno is cleared so a failure that leaves it unset prints the generic reason rather than an
    // earlier error.
    errno = 0;
    if (WritePackFile(out, entries, options, nullptr) < 0) {
        std::fprintf(stderr, "ktpack: cannot write %s: %s\n", out,
                     errno ? std::strerror(errno) : "the pack could not be built");
        return 1;
    }
    return 0;
}
