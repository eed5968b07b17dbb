// The registry store's front: the database's path, text conversion, and the
// SQLite library of ours (platform/sqlite) opened on the first call.
#include "platform/registry.h"

#include <cstdlib>
#include <mutex>

#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/program_library.h"
#include "platform/settings.h"
#include "platform/text.h"

// Indexed by the PlatRegistryRoot values, so that kPlatRegistryRootNames[root] is the name of the
// root that a caller passes as root.
const char *const kPlatRegistryRootNames[PLAT_HKEY_COUNT] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

namespace {

// Holds the entry points taken from the registry library. Each field's type comes from the
// matching extern "C" declaration, so each pointer is called just as that declaration reads.
struct RegistryLibrary {
    decltype(&KotaveRegistryRead) read;
    decltype(&KotaveRegistryWrite) write;
    decltype(&KotaveRegistryDeleteValue) deleteValue;
    decltype(&KotaveRegistryDeleteKey) deleteKey;
    decltype(&KotaveRegistryList) list;
};

// The library's entries, opened once per run; nullptr when it cannot be had
// (standard error says why, once).
const RegistryLibrary *Library(void)
{
    // lib and loaded stay zero until the once-block runs. call_once makes concurrent first callers
    // wait, so only one thread opens the library and the problem is reported at most once.
    static RegistryLibrary lib;
    static bool loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string why;
        PlatDynLib *dl = PlatOpenProgramLibrary(kRegistryLibrary, &why);
        if (dl) {
            lib.read = (decltype(lib.read))PlatDynLibSymbol(dl, "KotaveRegistryRead");
            lib.write = (decltype(lib.write))PlatDynLibSymbol(dl, "KotaveRegistryWrite");
            lib.deleteValue = (decltype(lib.deleteValue))PlatDynLibSymbol(dl, "KotaveRegistryDeleteValue");
            lib.deleteKey = (decltype(lib.deleteKey))PlatDynLibSymbol(dl, "KotaveRegistryDeleteKey");
            lib.list = (decltype(lib.list))PlatDynLibSymbol(dl, "KotaveRegistryList");
            // All five symbols must resolve: a library that lacks any one of them counts as
            // absent, and why then takes the loader's last error instead of the open's message.
            loaded = lib.read && lib.write && lib.deleteValue && lib.deleteKey && lib.list;
            if (!loaded)
                why = PlatDynLibLastError();
        }
        // When the open itself failed, why holds the text that PlatOpenProgramLibrary gave.
        if (!loaded)
            PlatSayProblem("the registry store cannot be used: %s", why.c_str());
    });
    return loaded ? &lib : nullptr;
}

std::string ConfigFolder(void)
{
    // A relative XDG_CONFIG_HOME is ignored. With it unset or relative and HOME=/home/p, the
    // result is /home/p/.config; with HOME unset or empty, it is ./.config under the working
    // directory.
    const char *v = std::getenv("XDG_CONFIG_HOME");
    if (v && v[0] == '/')
        return v;
    const char *home = std::getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/.config";
}

bool IsAscii(const char *s)
{
    // Any byte of 0x80 or above means the text needs the converter; an empty text counts as ASCII.
    for (; *s; s++)
        if ((unsigned char)*s >= 0x80)
            return false;
    return true;
}

// Code page 932 and UTF-8 agree on ASCII, which most names are: it skips
// the converter.
std::string Utf8(const char *cp932)
{
    // A null text becomes the empty string, so a missing value name reaches the library as "".
    if (!cp932)
        return std::string();
    if (IsAscii(cp932))
        return cp932;
    std::string out;
    PlatCp932ToUtf8(cp932, &out);
    return out;
}

// Key paths as the store keeps them: no "\" at either end.
std::string KeyUtf8(const char *cp932)
{
    std::string key = Utf8(cp932);
    // Example: "\\Software\\Game\\" becomes "Software\\Game". Inner separators are kept, and a
    // path of nothing but backslashes comes back empty, which Write and DeleteKey refuse.
    size_t a = key.find_first_not_of('\\');
    if (a == std::string::npos)
        return std::string();
    size_t b = key.find_last_not_of('\\');
    return key.substr(a, b - a + 1);
}

