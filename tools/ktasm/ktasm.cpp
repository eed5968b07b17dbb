// ktasm: assembles a game's source folder into its compiled data set and
// packs it.
//   ktasm <source folder> <game folder> [--loose]
// writes <game folder>/data.kpf (and, with --loose, <game folder>/ktbin/).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/ktasm/asm_text.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: ktasm <source folder> <game folder> [--loose]\n");
        return 2;
    }
    bool loose = argc > 3 && std::strcmp(argv[3], "--loose") == 0;
    GameBuilder game;
    std::string error;
    if (AssembleFolder(argv[1], &game, &error) != 0) {
        std::fprintf(stderr, "ktasm: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    std::string pack = (std::filesystem::path(argv[2]) / "data.kpf").string();
    if (game.WritePack(pack, &error) != 0 || (loose && game.WriteFolder(argv[2], &error) != 0)) {
        std::fprintf(stderr, "ktasm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
