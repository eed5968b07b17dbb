// The registry store: the string values that Windows games keep in the
// registry, held in one SQLite database per user,
// $XDG_CONFIG_HOME/kotave/registry.sqlite3 (~/.config when unset), which
// holds every root. Key paths are "\"-separated below a root; key paths and
// value names compare without regard to ASCII case. Texts are code page 932
// here and UTF-8 in the database.
//
// Each change is one transaction, so two running games never see a
// half-made change. A read opens the database read-only and never creates,
// repairs or rewrites it: a missing, damaged or locked database reads as
// "no value". A key holds values and may have sub-keys; a value is written
// under a key, which is made with it.
//
// SQLite lives in a library of ours, "libkotave_registry.so" beside the
// program, opened on the first call here: a run that never touches the
// registry loads no SQLite. Without the library every call fails with
// PLAT_REG_ERR_UNAVAILABLE, and standard error says once why.
#pragma once
#include <string>
#include <vector>

enum PlatRegistryRoot {
    PLAT_HKEY_CLASSES_ROOT = 0,
    PLAT_HKEY_CURRENT_USER = 1,
    PLAT_HKEY_LOCAL_MACHINE = 2,
    PLAT_HKEY_USERS = 3,
    PLAT_HKEY_PERFORMANCE_DATA = 4,
    PLAT_HKEY_CURRENT_CONFIG = 5,
    PLAT_HKEY_DYN_DATA = 6,
    PLAT_HKEY_COUNT = 7
};
// "HKEY_CLASSES_ROOT", ... in the order above.
extern const char *const kPlatRegistryRootNames[PLAT_HKEY_COUNT];

enum {
    PLAT_REG_ERR = -1,              // the database could not be read or changed (damaged, locked)
    PLAT_REG_ERR_NOT_FOUND = -2,    // no such key or value
    PLAT_REG_ERR_HAS_SUBKEYS = -3,  // a key with sub-keys is not deleted
    PLAT_REG_ERR_UNAVAILABLE = -4,  // the library could not be loaded
    PLAT_REG_ERR_ARG = -5,          // a root outside the table, an empty key
};

// The database's path (UTF-8).
std::string PlatRegistryPath(void);

// The value's text in *dataCp932 (empty on failure). 0 or PLAT_REG_ERR_*.
int PlatRegistryRead(int root, const char *keyCp932, const char *valueCp932, std::string *dataCp932);
// Writes the value, making the key when missing. 0 or PLAT_REG_ERR_*.
int PlatRegistryWrite(int root, const char *keyCp932, const char *valueCp932, const char *dataCp932);
// Deletes one value of an existing key. 0 or PLAT_REG_ERR_*.
int PlatRegistryDeleteValue(int root, const char *keyCp932, const char *valueCp932);
// Deletes a key and its values when it has no sub-keys. 0 or PLAT_REG_ERR_*.
int PlatRegistryDeleteKey(int root, const char *keyCp932);

struct PlatRegistryEntry {
    int root;
    std::string key;  // UTF-8 in the library's answer, code page 932 from PlatRegistryList
    std::string value;
    std::string data;
    bool keyOnly;  // a key without values (value and data empty)
};
// Every key and value, sorted by root, key and value name. 0 or PLAT_REG_ERR_*
// (a missing database lists nothing).
int PlatRegistryList(std::vector<PlatRegistryEntry> *out);

constexpr char kRegistryLibrary[] = "libkotave_registry.so";
// The library's entries, on the database at path (UTF-8 texts).
extern "C" int KotaveRegistryRead(const char *path, int root, const char *key, const char *value,
                                  std::string *data);
extern "C" int KotaveRegistryWrite(const char *path, int root, const char *key, const char *value,
                                   const char *data);
extern "C" int KotaveRegistryDeleteValue(const char *path, int root, const char *key, const char *value);
extern "C" int KotaveRegistryDeleteKey(const char *path, int root, const char *key);
extern "C" int KotaveRegistryList(const char *path, std::vector<PlatRegistryEntry> *out);