bool RootOk(int root) { return root >= 0 && root < PLAT_HKEY_COUNT; }

}  // namespace

// Recomputed on every call, so a change to XDG_CONFIG_HOME or HOME during the run moves the store.
std::string PlatRegistryPath(void) { return ConfigFolder() + "/kotave/registry.sqlite3"; }

int PlatRegistryRead(int root, const char *keyCp932, const char *valueCp932, std::string *dataCp932)
{
    // Cleared before any check, so every failure leaves the output empty.
    dataCp932->clear();
    if (!RootOk(root))
        return PLAT_REG_ERR_ARG;
    const RegistryLibrary *lib = Library();
    if (!lib)
        return PLAT_REG_ERR_UNAVAILABLE;
    std::string data;
    int r = lib->read(PlatRegistryPath().c_str(), root, KeyUtf8(keyCp932).c_str(), Utf8(valueCp932).c_str(),
                      &data);
    // Only a successful read is converted back; ASCII data is swapped in without the converter.
    if (r == 0) {
        if (IsAscii(data.c_str()))
            dataCp932->swap(data);
        else
            PlatUtf8ToCp932(data.c_str(), dataCp932);
    }
    return r;
}

int PlatRegistryWrite(int root, const char *keyCp932, const char *valueCp932, const char *dataCp932)
{
    std::string key = KeyUtf8(keyCp932);
    // An empty key after trimming is refused here, so no value is ever written directly under a
    // root.
    if (!RootOk(root) || key.empty())
        return PLAT_REG_ERR_ARG;
    const RegistryLibrary *lib = Library();
    if (!lib)
        return PLAT_REG_ERR_UNAVAILABLE;
    // The folder is the path up to its last '/', for example .../kotave from
    // .../kotave/registry.sqlite3. It is made before the write because reads never create the
    // database.
    std::string path = PlatRegistryPath();
    std::string folder = path.substr(0, path.rfind('/'));
    PlatMakeDirectories(folder.c_str());
    return lib->write(path.c_str(), root, key.c_str(), Utf8(valueCp932).c_str(), Utf8(dataCp932).c_str());
}

int PlatRegistryDeleteValue(int root, const char *keyCp932, const char *valueCp932)
{
    // Unlike Write and DeleteKey, an empty key is not refused here; it goes to the library as it
    // is.
    if (!RootOk(root))
        return PLAT_REG_ERR_ARG;
    const RegistryLibrary *lib = Library();
    if (!lib)
        return PLAT_REG_ERR_UNAVAILABLE;
    return lib->deleteValue(PlatRegistryPath().c_str(), root, KeyUtf8(keyCp932).c_str(),
                            Utf8(valueCp932).c_str());
}

int PlatRegistryDeleteKey(int root, const char *keyCp932)
{
    std::string key = KeyUtf8(keyCp932);
    if (!RootOk(root) || key.empty())
        return PLAT_REG_ERR_ARG;
    const RegistryLibrary *lib = Library();
    if (!lib)
        return PLAT_REG_ERR_UNAVAILABLE;
    return lib->deleteKey(PlatRegistryPath().c_str(), root, key.c_str());
}

int PlatRegistryList(std::vector<PlatRegistryEntry> *out)
{
    out->clear();
    const RegistryLibrary *lib = Library();
    if (!lib)
        return PLAT_REG_ERR_UNAVAILABLE;
    int r = lib->list(PlatRegistryPath().c_str(), out);
    // Every entry the library left in out is converted from UTF-8 back to code page 932, field by
    // field, whatever r is. s serves as the buffer for each field in turn.
    for (PlatRegistryEntry &e : *out) {
        std::string s;
        PlatUtf8ToCp932(e.key.c_str(), &s);
        e.key = s;
        PlatUtf8ToCp932(e.value.c_str(), &s);
        e.value = s;
        PlatUtf8ToCp932(e.data.c_str(), &s);
        e.data = s;
    }
    return r;
}
