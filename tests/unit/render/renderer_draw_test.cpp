// Layers drawn on the card, against references computed here: the texture
// coordinates of the draw sampled bilinearly from the layer's image, then
// the blend mode's stages and blend equation in floating point.
#include "tests/unit/render/render_scene.h"

#include <cmath>

namespace renderer_draw_test {

using RendererDraw = RenderScene;

struct Colour {
    double c[4];  // B, G, R, A in 0..1
};

Colour Unpack(uint32_t v)
{
    Colour o;
    for (int i = 0; i < 4; i++)
        o.c[i] = ((v >> (8 * i)) & 0xFF) / 255.0;
    return o;
}

// The layer's image sampled bilinearly at (u, v) of a tile of tw x th texels
// (clamped; outside the image transparent black).
Colour Bilinear(const LayerObject *l, int tw, int th, double u, double v)
{
    auto texel = [&](int x, int y) {
        x = std::clamp(x, 0, tw - 1);
        y = std::clamp(y, 0, th - 1);
        if (x >= l->width || y >= l->height)
            return Colour{{0, 0, 0, 0}};
        uint32_t p;
        memcpy(&p, l->pixels + ((size_t)y * l->width + x) * 4, 4);
        return Unpack(p);
    };
    double s = u * tw - 0.5, t = v * th - 0.5;
    int x0 = (int)std::floor(s), y0 = (int)std::floor(t);
    double fx = s - x0, fy = t - y0;
    Colour a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1), o;
    for (int i = 0; i < 4; i++)
        o.c[i] = (a.c[i] * (1 - fx) + b.c[i] * fx) * (1 - fy) + (c.c[i] * (1 - fx) + d.c[i] * fx) * fy;
    return o;
}

// One blend mode on a source texel (opacity 255, diffuse white) over d.
Colour Blend(int mode, Colour s, Colour d)
{
    Colour o;
    double a = s.c[3];
    for (int i = 0; i < 4; i++) {
        double sc = s.c[i], dc = d.c[i], r = 0;
        switch (mode) {
        case 0: r = (i == 3 ? a : sc) * a + dc * (1 - a); break;
        case 1: r = (i == 3 ? a : sc) * a + dc; break;
        case 2: r = dc - (i == 3 ? a : sc) * a; break;
        case 3: r = dc * (i == 3 ? a : sc * a + (1 - a)); break;
        case 5: {
            double c = i == 3 ? a : sc * a;
            r = c * (1 - dc) + dc;
            break;
        }
        case 6: r = std::max(sc, dc); break;
        case 7: r = std::min(i == 3 ? a : sc * a + (1 - a), dc); break;
        case 9: r = sc * (1 - dc) + dc * (1 - sc); break;
        }
        o.c[i] = std::clamp(r, 0.0, 1.0);
    }
    return o;
}

int Byte(double v) { return (int)std::lround(v * 255); }

// The top layer's texture coordinate at a pixel centre p of a quad side from
// lo to hi (texels n), as the draw sets it.
double Coordinate(double p, double lo, double hi, int n)
{
    double u0 = SubPixelFraction(lo) / n / 4, u1 = 1 + SubPixelFraction(hi) / n / 4;
    return u0 + (p - lo) / (hi - lo) * (u1 - u0);
}

