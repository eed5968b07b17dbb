// WebP decoder and the WebP companion library.
#include "graphics/pictures/image_webp.h"

#include <cstring>
#include <string>

#include "core/errors.h"
#include "graphics/image_buffer.h"
#include "platform/dynlib.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "resources/compression.h"

namespace {

// While no library is loaded, gWebpDll holds these entries: the size query reports zero sides and
// fails, decoding fails, and encoding returns 0 bytes, which callers treat as a failure.
int32_t StandInVersion(void) { return 0; }
int32_t StandInGetInfo(const uint8_t *, uint32_t, int32_t *width, int32_t *height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    return 1;
}
int32_t StandInDecode(const uint8_t *, uint8_t *, uint32_t, int32_t, int32_t) { return 1; }
int32_t StandInEncode(const uint8_t *, uint8_t *, int32_t, int32_t, int32_t, int32_t, uint32_t) { return 0; }

// loaded is 0, so the decoders show the unsupported box rather than calling these entries.
const WebpDll kWebpStandIn = {nullptr, 0, StandInVersion, StandInGetInfo, StandInDecode, StandInEncode};

const char kFileCheckError[] = "File Check Error.";

// Closing resets every entry, so after a close or a failed load no pointer into a closed module
// remains.
void CloseWebpLibrary(void)
{
    if (gWebpDll.module)
        PlatDynLibClose(gWebpDll.module);
    gWebpDll = kWebpStandIn;
}

}  // namespace

WebpDll gWebpDll = kWebpStandIn;

// "WebP の読込に対応していません。"
const char kWebpUnsupportedText[] = "WebP \x82\xCC\x93\xC7\x8D\x9E\x82\xC9\x91\xCE\x89\x9E\x82\xB5\x82\xC4"
                                    "\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81\x42";

int LoadWebpDll(void)
{
    // Each load starts from the closed state, so a second call replaces the first library instead
    // of adding to it.
    CloseWebpLibrary();
    std::string folder(gCompanionFolder);
    // An empty gCompanionFolder falls back to the program's folder; if that cannot be found, the
    // load gives up silently with loaded left at 0.
    if (folder.empty() && PlatExecutableDir(&folder) < 0)
        return 0;
    char file[128];
    CompanionFileName("KTWBP.DLL", file, sizeof file);
    std::string path = folder + "/" + file;
    // The companion folder itself is tried first, then its companions subfolder.
    if (PlatIsFile(path.c_str()) != 1)
        path = folder + "/companions/" + file;
    if (PlatIsFile(path.c_str()) != 1)
        return 0;
    PlatDynLib *lib = PlatDynLibOpen(path.c_str());
    if (!lib)
        return 0;
    gWebpDll.module = lib;
    void *p1 = PlatDynLibSymbolByOrdinal(lib, 1);
    void *p2 = PlatDynLibSymbolByOrdinal(lib, 2);
    void *p3 = PlatDynLibSymbolByOrdinal(lib, 3);
    void *p4 = PlatDynLibSymbolByOrdinal(lib, 4);
    // Entries are bound by ordinal; an ordinal the library lacks keeps its failing entry, so every
    // pointer stays callable.
    if (p1)
        gWebpDll.Version = (WebpVersionFn)p1;
    if (p2)
        gWebpDll.GetInfo = (WebpGetInfoFn)p2;
    if (p3)
        gWebpDll.Decode = (WebpDecodeFn)p3;
    if (p4)
        gWebpDll.Encode = (WebpEncodeFn)p4;
    // Without its size and decode entries the library cannot read a picture.
    gWebpDll.loaded = p2 && p3 ? 1 : 0;
    // The result is always 0; success shows only in loaded.
    return 0;
}

namespace {

DeferredLibrary sWebpDeferred;

}  // namespace

// Only marks the library; nothing is opened until UseWebpDll.
void PrepareWebpDll(void) { MarkLibraryDeferred(&sWebpDeferred); }

const WebpDll &UseWebpDll(void)
{
    OpenDeferredLibrary(&sWebpDeferred, LoadWebpDll);
    return gWebpDll;
}

void FreeWebpDll(void)
{
    DropDeferredLibrary(&sWebpDeferred);
    CloseWebpLibrary();
}

int DecodeWebpBytes(const uint8_t *data, size_t size, const char *name, DecodedImage *image)
{
    image->pixels = nullptr;
    const WebpDll &webp = UseWebpDll();
    if (!webp.loaded) {
        ShowMessageF("", kWebpUnsupportedText);
        return -1;
    }
    // At least the 12-byte RIFF header is needed, with "RIFF" at offset 0 and "WEBP" at offset 8;
    // sizes above UINT32_MAX are refused because the library takes a 32-bit size.
    if (!data || size < 12 || size > UINT32_MAX || std::memcmp(data, "RIFF", 4) != 0 ||
        std::memcmp(data + 8, "WEBP", 4) != 0) {
        ShowMessageF("", kFileCheckError);
        return -1;
    }
    int32_t width = 0, height = 0;
    // Negative sides count as a bad file, so the signed sides below are safe to compare and
    // allocate with.
    if (webp.GetInfo(data, (uint32_t)size, &width, &height) != 0 || width < 0 || height < 0) {
        ShowMessageF("", kFileCheckError);
        return -1;
    }
    // The size is checked before the buffer is made for it.
    if (width > kPictureSideMax || height > kPictureSideMax) {
        ReportError(kErrImageTooLarge, kFatal, name);
        return -1;
    }
    uint8_t *pixels = AllocPictureBuffer(width, height);
    if (!pixels)
        return -1;
    // Decode gets the same sides GetInfo reported, so the buffer holds exactly the picture.
    if (webp.Decode(data, pixels, (uint32_t)size, width, height) != 0) {
        FreePictureBuffer(pixels);
        ShowMessageF("", kFileCheckError);
        return -1;
    }
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    // Every decoded WebP picture is marked as having alpha.
    image->hasAlpha = 1;
    return 0;
}
