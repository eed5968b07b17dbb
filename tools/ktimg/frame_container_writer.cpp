// Frame containers: JPEG frames through libjpeg, an optional greyscale JPEG
// of each frame's alpha, scrambled with the engine's key; and damaged copies
// for the reader's tests.
#include <cstring>

#include "base/bytes.h"
#include "resources/pack_format.h"
#include "tools/ktimg/ktimg_writers.h"

// Builds frame containers and damaged copies of them. KtMakeContainerFrame encodes a frame's
// colour as a three-component JPEG and, when asked, its alpha as a one-component JPEG.
// KtWriteFrameContainer lays out the header fields, then three tables of n 32-bit values (data
// offsets, colour sizes, alpha sizes), then each frame's colour and alpha bytes end to end,
// scrambling each part in place. KtDamageFrameContainer takes a file by value and returns a copy
// with one field or byte range spoiled, reading the frame count from the file itself to find table
// entries.
KtContainerFrame KtMakeContainerFrame(int width, int height, const std::vector<uint32_t> &pixels,
                                      bool withAlpha, int quality)
{
    KtContainerFrame f;
    f.colour = KtWriteJpeg(width, height, 3, pixels, quality);
    if (withAlpha) {
        // The grey writer takes the green byte of each value.
        std::vector<uint32_t> alpha(pixels.size());
        for (size_t i = 0; i < pixels.size(); i++)
            alpha[i] = (pixels[i] >> 24) << 8;
        f.alpha = KtWriteJpeg(width, height, 1, alpha, quality);
    }
    return f;
}

std::vector<uint8_t> KtWriteFrameContainer(const KtFrameContainer &c)
{
    size_t n = c.frames.size();
    // Three 4-byte table entries per frame, all written before any frame data.
    size_t tables = kFrameContainerTableOffset + 12 * n;
    std::vector<uint8_t> out(tables, 0);
    StoreU32LE(&out[kFrameContainerCountOffset], (uint32_t)n);
    StoreU32LE(&out[kFrameContainerAlphaFlagOffset], c.alphaFlag);
    for (int k = 0; k < 3; k++)
        StoreU32LE(&out[kFrameContainerInfoOffset + 4 * k], (uint32_t)c.info[k]);
    for (size_t i = 0; i < n; i++) {
        const KtContainerFrame &f = c.frames[i];
        // The offset is taken before the colour bytes are appended, so it points at the colour
        // JPEG. The alpha bytes follow at that offset plus the colour size, and an empty alpha
        // still gets a size entry of zero.
        StoreU32LE(&out[kFrameContainerTableOffset + 4 * i], (uint32_t)out.size());
        StoreU32LE(&out[kFrameContainerTableOffset + 4 * (n + i)], (uint32_t)f.colour.size());
        StoreU32LE(&out[kFrameContainerTableOffset + 4 * (2 * n + i)], (uint32_t)f.alpha.size());
        for (const std::vector<uint8_t> *part : {&f.colour, &f.alpha}) {
            size_t at = out.size();
            out.insert(out.end(), part->begin(), part->end());
            // Each part is scrambled starting from its own first byte, separately from the other
            // part.
            ScrambleFrameBytes(out.data() + at, part->size());
        }
    }
    return out;
}

std::vector<uint8_t> KtDamageFrameContainer(std::vector<uint8_t> file, KtContainerDamage damage, int frame)
{
    // Files too short to hold the header come back unchanged.
    if (file.size() < kFrameContainerTableOffset)
        return file;
    uint32_t n = LoadU32LE(&file[kFrameContainerCountOffset]);
    // Table 0 holds offsets, table 1 colour sizes and table 2 alpha sizes. With n = 4, field(1, 2)
    // is 24 bytes past the table start. It uses the count read above, and the cases that rewrite
    // the count never call it.
    auto field = [&](int table, int i) -> uint8_t * {
        return &file[kFrameContainerTableOffset + 4 * ((size_t)table * n + (size_t)i)];
    };
    switch (damage) {
    case KT_CONTAINER_NO_FRAMES: StoreU32LE(&file[kFrameContainerCountOffset], 0); break;
    case KT_CONTAINER_TABLES_PAST_END: StoreU32LE(&file[kFrameContainerCountOffset], 0x7FFFFFFFu); break;
    case KT_CONTAINER_COUNT_WRAPS:
        // 32 + 12 x N passes 2^32 and would wrap in 32 bits.
        StoreU32LE(&file[kFrameContainerCountOffset], 0x15555556u);
        break;
    case KT_CONTAINER_OFFSET_PAST_END: StoreU32LE(field(0, frame), 0xFFFFFFF0u); break;
    case KT_CONTAINER_SIZE_PAST_END: StoreU32LE(field(1, frame), 0xFFFFFFF0u); break;
    // Points the frame's data at the tables themselves.
    case KT_CONTAINER_PART_IN_TABLES: StoreU32LE(field(0, frame), kFrameContainerTableOffset); break;
    case KT_CONTAINER_TRUNCATED: file.resize(file.size() - 1); break;
    case KT_CONTAINER_FRAME_BYTES: {
        // The colour JPEG's data after its headers, garbled: the container
        // stays sound, libjpeg refuses the frame.
        uint32_t offset = LoadU32LE(field(0, frame));
        uint32_t size = LoadU32LE(field(1, frame));
        // Garbles from a third of the way in to the end: a 300-byte part has bytes 100 to 299
        // flipped.
        for (uint32_t i = size / 3; i < size; i++)
            file[offset + i] ^= 0xA5;
        break;
    }
    }
    return file;
}
