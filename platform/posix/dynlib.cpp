#include "platform/dynlib.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#include "base/kt_assert.h"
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

#if defined(__SANITIZE_THREAD__)
// The ThreadSanitizer build only. The sanitizer forgets the accesses to a
// mapping when munmap unmaps it, but in blocks of 1 KiB of its own: after
// munmap(addr, n) with n not a whole number of pages it still remembers the
// accesses below addr + n in the last block, and the mapping itself counts
// as a write by the thread that made it. The dynamic loader maps a library
// with system calls the sanitizer does not see; a library opened later over
// such a place (fontconfig's cache files, mapped and unmapped by the font
// list's thread, leave them) then has its first accesses reported as races
// against that thread. The system unmaps every page the range touches
// whatever n is, so handing the sanitizer's munmap the whole pages changes
// nothing the system does and makes the sanitizer forget exactly what the
// system unmapped. Every program that opens libraries links this file; its
// munmap comes before the sanitizer's in the lookup, for the libraries too,
// and the next one is the sanitizer's.
extern "C" int munmap(void *addr, size_t length) noexcept
{
    typedef int (*UnmapFn)(void *, size_t);
    static std::atomic<UnmapFn> next;
    UnmapFn unmap = next.load(std::memory_order_relaxed);
    if (!unmap) {
        unmap = (UnmapFn)dlsym(RTLD_NEXT, "munmap");
        next.store(unmap, std::memory_order_relaxed);
    }
    KT_ASSERT(unmap != nullptr);
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    if (length != 0 && length <= SIZE_MAX - page)
        length = (length + page - 1) & ~(page - 1);
    return unmap(addr, length);
}
#endif
