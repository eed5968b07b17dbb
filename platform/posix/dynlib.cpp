#include "platform/dynlib.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <new>

#include "platform/fs.h"

struct PlatDynLib {
    void *handle;
};

static thread_local int sLastErrorCode;
static thread_local char sLastError[512];

static void RecordDynLibError(int code, const char *fmt, const char *a, const char *b)
{
    sLastErrorCode = code;
    snprintf(sLastError, sizeof(sLastError), fmt, a ? a : "", b ? b : "");
}

PlatDynLib *PlatDynLibOpen(const char *absolutePath)
{
    if (!absolutePath || absolutePath[0] != '/') {
        RecordDynLibError(PLAT_DYNLIB_ERR_BAD_PATH, "not an absolute path: %s%s", absolutePath, nullptr);
        return nullptr;
    }
    // dlopen would wait for good on a named pipe: only regular files are
    // libraries.
    if (PlatIsFile(absolutePath) != 1) {
        RecordDynLibError(PLAT_DYNLIB_ERR_NOT_FOUND, "not a file: %s%s", absolutePath, nullptr);
        return nullptr;
    }
    // RTLD_NOW: a library with unresolved references fails here instead of
    // at its first call.
    void *h = dlopen(absolutePath, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        RecordDynLibError(PLAT_DYNLIB_ERR_NOT_FOUND, "%s%s", dlerror(), nullptr);
        return nullptr;
    }
    PlatDynLib *lib = new (std::nothrow) PlatDynLib;
    if (!lib) {
        dlclose(h);
        RecordDynLibError(PLAT_DYNLIB_ERR_NOT_FOUND, "out of memory opening %s%s", absolutePath, nullptr);
        return nullptr;
    }
    lib->handle = h;
    return lib;
}

void *PlatDynLibSymbol(PlatDynLib *lib, const char *name)
{
    if (!lib || !name) {
        RecordDynLibError(PLAT_DYNLIB_ERR_NO_SYMBOL, "no library or no name%s%s", nullptr, nullptr);
        return nullptr;
    }
    dlerror();
    void *sym = dlsym(lib->handle, name);
    const char *err = dlerror();
    if (err || !sym) {
        RecordDynLibError(PLAT_DYNLIB_ERR_NO_SYMBOL, "symbol not found: %s%s", name, nullptr);
        return nullptr;
    }
    return sym;
}

void *PlatDynLibSymbolByOrdinal(PlatDynLib *lib, uint16_t ordinal)
{
    char num[16];
    snprintf(num, sizeof(num), "%u", (unsigned)ordinal);
    if (!lib || ordinal == 0) {
        RecordDynLibError(PLAT_DYNLIB_ERR_NO_SYMBOL, "ordinal %s not found%s", num, nullptr);
        return nullptr;
    }
    dlerror();
    const PlatOrdinalEntry *table = (const PlatOrdinalEntry *)dlsym(lib->handle, PLAT_ORDINAL_TABLE_NAME);
    if (dlerror() || !table) {
        RecordDynLibError(PLAT_DYNLIB_ERR_NO_SYMBOL, "ordinal %s not found: the library has no %s", num,
                          PLAT_ORDINAL_TABLE_NAME);
        return nullptr;
    }
    for (unsigned i = 0; i < 65535u && table[i].ordinal != 0; i++) {
        if (table[i].ordinal != ordinal)
            continue;
        if (!table[i].name)
            break;
        void *sym = PlatDynLibSymbol(lib, table[i].name);
        if (!sym)
            RecordDynLibError(PLAT_DYNLIB_ERR_NO_SYMBOL, "ordinal %s names a missing symbol: %s", num,
                              table[i].name);
        return sym;
    }
    RecordDynLibError(PLAT_DYNLIB_ERR_NO_SYMBOL, "ordinal %s not found%s", num, nullptr);
    return nullptr;
}

void PlatDynLibClose(PlatDynLib *lib)
{
    if (!lib)
        return;
    dlclose(lib->handle);
    delete lib;
}

int PlatDynLibLastErrorCode(void) { return sLastErrorCode; }

const char *PlatDynLibLastError(void) { return sLastError; }

void *PlatProcessSymbol(const char *name) { return name ? dlsym(RTLD_DEFAULT, name) : nullptr; }