TEST_F(RendererDraw, EveryModeOfTheCardMatchesItsArithmetic)
{
    const int W = 48, H = 24;
    MakeWindow0(W, H);
    ASSERT_EQ(InitDirect3D(), 0);
    // Smooth images: neighbouring texels differ little, so the rasteriser's
    // quantised filter weights stay within the tolerance, while every
    // channel and the alpha follow their own slopes.
    auto background = [](int x, int y) {
        return 0xFF000000u | (uint32_t)(30 + x * 4 + y) << 16 | (uint32_t)(220 - x * 3 - y * 2) << 8 |
            (uint32_t)(90 + y * 5);
    };
    AddCardLayer("bg", 1, 0, 0, W, H, background);
    struct Case {
        int mode;
        double x, y, zoom;
    } cases[] = {
        {0, 4, 2, 1}, {1, 4, 2, 1}, {2, 4, 2, 1}, {3, 4, 2, 1},       {5, 4, 2, 1},
        {6, 4, 2, 1}, {7, 4, 2, 1}, {9, 4, 2, 1}, {0, 3.25, 1.75, 2}, {3, 5.5, 2.5, 1.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << " at " << c.x << "," << c.y << " zoom " << c.zoom);
        auto image = [&c](int x, int y) {
            return (uint32_t)(60 + x * 8 + y * 10 + c.mode) << 24 | (uint32_t)(40 + x * 5 + y * 9) << 16 |
                (uint32_t)(200 - x * 6 + y * 3) << 8 | (uint32_t)(20 + x * 11 + y * 4);
        };
        LayerObject *top = AddCardLayer("top", 2, c.x, c.y, 16, 8, image, c.mode);
        top->zoomX = top->zoomY = (int64_t)(c.zoom * 10000);
        std::vector<uint8_t> p = Frame();
        std::vector<uint8_t> again = Frame();
        EXPECT_EQ(p, again) << "a frame drawn twice differs";
        // The tile is 512 x 256 texels: the quad covers it, the image its
        // top-left. The draw's texture coordinates sit an eighth of a texel
        // off the texel centres, so every sample is bilinear: within 2.
        LayerObject *bg = (LayerObject *)Node("W0/bg")->payload;
        double L = c.x - 0.5, T = c.y - 0.5, R = L + c.zoom * 512, B = T + c.zoom * 256;
        int checked = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                if (x < L + 1 || y < T + 1 || x > L + 16 * c.zoom - 1 || y > T + 8 * c.zoom - 1)
                    continue;
                Colour d =
                    Bilinear(bg, 512, 256, Coordinate(x, -0.5, 511.5, 512), Coordinate(y, -0.5, 255.5, 256));
                Colour s = Bilinear(top, 512, 256, Coordinate(x, L, R, 512), Coordinate(y, T, B, 256));
                Colour want = Blend(c.mode, s, d);
                for (int i = 0; i < 4; i++)
                    ASSERT_LE(std::abs(p[((size_t)y * W + x) * 4 + i] - Byte(want.c[i])), 2)
                        << x << "," << y << " channel " << i;
                checked++;
            }
        EXPECT_GT(checked, 50);
        DestroyLayerNode(Node("W0/top"));
    }
}

TEST_F(RendererDraw, SubPixelPlacementStartsTheQuadWhereTheLayerSays)
{
    // xFine 1075: the quad starts at 10.25, the first texture coordinate is
    // 0.0625 / W; the pixel at 10 stays clear, the one at 11 is drawn.
    EXPECT_DOUBLE_EQ(SubPixelFraction(10.25), 0.25);
    EXPECT_DOUBLE_EQ(SubPixelFraction(-3.75), -0.75);
    EXPECT_DOUBLE_EQ(SubPixelFraction(40000.5), 0.5);  // far beyond 32,768: held in 64 bits
    EXPECT_DOUBLE_EQ(SubPixelFraction(10.25) / 512 / 4, 0.0625 / 512);
    MakeWindow0(32, 8);
    ASSERT_EQ(InitDirect3D(), 0);
    LayerObject *l = AddCardLayer("a", 1, 0, 0, 4, 4, [](int, int) { return 0xFF20C040u; });
    l->xFine = 1075;
    std::vector<uint8_t> p = Frame();
    EXPECT_EQ(At(p, 32, 10, 1), 0u);
    EXPECT_EQ(At(p, 32, 11, 1), 0xFF20C040u);
}

TEST_F(RendererDraw, RotationTurnsAboutTheAnchor)
{
    const int W = 40, H = 40;
    MakeWindow0(W, H);
    ASSERT_EQ(InitDirect3D(), 0);
    LayerObject *l = AddCardLayer("a", 1, 20, 10, 8, 4, [](int x, int y) {
        return 0xFF000000u | (uint32_t)(x * 30) << 16 | (uint32_t)(y * 60);
    });
    l->gpuAnchorX = 2000;
    l->gpuAnchorY = 1000;
    l->gpuRotation[2] = 9000;  // 90 degrees
    std::vector<uint8_t> p = Frame();
    // Texel (i, j) lands at (20 - j, 10 + i), within the bilinear reach of
    // the draw's sub-texel coordinates.
    for (int j = 1; j < 3; j++)
        for (int i = 1; i < 7; i++) {
            uint32_t v = At(p, W, 20 - j, 10 + i);
            EXPECT_LE(std::abs((int)((v >> 16) & 0xFF) - i * 30), 8) << i << "," << j;
            EXPECT_LE(std::abs((int)(v & 0xFF) - j * 60), 16) << i << "," << j;
        }
    EXPECT_EQ(At(p, W, 25, 11), 0u);  // where it was before the turn
}

