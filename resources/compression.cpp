/*
 * Loads the zlib, PNG and Snappy companion libraries at run time and keeps three global entry
 * tables whose pointers start at failing functions and are replaced by each entry a loaded library
 * provides. A library's file name is derived from the engine's DLL name, and its path is looked
 * for in the program folder (or gCompanionFolder) and then in its companions/ subfolder. The
 * Prepare functions either mark a DeferredLibrary for a later load or, when the file is missing,
 * load at once. The Use functions run any pending load under that library's mutex before handing
 * out the table, and FreeCompanionLibraries closes the modules and restores the failing tables.
 */
#include "resources/compression.h"

#include <cstring>
#include <string>

#include "base/cp932.h"
#include "core/errors.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// Each failing entry writes 0 to the length it is given, if any, and returns its family's failure
// code, so a caller that checks results sees an ordinary failure.
int StandInDecompress(uint8_t *, uint32_t *destLength, const uint8_t *, uint32_t)
{
    if (destLength)
        *destLength = 0;
    return ZLIB_STREAM_ERROR;
}
int StandInCompress(uint8_t *, uint32_t *destLength, const uint8_t *, uint32_t, int)
{
    if (destLength)
        *destLength = 0;
    return ZLIB_STREAM_ERROR;
}
uint32_t StandInSnpCompressedLength(uint32_t) { return 0; }
int StandInSnpCompress(const uint8_t *, uint32_t, uint8_t *, uint32_t *destLength)
{
    if (destLength)
        *destLength = 0;
    return 1;
}
int StandInSnpUncompressedLength(const uint8_t *, uint32_t, uint32_t *result)
{
    if (result)
        *result = 0;
    return 1;
}
int StandInSnpUncompress(const uint8_t *, uint32_t, uint8_t *, uint32_t *destLength)
{
    if (destLength)
        *destLength = 0;
    return 1;
}
int StandInPngPreload(const char *, const uint8_t *, uint32_t, int32_t *, int32_t *, uint8_t *)
{
    return 103;
}
int StandInPngLoad(uint8_t *, int32_t, int32_t) { return 103; }
// End has nothing to undo, so it reports success.
int StandInPngEnd(void) { return 0; }
int StandInPngSave(PngWriteFn, void *, const uint8_t *, int32_t, int32_t, int32_t, int32_t) { return 103; }

// The module is null, so FreeCompanionLibraries closes nothing while these tables are in place.
const ZlibDll kZlibStandIn = {nullptr, StandInDecompress, StandInCompress};
const SnappyDll kSnappyStandIn = {nullptr, StandInSnpCompressedLength, StandInSnpCompress,
                                  StandInSnpUncompressedLength, StandInSnpUncompress};
const PngDll kPngStandIn = {nullptr, StandInPngPreload, StandInPngLoad, StandInPngEnd, StandInPngSave};

// "<NAME>" + " エラーです。\r\n\r\nエラー番号 = %d\r\n\r\n%s"
const char kLoadErrorSuffix[] = " \x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81"
                                "B\r\n\r\n\x83G\x83\x89\x81[\x94\xD4"
                                "\x8D\x86 = %d\r\n\r\n%s";
// "<ENTRY>" + " が見つかりません。"
const char kMissingEntrySuffix[] = " \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
                                   "B";

// The second copy starts at n, the count returned by the first copy, and gets only the room left
// in cap, so b is cut off before a is.
void JoinText(char *out, size_t cap, const char *a, const char *b)
{
    size_t n = BoundedCopyCp932(out, cap, a);
    BoundedCopyCp932(out + n, cap - n, b);
}

PlatDynLib *OpenCompanion(const char *dllName)
{
    char path[4352];
    // The error box is built only when the open fails, and it converts the loader's UTF-8 error
    // text to CP932 before showing it.
    CompanionPath(dllName, path, sizeof path);
    PlatDynLib *lib = PlatDynLibOpen(path);
    if (!lib) {
        std::string text;
        PlatUtf8ToCp932(PlatDynLibLastError(), &text);
        // The box names the library as the engine knows it ("KTZLB.DLL").
        char fmt[256];
        JoinText(fmt, sizeof fmt, dllName, kLoadErrorSuffix);
        ShowMessageF("", fmt, PlatDynLibLastErrorCode(), text.c_str());
    }
    return lib;
}

void ReportMissingEntry(const char *entryName)
{
    char text[256];
    JoinText(text, sizeof text, entryName, kMissingEntrySuffix);
    ShowMessageF(nullptr, text);
}

}  // namespace

// The tables start out failing, so a call made before any load returns an error and never goes
// through a null pointer.
ZlibDll gZlibDll = kZlibStandIn;
SnappyDll gSnappyDll = kSnappyStandIn;
PngDll gPngDll = kPngStandIn;
char gCompanionFolder[1024];

