/*
 * Answers the command lines a desktop starts a screen saver with, for a game that carries a
 * picture in its appended data, and shows that picture in a preview window.
 * RunScreensaverCommandLine sorts argv: a preview goes to RunPreview, "-root" goes to
 * RunInHostWindow, and "/a", "/c" or a bare start are answered at once. The preview is made by
 * CreateScreensaverPreview, whose CREATE message loads the picture (LoadScreensaverBitmap) and
 * decodes it (DecodeScreensaverPicture) into gScreensaverPreview, the state that PAINT then draws
 * and ReleaseScreensaverPreview empties. Every answered command line releases the instance locks
 * and returns -1.
 */
#include "app/screensaver.h"

#include <cstdlib>
#include <cstring>

#include "app/process_entry.h"
#include "base/alloc.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "platform/fs.h"
#include "platform/preview.h"
#include "platform/settings.h"

// Shared by decoding, painting and release; as a global it starts zeroed, so pixels is null until
// a decode succeeds.
ScreensaverPreview gScreensaverPreview;

namespace {

// "情報"
const char kInfoCaption[] = "\x8F\xEE\x95\xF1";
// "スクリーンセーバー\n\nVersion 1.00"
const char kVersionText[] = "\x83X\x83N\x83\x8A\x81[\x83\x93\x83Z\x81[\x83o\x81[\n\nVersion 1.00";

// The pixels are taken to start right after the 14-byte file header and the 40-byte info header,
// at byte 54; the file header's own pixel-offset field is never read.
enum { kFileHeaderSize = 14, kInfoHeaderSize = 40, kPixelsOffset = kFileHeaderSize + kInfoHeaderSize };

// The letter of a switch ("/p", "-P", "/c:12"), lower-cased, or 0.
int SwitchLetter(const char *word)
{
    // Gives 0 for null, for a word without a leading "/" or "-", and for a lone "/". "-window-id"
    // gives 'w', which is why the full-word switches are tested on their own.
    if (!word || (word[0] != '/' && word[0] != '-') || !word[1])
        return 0;
    char c = word[1];
    // Only A to Z are lower-cased, so "/P" gives 'p'.
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// xscreensaver's own spelling of the preview window: "-window-id" or
// "--window-id".
int IsWindowIdSwitch(const char *word)
{
    return word && (strcmp(word, "-window-id") == 0 || strcmp(word, "--window-id") == 0);
}

// xscreensaver's full run: "-root", or "--root" as xscreensaver 6 writes it.
int IsRootSwitch(const char *word)
{
    return word && (strcmp(word, "-root") == 0 || strcmp(word, "--root") == 0);
}

// A window number: decimal, or 0x hexadecimal as xscreensaver writes it.
uint64_t WindowNumber(const char *word) { return word ? strtoull(word, nullptr, 0) : 0; }

// Little-endian: the bytes 28 00 00 00 give 40.
uint32_t U32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Always returns -1, so the process ends after a preview, even when the preview window could not
// be made (the loop is then skipped, but the cleanup still runs).
int RunPreview(uint64_t parent)
{
    gScreensaverPreview.parent = parent;
    gScreensaverPreview.previewing = 1;
    if (CreateScreensaverPreview() == 0) {
        int ended = 0;
        // Any wait result other than a paint is sent as DESTROY, and only DESTROY makes the window
        // procedure return 1, so the first non-paint event ends the loop.
        while (!ended)
            ended = ScreensaverWindowProc(PlatPreviewWait() == PLAT_PREVIEW_PAINT ? SCREENSAVER_PAINT
                                                                                  : SCREENSAVER_DESTROY);
    }
    gScreensaverPreview.previewing = 0;
    ReleaseScreensaverPreview();
    ReleaseMutexes();
    return -1;
}

// A full run inside the window xscreensaver gives: window 0 draws into it.
// Without that window there is nothing to run in, and the process says so.
int RunInHostWindow(const char *word)
{
    uint64_t window = 0;
    // Either failure sets exit status 1 and releases the locks. On success it returns 0 and keeps
    // the locks, because the game's full run goes on.
    if (PlatScreensaverHostWindow(&window) != 0) {
        PlatSayProblem("%s: XSCREENSAVER_WINDOW names no window: it is the window xscreensaver gives the "
                       "programs it starts; without it there is nothing to run the screen saver in",
                       word);
    } else if (int rc = PlatWindowDrawInto(0, window); rc != 0) {
        PlatSayProblem("%s: cannot draw into window 0x%llx (XSCREENSAVER_WINDOW): %s", word,
                       (unsigned long long)window,
                       rc == PLAT_ERR_UNSUPPORTED ? "this desktop lends no windows to other programs"
                                                  : "there is no such window");
    } else {
        return 0;
    }
    gExitCode = 1;
    ReleaseMutexes();
    return -1;
}

}  // namespace

void ReleaseScreensaverPreview(void)
{
    free(gScreensaverPreview.pixels);
    gScreensaverPreview.pixels = nullptr;
    gScreensaverPreview.width = gScreensaverPreview.height = 0;
    memset(gScreensaverPreview.header, 0, sizeof gScreensaverPreview.header);
}

int DecodeScreensaverPicture(const uint8_t *file, size_t size)
{
    // The old picture is dropped first, so every failure below leaves no pixels and the preview
    // draws black.
    ReleaseScreensaverPreview();
    if (!file || size < kPixelsOffset)
        return -1;
    const uint8_t *info = file + kFileHeaderSize;
    int32_t width = (int32_t)U32(info + 4), height = (int32_t)U32(info + 8);
    uint16_t bits = (uint16_t)(info[14] | info[15] << 8);
    // A negative height (a top-down file) is refused, as is any compression other than 0.
    if (U32(info) != kInfoHeaderSize || bits != 24 || U32(info + 16) != 0 || width <= 0 || height <= 0)
        return -1;
    // Each row is padded to 4 bytes: a width of 5 gives 15 bytes, rounded up to 16.
    uint64_t row = ((uint64_t)width * 3 + 3) & ~(uint64_t)3;
    // Dividing instead of multiplying keeps height * row from overflowing. For example, width 5
    // and height 2 need at least 32 bytes after byte 54.
    if ((uint64_t)height > (size - kPixelsOffset) / row)
        return -1;
    uint8_t *pixels = (uint8_t *)KtMalloc((size_t)width * 4 * (size_t)height);
    if (!pixels)
        return -1;
    // Rows are stored bottom-up; the preview draws top-down.
    for (int32_t y = 0; y < height; y++) {
        // Output row y reads source row height-1-y.
        const uint8_t *src = file + kPixelsOffset + row * (uint64_t)(height - 1 - y);
        uint8_t *dst = pixels + (size_t)y * (size_t)width * 4;
        for (int32_t x = 0; x < width; x++) {
            dst[x * 4 + 0] = src[x * 3 + 0];
            dst[x * 4 + 1] = src[x * 3 + 1];
            dst[x * 4 + 2] = src[x * 3 + 2];
            // The file has no alpha, so each pixel is made opaque.
            dst[x * 4 + 3] = 255;
        }
    }
    memcpy(gScreensaverPreview.header, info, kInfoHeaderSize);
    gScreensaverPreview.width = width;
    gScreensaverPreview.height = height;
    gScreensaverPreview.pixels = pixels;
    return 0;
}

uint8_t *LoadScreensaverBitmap(uint32_t *size)
{
    *size = 0;
    const AppendedDataInfo &a = gAppendedData;
    // The picture must lie inside the appended data, whatever its size says.
    if (!a.present || a.pictureSize == 0 || (uint64_t)a.offset + 16 + a.pictureSize > a.fileLength)
        return nullptr;
    PlatFile *f = nullptr;
    if (PlatFileOpen(gExePathNative, PLAT_OPEN_READ, &f) != 0)
        return nullptr;
    uint8_t *bytes = (uint8_t *)KtMalloc(a.pictureSize);
    // A short read frees the buffer and returns null, leaving *size at 0.
    if (bytes && PlatFileReadAt(f, bytes, a.pictureSize, (uint64_t)a.offset + 16) != (int64_t)a.pictureSize) {
        free(bytes);
        bytes = nullptr;
    }
    PlatFileClose(f);
    if (bytes)
        *size = a.pictureSize;
    return bytes;
}

int ScreensaverWindowProc(int message)
{
    switch (message) {
    case SCREENSAVER_CREATE: {
        uint32_t size = 0;
        uint8_t *file = LoadScreensaverBitmap(&size);
        DecodeScreensaverPicture(file, size);  // a picture it cannot show leaves the preview black
        // Freeing the file bytes is fine here because the decode has already converted them into
        // its own buffer.
        free(file);
        return 0;
    }
    case SCREENSAVER_PAINT: {
        PlatPicture pic = {gScreensaverPreview.pixels, gScreensaverPreview.width, gScreensaverPreview.height,
                           gScreensaverPreview.width * 4};
        // A null picture is passed when nothing was decoded.
        PlatPreviewDraw(gScreensaverPreview.pixels ? &pic : nullptr);
        return 0;
    }
    case SCREENSAVER_DESTROY: PlatPreviewDestroy(); return 1;
    default: return 0;
    }
}

int CreateScreensaverPreview(void)
{
    // When the platform preview cannot be made, CREATE is never sent and no picture is loaded.
    if (PlatPreviewCreate(gScreensaverPreview.parent) != 0)
        return 1;
    ScreensaverWindowProc(SCREENSAVER_CREATE);
    return 0;
}

int RunScreensaverCommandLine(int argc, char **argv)
{
    int letter = argc >= 2 ? SwitchLetter(argv[1]) : 0;
    // "/p 123" or "-window-id 0x1a" needs exactly three words. "/p" with no number falls through
    // and starts a full run.
    if (argc == 3 && (letter == 'p' || IsWindowIdSwitch(argv[1])))
        return RunPreview(WindowNumber(argv[2]));
    if (argc == 2 && IsRootSwitch(argv[1]))
        return RunInHostWindow(argv[1]);
    // "/a N" releases the locks and ends the run without showing anything.
    if (argc == 3 && letter == 'a') {
        ReleaseMutexes();
        return -1;
    }
    // The letter test also matches "/c:1234", but "/c" followed by a separate word makes three
    // words and starts a full run.
    if (argc <= 1 || (argc == 2 && letter == 'c')) {
        ShowMessageF(kInfoCaption, "%s", kVersionText);
        ReleaseMutexes();
        return -1;
    }
    return 0;
}