TEST_F(RendererDraw, DivideKeepsTheStatesBeforeItWithBlackVertexColour)
{
    MakeWindow0(32, 8);
    ASSERT_EQ(InitDirect3D(), 0);
    AddCardLayer(
        "a", 1, 0, 0, 8, 8, [](int, int) { return 0xFF808080u; }, 1);  // add
    AddCardLayer(
        "b", 2, 16, 0, 8, 8, [](int, int) { return 0xFF808080u; }, 4);  // divide
    std::vector<uint8_t> p = Frame();
    // Add's stages keep the texture's colour: drawn as add onto black.
    EXPECT_EQ(At(p, 32, 3, 3) & 0xFFFFFF, 0x808080u);
    // Divide keeps add's states; its alpha is the texture's times black's 1.
    EXPECT_EQ(At(p, 32, 19, 3) & 0xFFFFFF, 0x808080u);
}

TEST_F(RendererDraw, MasksAndReferencesChooseThePass)
{
    MakeWindow0(32, 8);
    ASSERT_EQ(InitDirect3D(), 0);
    LayerObject *base = AddCardLayer("base", 1, 0, 0, 8, 8, [](int, int) { return 0xFF2040A0u; });
    // A rule image whose red rises to the right; another texture for the fade.
    AddCardLayer("rule", 2, 0, 0, 8, 8, [](int x, int) { return 0xFF000000u | (uint32_t)(x * 36) << 16; });
    AddCardLayer("other", 3, 0, 0, 8, 8, [](int, int) { return 0xFF10F010u; });
    ((LayerObject *)Node("W0/rule")->payload)->visible = 0;
    ((LayerObject *)Node("W0/other")->payload)->visible = 0;
    std::vector<uint8_t> plain = Frame();
    // A mask with edge 0 is ignored: nothing changes.
    strcpy(base->maskPath, "rule");
    base->maskEdge = 0;
    EXPECT_EQ(Frame(), plain);
    // A reference: the cross-fade at 0 and at 256 gives one texture, then the other.
    strcpy(base->maskPath, "");
    strcpy(base->refPath, "other");
    base->gpuFade = 0;
    std::vector<uint8_t> p = Frame();
    EXPECT_LE(std::abs((int)(At(p, 32, 4, 4) & 0xFF) - 0xA0), 1);
    base->gpuFade = 256;
    p = Frame();
    EXPECT_LE(std::abs((int)(At(p, 32, 4, 4) & 0xFF) - 0x10), 1);
    // A mask with an edge wins over the reference: the rule pass, reading
    // only the rule's red.
    strcpy(base->maskPath, "rule");
    base->maskEdge = 64;
    base->maskThreshold = 128;
    p = Frame();
    // Red 0 is under the threshold: drawn (with the alpha of opacity 255 / 256).
    EXPECT_LE(std::abs((int)(At(p, 32, 0, 4) & 0xFF) - 0xA0), 1);
    EXPECT_LE(std::abs((int)(At(p, 32, 0, 4) >> 16 & 0xFF) - 0x20), 1);
    EXPECT_EQ(At(p, 32, 7, 4), 0u) << "red 252 is over it: transparent";
}