namespace {

// Libraries known by other names: the E-mote player library answers both for
// itself and for the driver it needs beside it.
struct CompanionAlias {
    const char *dllName;  // lower case
    const char *file;
};
const CompanionAlias kCompanionAliases[] = {
    {"zeruzov.dll", "libktemote.so"},
    {"emotedriver.dll", "libktemote.so"},
};

}  // namespace

// The alias match is made on the whole name in lower case. Otherwise the text from the last dot on
// is dropped, the rest is lowered and wrapped in lib…so: "My.Lib.DLL" gives "libmy.lib.so", "abc"
// gives "libabc.so" and null gives "lib.so".
void CompanionFileName(const char *dllName, char *out, int cap)
{
    std::string base = dllName ? dllName : "";
    std::string lower = base;
    for (char &c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    for (const CompanionAlias &a : kCompanionAliases) {
        if (lower == a.dllName) {
            BoundedCopyCp932(out, (size_t)cap, a.file);
            return;
        }
    }
    size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    for (char &c : base) {
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    }
    std::string file = "lib";
    file += base;
    file += ".so";
    BoundedCopyCp932(out, (size_t)cap, file.c_str());
}

int CompanionPath(const char *dllName, char *out, int cap)
{
    std::string folder(gCompanionFolder);
    // The folder falls back to "." when neither gCompanionFolder nor the executable's folder is
    // known.
    if (folder.empty() && PlatExecutableDir(&folder) < 0)
        folder.assign(1, '.');
    char file[128];
    CompanionFileName(dllName, file, sizeof file);
    std::string beside = folder;
    beside += '/';
    beside += file;
    std::string inBuild = folder;
    inBuild += "/companions/";
    inBuild += file;
    // The companions/ path is chosen only when the file beside the program is missing and the one
    // in companions/ exists; in every other case, including when both are missing, the beside path
    // is used.
    const std::string &path = PlatIsFile(beside.c_str()) || !PlatIsFile(inBuild.c_str()) ? beside : inBuild;
    // A path that does not fit, terminator included, is never cut short: out is emptied when it
    // has room and the call fails.
    if (cap <= 0 || path.size() >= (size_t)cap) {
        if (cap > 0)
            out[0] = 0;
        return -1;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

int LoadZlibDll(void)
{
    // The table is reset first so that no entry from an earlier load survives a reload.
    gZlibDll = kZlibStandIn;
    PlatDynLib *lib = OpenCompanion("KTZLB.DLL");
    if (!lib)
        return -1;
    // The module is stored before the entries are checked, so a library that lacks entries is
    // still closed by FreeCompanionLibraries.
    gZlibDll.module = lib;
    void *p1 = PlatDynLibSymbolByOrdinal(lib, 1);
    void *p2 = PlatDynLibSymbolByOrdinal(lib, 2);
    if (p1)
        gZlibDll.Decompress = (ZlibDecompressFn)p1;
    else
        ReportMissingEntry("KTZLB_PRELOAD");
    if (p2)
        gZlibDll.Compress = (ZlibCompressFn)p2;
    else
        ReportMissingEntry("KTZLB_PRELOAD");
    return 0;
}

int LoadPngDll(void)
{
    gPngDll = kPngStandIn;
    PlatDynLib *lib = OpenCompanion("KTPNG.DLL");
    if (!lib)
        return -1;
    gPngDll.module = lib;
    void *p1 = PlatDynLibSymbolByOrdinal(lib, 1);
    void *p2 = PlatDynLibSymbolByOrdinal(lib, 2);
    void *p3 = PlatDynLibSymbolByOrdinal(lib, 3);
    if (p1)
        gPngDll.KTPNG_PRELOAD = (PngPreloadFn)p1;
    else
        ReportMissingEntry("KTPNG_PRELOAD");
    if (p2)
        gPngDll.KTPNG_LOAD = (PngLoadFn)p2;
    else
        ReportMissingEntry("KTPNG_LOAD");
    if (p3)
        gPngDll.KTPNG_END = (PngEndFn)p3;
    else
        ReportMissingEntry("KTPNG_END");
    // The writer is this project's own entry: a library without it loads
    // silently, and a save as PNG then fails.
    if (void *p4 = PlatDynLibSymbolByOrdinal(lib, 4))
        gPngDll.KTPNG_SAVE = (PngSaveFn)p4;
    return 0;
}

int LoadSnappyDll(void)
{
    gSnappyDll = kSnappyStandIn;
    PlatDynLib *lib = OpenCompanion("KTSNP.DLL");
    if (!lib)
        return -1;
    gSnappyDll.module = lib;
    void *cl = PlatDynLibSymbol(lib, "KTSnp_CompressedLength");
    void *c = PlatDynLibSymbol(lib, "KTSnp_Compress");
    void *ul = PlatDynLibSymbol(lib, "KTSnp_UncompressedLength");
    void *u = PlatDynLibSymbol(lib, "KTSnp_Uncompress");
    if (cl)
        gSnappyDll.KTSnp_CompressedLength = (SnpCompressedLengthFn)cl;
    if (u)
        gSnappyDll.KTSnp_Uncompress = (SnpUncompressFn)u;
    else
        ReportMissingEntry("KTSnp_Uncompress");
    if (c)
        gSnappyDll.KTSnp_Compress = (SnpCompressFn)c;
    else
        ReportMissingEntry("KTSnp_Compress");
    if (ul)
        gSnappyDll.KTSnp_UncompressedLength = (SnpUncompressedLengthFn)ul;
    else
        ReportMissingEntry("KTSnp_UncompressedLength");
    return 0;
}

void MarkLibraryDeferred(DeferredLibrary *d) { d->pending.store(1, std::memory_order_release); }

void OpenDeferredLibrary(DeferredLibrary *d, int (*load)(void))
{
    // The first read, with acquire ordering, lets callers skip the lock once the load is done and
    // still see the tables it wrote. The second read, under the mutex, ensures that only one of
    // several racing threads runs load.
    if (!d->pending.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> hold(d->lock);
    if (!d->pending.load(std::memory_order_relaxed))
        return;
    load();
    // pending is cleared only after load returns, so a caller that finds 0 without taking the lock
    // never uses a half-filled table.
    d->pending.store(0, std::memory_order_release);
}

void DropDeferredLibrary(DeferredLibrary *d)
{
    // Taking the lock makes this wait for a load running on another thread, so that load cannot
    // finish after the drop.
    std::lock_guard<std::mutex> hold(d->lock);
    d->pending.store(0, std::memory_order_release);
}

namespace {

DeferredLibrary sZlibDeferred, sPngDeferred, sSnappyDeferred;

// The library is loaded now when its file is missing (its box comes now),
// else on its first use.
int PrepareCompanion(const char *dllName, DeferredLibrary *d, int (*load)(void))
{
    char path[4352];
    // A path that fails to fit counts as a missing file, so the library is loaded at once.
    if (CompanionPath(dllName, path, sizeof path) == 0 && PlatIsFile(path) == 1) {
        MarkLibraryDeferred(d);
        return 0;
    }
    DropDeferredLibrary(d);
    load();
    // The result of load is ignored: -1 means only that the file was not found on the first check.
    return -1;
}

}  // namespace

int PrepareZlibDll(void) { return PrepareCompanion("KTZLB.DLL", &sZlibDeferred, LoadZlibDll); }
int PreparePngDll(void) { return PrepareCompanion("KTPNG.DLL", &sPngDeferred, LoadPngDll); }
int PrepareSnappyDll(void) { return PrepareCompanion("KTSNP.DLL", &sSnappyDeferred, LoadSnappyDll); }

const ZlibDll &UseZlibDll(void)
{
    OpenDeferredLibrary(&sZlibDeferred, LoadZlibDll);
    return gZlibDll;
}

const PngDll &UsePngDll(void)
{
    OpenDeferredLibrary(&sPngDeferred, LoadPngDll);
    return gPngDll;
}

const SnappyDll &UseSnappyDll(void)
{
    OpenDeferredLibrary(&sSnappyDeferred, LoadSnappyDll);
    return gSnappyDll;
}

void FreeCompanionLibraries(void)
{
    // The pending loads are dropped first, so a later Use call finds nothing to load and gets the
    // failing tables put back below.
    DropDeferredLibrary(&sSnappyDeferred);
    DropDeferredLibrary(&sPngDeferred);
    DropDeferredLibrary(&sZlibDeferred);
    if (gSnappyDll.module)
        PlatDynLibClose(gSnappyDll.module);
    gSnappyDll = kSnappyStandIn;
    if (gPngDll.module)
        PlatDynLibClose(gPngDll.module);
    gPngDll = kPngStandIn;
    if (gZlibDll.module)
        PlatDynLibClose(gZlibDll.module);
    gZlibDll = kZlibStandIn;
}

// Worked example: for n = 10 the bound is 10 + 13 = 23 and the old estimate is 12, which gives 23.
// For n = 100000 the bound is 100043 and the old estimate 120000 wins. For n = 4000000000 the old
// estimate of 4.8e9 is clamped to UINT32_MAX.
uint32_t ZlibCompressRoom(uint32_t n)
{
    // compressBound of zlib 1.2.x, with room for the 6-byte wrapper.
    uint64_t bound = (uint64_t)n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
    uint64_t old = (uint64_t)n * 12 / 10;
    uint64_t room = bound > old ? bound : old;
    return room > UINT32_MAX ? UINT32_MAX : (uint32_t)room;
}
