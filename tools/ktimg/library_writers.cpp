// Fixture files through the real libraries: JPEG (libjpeg), PNG (libpng),
// WebP (libwebp); and the shared test pattern.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include "tools/ktimg/ktimg_writers.h"

// Each channel is a linear function of x and y, wrapped to a byte by the mask, with different
// weights per channel, so neighbouring pixels differ in every channel. For example, at (1, 0) with
// withAlpha the pixel has r 7, g 42, b 103 and a 9. Without withAlpha, alpha is 0xFF everywhere.
std::vector<uint32_t> KtPattern(int width, int height, bool withAlpha)
{
    std::vector<uint32_t> p((size_t)width * (size_t)height);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint32_t r = (uint32_t)(x * 7 + y * 3) & 0xFF;
            uint32_t g = (uint32_t)(x * 2 + y * 11 + 40) & 0xFF;
            uint32_t b = (uint32_t)(x * 13 + y * 5 + 90) & 0xFF;
            uint32_t a = withAlpha ? (uint32_t)((x + y * 5) * 9) & 0xFF : 0xFF;
            p[(size_t)y * width + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    return p;
}

std::vector<uint8_t> KtWriteJpeg(int width, int height, int components, const std::vector<uint32_t> &pixels,
                                 int quality, bool progressive)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    jpeg_mem_dest(&cinfo, &mem, &memSize);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = components;
    // in_color_space is set before jpeg_set_defaults because that call picks the file's colour
    // space from it. Any count other than 1 or 4 is taken as RGB.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Passing TRUE for baseline keeps the quantisation table entries within 8-bit range at low
    // qualities.
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row((size_t)width * (size_t)components);
    // One row is written per call, and next_scanline counts the rows libjpeg has taken.
    while (cinfo.next_scanline < cinfo.image_height) {
        int y = (int)cinfo.next_scanline;
        for (int x = 0; x < width; x++) {
            size_t i = (size_t)y * width + x;
            // Pixels missing from a short vector are written as 0.
            uint32_t v = i < pixels.size() ? pixels[i] : 0;
            uint8_t *o = row.data() + (size_t)x * components;
            if (components == 1) {
                o[0] = (uint8_t)(v >> 8);
            } else if (components == 3) {
                o[0] = (uint8_t)(v >> 16);
                o[1] = (uint8_t)(v >> 8);
                o[2] = (uint8_t)v;
            } else {
                // With 4 components, byte k is bits 8k..8k+7, so 0xFF102030 becomes 0x30, 0x20,
                // 0x10, 0xFF: blue, green, red and alpha in turn.
                for (int k = 0; k < components; k++)
                    o[k] = (uint8_t)(v >> (8 * k));
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The bytes are copied before jpeg_destroy_compress. The memory destination's buffer is
    // allocated with malloc, so it is released with free.
    std::vector<uint8_t> out(mem, mem + memSize);
    jpeg_destroy_compress(&cinfo);
    std::free(mem);
    return out;
}

namespace {

// This is libpng's write callback: the I/O pointer is the output vector given to png_set_write_fn,
// and each chunk of bytes is appended to it.
void PngWriteToVector(png_structp png, png_bytep data, png_size_t n)
{
    std::vector<uint8_t> *out = (std::vector<uint8_t> *)png_get_io_ptr(png);
    out->insert(out->end(), data, data + n);
}
// Nothing is buffered, so flushing has nothing to do.
void PngFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> KtWritePng(const KtPngDesc &desc)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng longjmps here on an error. Whatever was written so far is dropped and an empty vector
    // is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWriteToVector, PngFlush);
    png_set_IHDR(png, info, (png_uint_32)desc.width, (png_uint_32)desc.height, desc.bitDepth, desc.colorType,
                 desc.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Each palette entry's alpha byte becomes its tRNS entry, so the alpha table always has
    // exactly one entry per palette entry.
    if (desc.colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> pal(desc.palette.size());
        std::vector<png_byte> alpha(desc.palette.size());
        for (size_t i = 0; i < desc.palette.size(); i++) {
            pal[i].red = (png_byte)(desc.palette[i] >> 16);
            pal[i].green = (png_byte)(desc.palette[i] >> 8);
            pal[i].blue = (png_byte)desc.palette[i];
            alpha[i] = (png_byte)(desc.palette[i] >> 24);
        }
        png_set_PLTE(png, info, pal.data(), (int)pal.size());
        png_set_tRNS(png, info, alpha.data(), (int)alpha.size(), nullptr);
    }
    png_write_info(png, info);
    // Colour type 6 has four channels and 2 has three. Grey (0) and palette (3) have one, which
    // for a palette is one index byte per pixel.
    int channels = desc.colorType == 6 ? 4 : desc.colorType == 2 ? 3 : 1;
    int bytesPer = desc.bitDepth == 16 ? 2 : 1;
    size_t rowBytes = (size_t)desc.width * channels * bytesPer;
    std::vector<uint8_t> image(rowBytes * (size_t)desc.height);
    for (int y = 0; y < desc.height; y++) {
        uint8_t *row = image.data() + rowBytes * y;
        for (int x = 0; x < desc.width; x++) {
            size_t i = (size_t)y * desc.width + x;
            if (desc.colorType == PNG_COLOR_TYPE_PALETTE) {
                row[x] = i < desc.indices.size() ? desc.indices[i] : 0;
                continue;
            }
            uint32_t v = i < desc.pixels.size() ? desc.pixels[i] : 0;
            // The bytes are in PNG's sample order red, green, blue, alpha. For grey, the first and
            // only channel is replaced by the green byte.
            uint8_t ch[4] = {(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v, (uint8_t)(v >> 24)};
            if (desc.colorType == 0)
                ch[0] = (uint8_t)(v >> 8);
            for (int c = 0; c < channels; c++) {
                uint8_t *o = row + ((size_t)x * channels + c) * bytesPer;
                o[0] = ch[c];
                // PNG stores 16-bit samples high byte first, so the pixel's byte is the high byte.
                // For example, 0x80 is written as 0x80 0xDA.
                if (bytesPer == 2)
                    o[1] = (uint8_t)(ch[c] ^ 0x5A);  // low byte: dropped by 8-bit readers
            }
        }
    }
    // The rows point into the one contiguous image. png_write_image makes the Adam7 passes itself
    // when the image is interlaced.
    std::vector<png_bytep> rows((size_t)desc.height);
    for (int y = 0; y < desc.height; y++)
        rows[y] = image.data() + rowBytes * y;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A 0xAARRGGBB value lies in memory as blue, green, red, alpha, so each pixel is copied straight
// into the BGRA buffer. Extra pixels are ignored, and missing ones stay zero.
std::vector<uint8_t> KtWriteWebp(int width, int height, const std::vector<uint32_t> &pixels, bool lossless,
                                 int quality)
{
    std::vector<uint8_t> bgra((size_t)width * (size_t)height * 4, 0);
    for (size_t i = 0; i < pixels.size() && i * 4 < bgra.size(); i++)
        std::memcpy(bgra.data() + i * 4, &pixels[i], 4);
    uint8_t *encoded = nullptr;
    size_t size = lossless ? WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &encoded)
                           : WebPEncodeBGRA(bgra.data(), width, height, width * 4, (float)quality, &encoded);
    // A failed encode returns size 0, which gives an empty vector. The buffer comes from libwebp
    // and is released with WebPFree.
    std::vector<uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

std::vector<uint8_t> KtRepeatJpegLastScan(const std::vector<uint8_t> &jpeg, int repeats)
{
    // The last scan runs from the last start-of-scan marker to the end marker.
    size_t sos = 0;
    // Entropy-coded data stuffs a zero after each 0xFF byte, so an FF DA pair can only be a real
    // start-of-scan marker. The last one found wins.
    for (size_t i = 0; i + 1 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            sos = i;
    size_t n = jpeg.size();
    // A JPEG begins with its start-of-image marker, so a start-of-scan at offset 0 means none was
    // found.
    if (sos == 0 || n < 2 || jpeg[n - 2] != 0xFF || jpeg[n - 1] != 0xD9)
        return {};
    // The scan runs from its marker through its data, without the end marker. For example, with
    // repeats 2 the result is the file minus its end marker, then the scan, then the scan again,
    // then FF D9.
    std::vector<uint8_t> scan(jpeg.begin() + (long)sos, jpeg.end() - 2);
    std::vector<uint8_t> out(jpeg.begin(), jpeg.end() - 2);
    for (int i = 0; i < repeats; i++)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}
