// ktasm: assembles a game's source folder into its compiled data set and
// packs it.
//   ktasm <source folder> <game folder> [--loose]
// writes <game folder>/data.kpf (and, with --loose, <game folder>/ktbin/).
//   ktasm --commands
// prints the reference of every catalog command (Markdown).
//   KTCom kt
// (a copy named so, in a game's system/KTCom folder) compiles for a debug run.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/ktasm/asm_text.h"
#include "tools/ktasm/catalog.h"
#include "tools/ktasm/compiler_mode.h"

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "kt") == 0)
        return RunCompilerMode();
    if (argc == 2 && std::strcmp(argv[1], "--commands") == 0) {
        std::fputs(CatalogReference().c_str(), stdout);
        return 0;
    }
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--loose") != 0)) {
        std::fprintf(stderr,
                     "usage: ktasm <source folder> <game folder> [--loose]\n"
                     "       ktasm --commands   (the reference of every command)\n");
        return 2;
    }
    bool loose = argc == 4;
    GameBuilder game;
    std::string error;
    if (AssembleFolder(argv[1], &game, &error) != 0) {
        std::fprintf(stderr, "ktasm: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[2], ec);
    if (ec) {
        std::fprintf(stderr, "ktasm: %s: cannot create the game folder: %s\n", argv[2], ec.message().c_str());
        return 1;
    }
    std::string pack = (std::filesystem::path(argv[2]) / "data.kpf").string();
    if (game.WritePack(pack, &error) != 0 || (loose && game.WriteFolder(argv[2], &error) != 0)) {
        std::fprintf(stderr, "ktasm: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