TEST_F(RendererDraw, TheGridFollowsTheBoundsAndRefusesWhatTheSlotsCannotHold)
{
    MakeWindow0(32, 8);
    ASSERT_EQ(InitDirect3D(), 0);
    struct Case {
        int w, h, maxTexture, maxW, maxH;
        std::vector<int> widths, heights;
        int result;
    } cases[] = {
        {100, 10, 0, 512, 256, {512}, {16}, 0},   {1000, 10, 0, 512, 256, {512, 512}, {16}, 0},
        {300, 10, 256, 512, 256, {512}, {16}, 0}, {20, 600, 0, 512, 256, {512}, {256, 256, 128}, 0},
        {544, 256, 0, 32, 16, {}, {}, -1},  // 17 x 16 tiles: more than the 256 slots
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        gMaxTextureSize =
            TextureSizeLimit{c.maxTexture ? c.maxTexture : 8192, c.maxTexture ? c.maxTexture : 8192};
        LayerObject *l = AddImage("g", 1, 0, 0, c.w, c.h, Noise(1, true));
        l->textureKind = 1;
        ASSERT_EQ(CreateLayerTextures(l, c.maxW, c.maxH), c.result);
        if (c.result == 0) {
            ASSERT_EQ(l->textureGrid.tileColumns, c.widths.size());
            ASSERT_EQ(l->textureGrid.tileRows, c.heights.size());
            for (size_t i = 0; i < c.widths.size(); i++)
                EXPECT_EQ(l->textureGrid.tileWidths[i], c.widths[i]);
            for (size_t i = 0; i < c.heights.size(); i++)
                EXPECT_EQ(l->textureGrid.tileHeights[i], c.heights[i]);
        } else {
            EXPECT_EQ(LayerTile(l, 0), 0u);
        }
        DestroyLayerNode(Node("W0/g"));
    }
    // 101 x 51: the anchor in pixels.
    LayerObject *l = AddImage("h", 1, 0, 0, 101, 51, Noise(2, true));
    ASSERT_EQ(CreateLayerTextures(l, 512, 256), 0);
    EXPECT_EQ(l->gpuAnchorX, 50);
    EXPECT_EQ(l->gpuAnchorY, 25);
    // 7,937 rows need 32 of 256: refused with its box (the rest after the
    // 32nd row).
    gSceneEvents.boxes.clear();
    LayerObject *tall = AddImage("t", 2, 0, 0, 1, 7937, Noise(3, true));
    EXPECT_EQ(CreateLayerTextures(tall, 512, 256), -1);
    ASSERT_EQ(gSceneEvents.boxes.size(), 1u);
    EXPECT_EQ(gSceneEvents.boxes[0], "TYNUM Overflow Error. SX = 1, SY = 7937, mRest = -15");
    // A layer whose buffer holds fewer pixels than its size gets clear tiles:
    // nothing is read past the buffer.
    LayerObject *shrunk = AddImage("s", 3, 0, 0, 8, 8, [](int, int) { return 0xFFFFFFFFu; });
    shrunk->width = 64;
    shrunk->height = 64;
    shrunk->textureKind = 1;
    shrunk->opacity = 255;
    ASSERT_EQ(CreateLayerTextures(shrunk, 512, 256), 0);
    EXPECT_EQ(At(Frame(), 32, 3, 3), 0u);
}

TEST_F(RendererDraw, EveryTileHoldsItsPartOfTheImageAndTheColourKeyPastIt)
{
    // 540 x 20 in tiles of 32 x 8: tiles wholly inside the image, tiles
    // across its right or bottom edge and the corner one. Each tile's part
    // of the image is one colour, exact in four bits a channel, so the
    // sample at its centre is that colour in both texture formats.
    const int W = 560, H = 32, IW = 540, IH = 20;
    auto colour = [](int x, int y) {
        int tx = x / 32, ty = y / 8;
        return 0xFF880000u | (uint32_t)(17 * ((ty * 5 + tx) % 16)) << 8 | (uint32_t)(17 * (tx % 16));
    };
    struct Case {
        uint32_t format;
        uint8_t dither;
    } cases[] = {{GPU_FMT_A8R8G8B8, 0}, {GPU_FMT_A4R4G4B4, 0}, {GPU_FMT_A4R4G4B4, 1}};
    MakeWindow0(W, H);
    ASSERT_EQ(InitDirect3D(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " dither " << (int)c.dither);
        gTextureFormat = c.format;
        gDitherTextures = c.dither;
        LayerObject *l = AddImage("big", 1, 0, 0, IW, IH, colour);
        l->textureKind = 1;
        l->opacity = 255;
        ASSERT_EQ(CreateLayerTextures(l, 32, 8), 0);
        ASSERT_EQ(l->textureGrid.tileColumns, 17);
        ASSERT_EQ(l->textureGrid.tileRows, 3);
        l->gpuAnchorX = l->gpuAnchorY = 0;
        std::vector<uint8_t> p = Frame();
        for (int ty = 0; ty < 3; ty++)
            for (int tx = 0; tx < 17; tx++) {
                int x = tx * 32 + 14, y = ty * 8 + 2;
                EXPECT_EQ(At(p, W, x, y), colour(x, y)) << "tile " << tx << "," << ty;
            }
        for (int y : {21, 23})
            EXPECT_EQ(At(p, W, 100, y), 0u) << "below the image, row " << y;
        for (int x : {541, 543})
            EXPECT_EQ(At(p, W, x, 10), 0u) << "right of the image, column " << x;
        DestroyLayerNode(Node("W0/big"));
    }
    gDitherTextures = 0;
}

