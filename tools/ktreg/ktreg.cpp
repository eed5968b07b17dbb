// ktreg: the registry store from the command line, for installers, players
// and tests (the store of the user running it: $XDG_CONFIG_HOME/kotave/).
//
//   ktreg set ROOT\KEY NAME DATA   writes a value, making the key
//   ktreg get ROOT\KEY NAME        prints a value's text
//   ktreg delete ROOT\KEY [NAME]   deletes a value, or a key without sub-keys
//   ktreg list                     prints every key and value
//   ktreg path                     prints the database's path
//
// ROOT is one of HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE,
// HKEY_USERS, HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA
// (exact case, as scripts write them). Arguments and output are UTF-8.
// Exit status: 0, 1 for a missing key or value, 2 for bad arguments or a
// store that cannot be used.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/text.h"

namespace {

int Usage(void)
{
    std::fprintf(stderr,
                 "usage: ktreg set ROOT\\KEY NAME DATA | get ROOT\\KEY NAME | delete ROOT\\KEY [NAME] | "
                 "list | path\n");
    return 2;
}

std::string Cp932(const char *utf8)
{
    std::string out;
    PlatUtf8ToCp932(utf8, &out);
    return out;
}

std::string Utf8(const std::string &cp932)
{
    std::string out;
    PlatCp932ToUtf8(cp932.c_str(), &out);
    return out;
}

// Splits ROOT\KEY; the root's index, or -1.
int SplitRoot(const char *path, std::string *key)
{
    for (int r = 0; r < PLAT_HKEY_COUNT; r++) {
        size_t n = std::strlen(kPlatRegistryRootNames[r]);
        if (std::strncmp(path, kPlatRegistryRootNames[r], n) == 0 && (path[n] == '\\' || path[n] == 0)) {
            *key = Cp932(path[n] ? path + n + 1 : "");
            return r;
        }
    }
    return -1;
}

int Status(int r, const char *what)
{
    if (r == 0)
        return 0;
    const char *why = r == PLAT_REG_ERR_NOT_FOUND ? "not found"
        : r == PLAT_REG_ERR_HAS_SUBKEYS           ? "the key has sub-keys"
        : r == PLAT_REG_ERR_UNAVAILABLE           ? "the registry library cannot be loaded"
        : r == PLAT_REG_ERR_ARG                   ? "no key named"
                                                  : "the store cannot be read or changed";
    std::fprintf(stderr, "ktreg: %s: %s\n", what, why);
    return r == PLAT_REG_ERR_NOT_FOUND || r == PLAT_REG_ERR_HAS_SUBKEYS ? 1 : 2;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return Usage();
    std::string verb = argv[1];
    if (verb == "path" && argc == 2) {
        std::printf("%s\n", PlatRegistryPath().c_str());
        return 0;
    }
    if (verb == "list" && argc == 2) {
        std::vector<PlatRegistryEntry> entries;
        int r = PlatRegistryList(&entries);
        for (const PlatRegistryEntry &e : entries) {
            std::string key = std::string(kPlatRegistryRootNames[e.root]) + "\\" + Utf8(e.key);
            if (e.keyOnly)
                std::printf("%s\n", key.c_str());
            else
                std::printf("%s\t%s\t%s\n", key.c_str(), Utf8(e.value).c_str(), Utf8(e.data).c_str());
        }
        return Status(r, "list");
    }
    if (argc < 3)
        return Usage();
    std::string key;
    int root = SplitRoot(argv[2], &key);
    if (root < 0) {
        std::fprintf(stderr, "ktreg: %s: the path must begin with a root such as HKEY_CURRENT_USER\n",
                     argv[2]);
        return 2;
    }
    if (verb == "set" && argc == 5)
        return Status(PlatRegistryWrite(root, key.c_str(), Cp932(argv[3]).c_str(), Cp932(argv[4]).c_str()),
                      argv[2]);
    if (verb == "get" && argc == 4) {
        std::string data;
        int r = PlatRegistryRead(root, key.c_str(), Cp932(argv[3]).c_str(), &data);
        if (r == 0)
            std::printf("%s\n", Utf8(data).c_str());
        return Status(r, argv[2]);
    }
    if (verb == "delete" && argc == 4)
        return Status(PlatRegistryDeleteValue(root, key.c_str(), Cp932(argv[3]).c_str()), argv[2]);
    if (verb == "delete" && argc == 3)
        return Status(PlatRegistryDeleteKey(root, key.c_str()), argv[2]);
    return Usage();
}
