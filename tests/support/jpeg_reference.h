// libjpeg's own decode of a JPEG file with its default output, as
// 0xAARRGGBB values (alpha 0xFF; a grey file gives grey values): what the
// engine's JPEG decoders must give.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

inline std::vector<uint32_t> ReferenceJpegDecode(const std::vector<uint8_t> &file, int *width, int *height)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    *width = (int)cinfo.output_width;
    *height = (int)cinfo.output_height;
    int n = cinfo.output_components;
    std::vector<uint8_t> row((size_t)*width * n);
    std::vector<uint32_t> out;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (int x = 0; x < *width; x++) {
            const uint8_t *s = row.data() + (size_t)x * n;
            uint32_t red = s[0], green = n == 3 ? s[1] : s[0], blue = n == 3 ? s[2] : s[0];
            out.push_back(0xFF000000u | (red << 16) | (green << 8) | blue);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}
