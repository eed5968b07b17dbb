// Picture files for tests: a 24-bit BMP to put into a game folder,
// and the frames the headless backend writes, listed and read back as BGRA.
#pragma once
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// A 24-bit bottom-up BMP of w x h pixels, rgb(x, y) giving 0xRRGGBB.
inline std::string Bmp24(int w, int h, const std::function<uint32_t(int, int)> &rgb)
{
    std::string b;
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; i++)
            b.push_back((char)(v >> (8 * i)));
    };
    int pad = (4 - (w * 3) % 4) % 4;
    uint32_t image = (uint32_t)((w * 3 + pad) * h);
    b += "BM";
    put(54 + image, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put((uint32_t)w, 4);
    put((uint32_t)h, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(image, 4);
    for (int i = 0; i < 4; i++)
        put(0, 4);
    for (int y = h - 1; y >= 0; y--) {
        for (int x = 0; x < w; x++)
            put(rgb(x, y), 3);
        put(0, pad);
    }
    return b;
}

// Reads a PNG into BGRA. With `anyFormat`, grey, palette, RGB and 16-bit
// pictures (a saved layer's RGB, say) are expanded, opaque where they have
// no alpha; without it, only the 8-bit RGBA the frame dumps use is taken.
// 0, or -1 for a file that cannot be read or has another format.
inline int ReadPngBgra(const std::string &path, int *w, int *h, std::vector<uint8_t> *bgra,
                       bool anyFormat = false)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return -1;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    *w = (int)png_get_image_width(png, info);
    *h = (int)png_get_image_height(png, info);
    if (anyFormat) {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    } else if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return -1;
    }
    png_set_bgr(png);
    png_read_update_info(png, info);
    bgra->assign((size_t)*w * (size_t)*h * 4, 0);
    for (int y = 0; y < *h; y++)
        png_read_row(png, bgra->data() + (size_t)y * (size_t)*w * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return 0;
}

// The names of window 0's frame pictures in a folder ("w0-000001.png", ...),
// in frame order.
inline std::vector<std::string> ListFramePngs(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind("w0-", 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