TEST_F(RendererDraw, TheCapturedLayerIsTheLayerAloneInAWindowSizedImage)
{
    MakeWindow0(80, 60);
    ASSERT_EQ(InitDirect3D(), 0);
    LayerObject *l0 =
        AddCardLayer("l0", 1, 10, 5, 8, 4, [](int x, int) { return x < 4 ? 0xFFFF0000u : 0xFF0000FFu; });
    l0->zoomX = l0->zoomY = 20000;
    LayerObject *l1 = AddImage("l1", 2, 0, 0, 3, 3, Noise(4, true));
    ASSERT_EQ(CaptureScreenToLayer(Node("W0/l0"), Node("W0/l1")), 0);
    ASSERT_EQ(l1->width, 80);
    ASSERT_EQ(l1->height, 60);
    std::vector<uint8_t> p(l1->pixels, l1->pixels + 80 * 60 * 4);
    EXPECT_EQ(At(p, 80, 9, 6), 0u);
    EXPECT_EQ(At(p, 80, 11, 6), 0xFFFF0000u);
    EXPECT_EQ(At(p, 80, 24, 8), 0xFF0000FFu);  // 16 wide and 8 high at 200 %
    EXPECT_EQ(At(p, 80, 27, 8), 0u);
    EXPECT_EQ(At(p, 80, 20, 14), 0u);
    // Sixteen-bit textures: the capture cannot be read back; the image is clear.
    ResetRendererState();
    gTextureFormat = GPU_FMT_A4R4G4B4;
    ASSERT_EQ(InitDirect3D(), 0);
    ASSERT_EQ(CreateLayerTextures(l0, 512, 256), 0);
    ASSERT_EQ(CaptureScreenToLayer(Node("W0/l0"), Node("W0/l1")), 0);
    for (int i = 0; i < 80 * 60 * 4; i++)
        ASSERT_EQ(l1->pixels[i], 0) << i;
}

TEST_F(RendererDraw, ThePasteRefillsTheTilesAndLeavesTheImage)
{
    MakeWindow0(64, 48);
    ASSERT_EQ(InitDirect3D(), 0);
    LayerObject *target = AddCardLayer("t", 1, 0, 0, 40, 30, [](int, int) { return 0xFF0000FFu; });
    std::vector<uint8_t> image(target->pixels, target->pixels + 40 * 30 * 4);
    AddImage("s", 2, 0, 0, 40, 30, [](int, int) { return 0xFF00FF00u; });
    AddImage("small", 3, 0, 0, 20, 30, [](int, int) { return 0xFFFF0000u; });
    AddImage("plain", 4, 0, 0, 40, 30, [](int, int) { return 0xFFFF0000u; });
    EXPECT_EQ(PasteSpriteD3D(Node("W0/small"), Node("W0/t")), -1) << "a smaller source";
    EXPECT_EQ(PasteSpriteD3D(Node("W0/s"), Node("W0/plain")), -1) << "a target without tiles";
    ASSERT_EQ(PasteSpriteD3D(Node("W0/s"), Node("W0/t")), 0);
    std::vector<uint8_t> p = Frame();
    EXPECT_EQ(At(p, 64, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(At(p, 64, 38, 28), 0xFF00FF00u);
    EXPECT_EQ(std::vector<uint8_t>(target->pixels, target->pixels + 40 * 30 * 4), image);
}

TEST_F(RendererDraw, ARequestOfAnotherSizeGetsNothing)
{
    MakeWindow0(32, 16);
    ASSERT_EQ(InitDirect3D(), 0);
    AddCardLayer("a", 1, 0, 0, 8, 8, [](int, int) { return 0xFF00FF00u; });
    LayerObject *same = AddImage("same", 2, 0, 0, 32, 16, [](int, int) { return 0xFF123456u; });
    LayerObject *other = AddImage("other", 3, 0, 0, 31, 16, [](int, int) { return 0xFF123456u; });
    gGpuDrawRequest = Node("W0/other");
    RenderFrameD3D();
    EXPECT_EQ(At(std::vector<uint8_t>(other->pixels, other->pixels + 31 * 16 * 4), 31, 2, 2), 0xFF123456u);
    gGpuDrawRequest = Node("W0/same");
    RenderFrameD3D();
    std::vector<uint8_t> p(same->pixels, same->pixels + 32 * 16 * 4);
    EXPECT_EQ(At(p, 32, 2, 2), 0xFF00FF00u);
    EXPECT_EQ(At(p, 32, 20, 2), 0u);
}

}  // namespace renderer_draw_test
