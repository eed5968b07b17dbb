// For tests of the Ogg Theora companion (its entries in theoralib_entries.h):
// a file held in memory behind its read and size callbacks that fails the
// test on any read outside the file, and a frame buffer it writes.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/theoralib_entries.h"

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
