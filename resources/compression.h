// The compression front: the companion libraries KTZLB (zlib, by ordinal),
// KTPNG (PNG decoding and writing, by ordinal) and KTSNP (Snappy, by name),
// loaded from the program folder by absolute path. Start-up checks that each
// is there and leaves the loading to its first use (UseZlibDll and the
// others), so that a game that never reads a compressed entry or a PNG does
// not pay for the library and the system libraries it brings in.
//
// Every entry pointer is always callable: until a library is loaded, and for
// every entry that a loaded library lacks, it points at a stand-in that
// returns a failure (zlib: Z_STREAM_ERROR -2; Snappy: 1; PNG: 103) and writes
// nothing, so a caller never calls through a missing pointer.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

struct PlatDynLib;

// Result codes of the zlib contracts that callers tell apart.
enum { ZLIB_OK = 0, ZLIB_STREAM_ERROR = -2, ZLIB_DATA_ERROR = -3, ZLIB_MEM_ERROR = -4, ZLIB_BUF_ERROR = -5 };

typedef int (*ZlibDecompressFn)(uint8_t *dest, uint32_t *destLength, const uint8_t *source,
                                uint32_t sourceLength);
typedef int (*ZlibCompressFn)(uint8_t *dest, uint32_t *destLength, const uint8_t *source,
                              uint32_t sourceLength, int level);
typedef uint32_t (*SnpCompressedLengthFn)(uint32_t sourceLength);
typedef int (*SnpCompressFn)(const uint8_t *source, uint32_t sourceLength, uint8_t *dest,
                             uint32_t *destLength);
typedef int (*SnpUncompressedLengthFn)(const uint8_t *source, uint32_t sourceLength, uint32_t *result);
typedef int (*SnpUncompressFn)(const uint8_t *source, uint32_t sourceLength, uint8_t *dest,
                               uint32_t *destLength);
typedef int (*PngPreloadFn)(const char *name, const uint8_t *fileData, uint32_t fileSize, int32_t *width,
                            int32_t *height, uint8_t *opaque);
typedef int (*PngLoadFn)(uint8_t *pixels, int32_t height, int32_t rowBytes);
typedef int (*PngEndFn)(void);
// The writer's sink: takes size bytes of the file; 0, or non-zero when they
// could not be written (the writer then stops and fails).
typedef int (*PngWriteFn)(void *user, const uint8_t *data, uint32_t size);
// Encodes width x height pixels (blue, green, red, alpha rows of width x 4
// bytes) as an RGBA PNG, or RGB when hasAlpha is 0, at level 0..9, into
// write. 0, 101 when write failed or the arguments are bad, 103 no encoder.
typedef int (*PngSaveFn)(PngWriteFn write, void *user, const uint8_t *pixels, int32_t width, int32_t height,
                         int32_t hasAlpha, int32_t level);

struct ZlibDll {
    PlatDynLib *module;
    ZlibDecompressFn Decompress;  // ordinal 1
    ZlibCompressFn Compress;      // ordinal 2
};
struct SnappyDll {
    PlatDynLib *module;
    SnpCompressedLengthFn KTSnp_CompressedLength;
    SnpCompressFn KTSnp_Compress;
    SnpUncompressedLengthFn KTSnp_UncompressedLength;
    SnpUncompressFn KTSnp_Uncompress;
};
struct PngDll {
    PlatDynLib *module;
    PngPreloadFn KTPNG_PRELOAD;  // ordinal 1
    PngLoadFn KTPNG_LOAD;        // ordinal 2
    PngEndFn KTPNG_END;          // ordinal 3
    PngSaveFn KTPNG_SAVE;        // ordinal 4: the layer saver's writer
};

extern ZlibDll gZlibDll;
extern SnappyDll gSnappyDll;
extern PngDll gPngDll;

// The native folder the companions are loaded from; empty means the program
// folder. A library is looked for as <folder>/libktzlb.so, then
// <folder>/companions/libktzlb.so.
extern char gCompanionFolder[1024];

// The four fixed choices of Snappy over zlib.
constexpr int kSnappyForVariableRecords = 1;
constexpr int kSnappyForLayerRecords = 0;
constexpr int kSnappyForMemorySaves = 0;
constexpr int kSnappyForPackEntries = 0;

// "KTZLB.DLL" -> "libktzlb.so"; "ZERuzov.dll" and "emotedriver.dll" both
// name the E-mote player library, "libktemote.so".
void CompanionFileName(const char *dllName, char *out, int cap);
// The absolute path a companion is opened from: beside the program (or in
// gCompanionFolder), else in its companions/ folder when it is there. -1
// when the path does not fit in cap bytes.
int CompanionPath(const char *dllName, char *out, int cap);

// Start-up steps: each loads its library and takes its entries. A library
// that does not load is reported by the box "<NAME> エラーです。..." with the
// error number and text (empty caption), a missing entry by its "... が見つ
// かりません。" box; start-up goes on. 0 when the library is loaded, -1 when
// not.
int LoadZlibDll(void);
int LoadPngDll(void);
int LoadSnappyDll(void);

// A library left by start-up for its first use: `load` runs once, on the
// first call of OpenDeferredLibrary after MarkLibraryDeferred, whichever
// thread makes it; every call returns after it has run.
struct DeferredLibrary {
    std::atomic<int> pending;
    std::mutex lock;
};
void MarkLibraryDeferred(DeferredLibrary *d);
void OpenDeferredLibrary(DeferredLibrary *d, int (*load)(void));
// Forgets a deferred load (the library is freed, or loaded directly).
void DropDeferredLibrary(DeferredLibrary *d);

// Start-up steps 7 to 9: a library file that is there is left for its first
// use; a missing one is loaded at once, which shows the same box as the load
// above. 0 when the file is there, -1 when it is missing. A library that is
// there but does not load, or lacks an entry, is said by the same boxes on its
// first use instead.
int PrepareZlibDll(void);
int PreparePngDll(void);
int PrepareSnappyDll(void);
// The entries, the library loaded first when start-up left it for now. Every
// caller takes the entries through these.
const ZlibDll &UseZlibDll(void);
const PngDll &UsePngDll(void);
const SnappyDll &UseSnappyDll(void);

// Frees Snappy, then PNG, then zlib (each only when loaded), puts the
// stand-ins back and forgets loads left for a first use.
void FreeCompanionLibraries(void);

// Room that compress2 needs for n bytes in the worst case; never less than
// the engine's old estimate 12 x n / 10.
uint32_t ZlibCompressRoom(uint32_t n);
