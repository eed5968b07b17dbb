// Saving pictures as PNG through libpng, and the KOTAVE_FRAMES frame files.
#include <atomic>

#include "platform/settings.h"
#include "platform/report.h"

#include <png.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <mutex>
#include <string>
#include <sys/stat.h>

// Guards the three settings below; the PNG itself is written outside the lock.
static std::mutex sFramesMutex;
// Nonzero once a setting has been taken, from PlatFramesSetDir or from KOTAVE_FRAMES on the first
// save, so the environment is read at most once while this stays set.
static int sFramesDirRead;
static std::string sFramesDir;
static std::vector<uint32_t> sFramesWanted;  // sorted; empty: every frame

// The text after the last colon is a frame list only if it is non-empty and holds nothing but
// digits and commas; otherwise the whole value is the folder and every frame is saved. "out:60,1"
// gives folder "out" and frames {1, 60}, while ":5" or "out:1,,2" give -1. A null value gives an
// empty folder, which saves nothing.
int PlatParseFramesSetting(const char *value, std::string *dir, std::vector<uint32_t> *frames)
{
    dir->assign(value ? value : "");
    frames->clear();
    size_t colon = dir->rfind(':');
    if (colon == std::string::npos || colon + 1 == dir->size() ||
        dir->find_first_not_of("0123456789,", colon + 1) != std::string::npos)
        return 0;
    // "dir:1,60,540": only the frames named.
    const char *p = dir->c_str() + colon + 1;
    while (*p) {
        char *end = nullptr;
        unsigned long n = std::strtoul(p, &end, 10);
        // The UINT32_MAX check matters where unsigned long is 64 bits; an overflowing number comes
        // back as ULONG_MAX and fails it.
        if (end == p || n > UINT32_MAX)
            return -1;
        frames->push_back((uint32_t)n);
        p = *end == ',' ? end + 1 : end;
    }
    dir->resize(colon);
    std::sort(frames->begin(), frames->end());
    return dir->empty() ? -1 : 0;
}

static int WritePng(FILE *f, const uint8_t *bgra, int width, int height, int stride)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return -1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    // libpng jumps back here on any error during the writes below, so the structs are freed and -1
    // returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // The rows lie in memory as B, G, R, A; this makes libpng swap them to the RGBA order the
    // header declares.
    png_set_bgr(png);
    for (int y = 0; y < height; y++)
        png_write_row(png, (png_const_bytep)(bgra + (size_t)y * (size_t)stride));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return 0;
}

int PlatSavePng(const char *path, const uint8_t *bgra, int width, int height, int stride)
{
    // Each row must hold width pixels of 4 bytes.
    if (!path || !bgra || width <= 0 || height <= 0 || stride < width * 4)
        return -1;
    FILE *f = fopen(path, "wb");
    if (!f)
        return -1;
    int rc = WritePng(f, bgra, width, height, stride);
    // A failing fclose can lose buffered bytes, so it counts as a failure, and a failed file is
    // removed rather than left half written.
    if (fclose(f) != 0)
        rc = -1;
    if (rc < 0)
        remove(path);
    return rc;
}

void PlatFramesSetDir(const char *dir)
{
    std::lock_guard<std::mutex> g(sFramesMutex);
    // Null marks the setting unread, so the next save takes KOTAVE_FRAMES again; a malformed value
    // turns saving off.
    sFramesDirRead = dir != nullptr;
    if (PlatParseFramesSetting(dir, &sFramesDir, &sFramesWanted) < 0)
        sFramesDir.clear();
}

int PlatFramesSaveIfRequested(int index, uint32_t frame, const uint8_t *bgra, int width, int height,
                              int stride)
{
    std::string dir;
    {
        std::lock_guard<std::mutex> g(sFramesMutex);
        if (!sFramesDirRead) {
            if (PlatParseFramesSetting(getenv("KOTAVE_FRAMES"), &sFramesDir, &sFramesWanted) < 0)
                sFramesDir.clear();
            sFramesDirRead = 1;
        }
        dir = sFramesDir;
        if (!sFramesWanted.empty() && !std::binary_search(sFramesWanted.begin(), sFramesWanted.end(), frame))
            return 0;
    }
    if (dir.empty() || width <= 0 || height <= 0)
        return 0;
    mkdir(dir.c_str(), 0777);  // the folder may exist already
    char name[64];
    // Index 2, frame 60 gives "/w2-000060.png".
    snprintf(name, sizeof name, "/w%d-%06u.png", index, (unsigned)frame);
    int rc = PlatSavePng((dir + name).c_str(), bgra, width, height, stride);
    // Shared by every thread, so only the first failure is ever reported.
    static std::atomic<int> sSaid{0};
    if (rc < 0 && sSaid.exchange(1) == 0)
        PlatSayProblem("KOTAVE_FRAMES=%s: the frame %s could not be saved (later failures are not said)",
                       dir.c_str(), name + 1);
    return rc;
}
