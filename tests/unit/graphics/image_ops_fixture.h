// Shared by the image-operation tests: pictures as vectors of 32-bit pixels
// (0xAARRGGBB, B first in memory), noise and gradient makers, and layers made
// under window 0's "W0" with a given picture.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/unit/graphics/layer_scene_fixture.h"

struct Picture32 {
    int w = 0, h = 0;
    std::vector<uint32_t> px;

    Picture32() = default;
    Picture32(int width, int height, uint32_t fill = 0)
        : w(width), h(height), px((size_t)width * height, fill)
    {}
    uint32_t &at(int x, int y) { return px[(size_t)y * w + x]; }
    uint32_t at(int x, int y) const { return px[(size_t)y * w + x]; }
    uint8_t byte(int x, int y, int k) const { return (uint8_t)(at(x, y) >> (8 * k)); }
    const uint8_t *bytes() const { return (const uint8_t *)px.data(); }
    uint8_t *bytes() { return (uint8_t *)px.data(); }
    bool operator==(const Picture32 &o) const { return w == o.w && h == o.h && px == o.px; }
};

inline Picture32 NoisePicture(int w, int h, uint32_t seed, bool opaque = false)
{
    Picture32 p(w, h);
    std::mt19937 rng(seed);
    for (uint32_t &v : p.px)
        v = opaque ? (rng() | 0xFF000000u) : rng();
    return p;
}

// A picture buffer by the engine's rule (spare row and pixel) holding p.
inline uint8_t *BufferOf(const Picture32 &p)
{
    uint8_t *b = AllocPixelBuffer(nullptr, "t", p.w, p.h, 0);
    memcpy(b, p.px.data(), p.px.size() * 4);
    return b;
}

inline Picture32 PictureOf(const uint8_t *pixels, int w, int h)
{
    Picture32 p(w, h);
    memcpy(p.px.data(), pixels, p.px.size() * 4);
    return p;
}

inline Picture32 LayerPicture(const LayerObject *l) { return PictureOf(l->ownPixels, l->width, l->height); }

class ImageOpsTest : public LayerScene {
protected:
    void SetUp() override
    {
        LayerScene::SetUp();
        MakeWindow0(64, 48);
    }

    // The layer W0/<name> holding p (a 1 x 1 layer without pixels when p is
    // empty).
    ObjectNode *MakeLayer(const char *name, const Picture32 &p, int hasAlpha = 1)
    {
        std::string path = std::string("W0/") + name;
        ObjectNode *n = CreateObjectByPath(gLayerRoot, path.c_str(), 0, ++key_);
        EXPECT_NE(n, nullptr);
        LayerObject *l = AttachNewLayerObject(n);
        if (p.w > 0)
            AttachCgPixels(l, BufferOf(p), p.w, p.h);
        l->hasAlpha = (uint8_t)hasAlpha;
        return n;
    }

    // A second node sharing n's record.
    ObjectNode *ShareLayer(const char *name, ObjectNode *n)
    {
        std::string path = std::string("W0/") + name;
        ObjectNode *s = CreateObjectByPath(gLayerRoot, path.c_str(), 0, ++key_);
        AttachPayloadRef(s, Rec(n));
        return s;
    }

    static LayerObject *Rec(ObjectNode *n) { return (LayerObject *)n->payload; }

    int64_t key_ = 10;
};
