// The Ogg Theora companion opened from the build's companions folder, with
// the entries the tests call, and a file held in memory behind its read and
// size callbacks that fails the test on any read outside the file.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/movie/theora_lib.h"
#include "platform/dynlib.h"

struct TheoraLibEntries {
    PlatDynLib *lib = nullptr;
#define THEORALIB_ENTRY(name) decltype(&theoralib_##name) name = nullptr;
    THEORALIB_ENTRY(m_create)
    THEORALIB_ENTRY(m_free)
    THEORALIB_ENTRY(m_load)
    THEORALIB_ENTRY(m_setvrevers)
    THEORALIB_ENTRY(m_totalframe)
    THEORALIB_ENTRY(m_decodeframe)
    THEORALIB_ENTRY(w_create)
    THEORALIB_ENTRY(w_free)
    THEORALIB_ENTRY(w_load)
    THEORALIB_ENTRY(w_decodesample)
    THEORALIB_ENTRY(w_nowsample)
#undef THEORALIB_ENTRY

    bool Open(void)
    {
        std::string path = std::string(KOTAVE_BUILD_DIR) + "/companions/libtheoralib.so";
        lib = PlatDynLibOpen(path.c_str());
        if (!lib)
            return false;
#define THEORALIB_FIND(name) name = (decltype(name))PlatDynLibSymbol(lib, "theoralib_" #name);
        THEORALIB_FIND(m_create)
        THEORALIB_FIND(m_free)
        THEORALIB_FIND(m_load)
        THEORALIB_FIND(m_setvrevers)
        THEORALIB_FIND(m_totalframe)
        THEORALIB_FIND(m_decodeframe)
        THEORALIB_FIND(w_create)
        THEORALIB_FIND(w_free)
        THEORALIB_FIND(w_load)
        THEORALIB_FIND(w_decodesample)
        THEORALIB_FIND(w_nowsample)
#undef THEORALIB_FIND
        return m_create && m_free && m_load && m_setvrevers && m_totalframe && m_decodeframe && w_create &&
            w_free && w_load && w_decodesample && w_nowsample;
    }
    void Close(void)
    {
        PlatDynLibClose(lib);
        lib = nullptr;
    }
};

struct HeldFile {
    std::vector<uint8_t> bytes;
    bool strayRead = false;

    static int32_t Read(void *user, void *destination, int64_t offset, int32_t count)
    {
        HeldFile *f = (HeldFile *)user;
        int64_t size = (int64_t)f->bytes.size();
        if (offset < 0 || offset > size || count < 0) {
            f->strayRead = true;
            return 0;
        }
        int64_t n = count < size - offset ? count : size - offset;
        std::memcpy(destination, f->bytes.data() + offset, (size_t)n);
        return (int32_t)n;
    }
    static int64_t Size(void *user) { return (int64_t)((HeldFile *)user)->bytes.size(); }
};

// A frame buffer the library writes through the row and frame-size callbacks,
// with a record of the sizes it was told.
struct HeldFrame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    bool nullRows = false;

    static uint8_t *Row(void *user, int32_t row)
    {
        HeldFrame *f = (HeldFrame *)user;
        if (f->nullRows || row < 0 || row >= f->height)
            return nullptr;
        return f->pixels.data() + (size_t)row * (size_t)f->width * 4;
    }
    static void Size(void *user, int32_t width, int32_t height)
    {
        HeldFrame *f = (HeldFrame *)user;
        f->width = width;
        f->height = height;
        f->pixels.assign((size_t)width * (size_t)height * 4, 0);
        f->sizes.push_back({width, height});
    }
    const uint8_t *At(int x, int y) const
    {
        return pixels.data() + ((size_t)y * (size_t)width + (size_t)x) * 4;
    }
};
