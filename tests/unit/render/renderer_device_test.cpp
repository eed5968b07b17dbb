// Making the card's device, its failures and fall-backs, its reset and release.
#include "tests/unit/render/render_scene.h"

#include "platform/text.h"
#include "platform/display.h"

#include <cstdlib>

namespace renderer_device_test {

using RendererDevice = RenderScene;

// Code page 932 bytes of a UTF-8 text, as the boxes carry them.
std::string Cp932(const char *utf8)
{
    std::string out;
    // A failed conversion is recorded, and whatever out holds is returned.
    EXPECT_EQ(PlatUtf8ToCp932(utf8, &out), 0);
    return out;
}

TEST_F(RendererDevice, StartFailuresGiveTheirBoxAndResult)
{
    // Each case gives a fault list applied before InitDirect3D, the expected result, the single
    // box it shows, and whether a layer made afterwards reaches the back buffer.
    struct Case {
        const char *faults;
        int result;
        const char *box;  // UTF-8, "" for none
        bool draws;       // the device made draws a layer
    } cases[] = {
        {"", 0, "", true},
        {"off", 1, "[DX]オブジェクトを生成できませんでした。", false},
        // EGL gives no display and no window system gives a context.
        {"noegl", 1, "[DX]オブジェクトを生成できませんでした。", false},
        {"fail=device:1,fail=device:2,fail=device:3", 1,
         "[Direct3D初期化エラー]Direct3Dの初期化に失敗しました。", false},
        {"fail=backbuffer:1", 1, "バックバッファサーフェス取得に失敗しました。", false},
        {"fail=surface:1", 1, "オフスクリーンサーフェスを生成できませんでした。", false},
        {"fail=texture:1", -1, "Render テクスチャを生成できませんでした。", false},
        {"fail=texture:2", -1, "GetSS テクスチャを生成できませんでした。", false},
        {"fail=texture:3", 0, "WHITETEXBUF ERROR.", true},
        {"fail=texture:4", 0, "BLACKTEXBUF ERROR.", true},
        // Without the declaration the device is made, and draws nothing.
        {"fail=declaration:1", 0, "CreateVertexDeclaration エラー.", false},
        {"fail=effect:1", 1, "[エラー] Shader Init Error.", false},
    };
    MakeWindow0(64, 32);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.faults);
        // The fault counts restart here, so a number such as texture:3 counts texture creations of
        // this start only.
        Faults(c.faults);
        // Boxes are cleared for each case so the size check sees only this start's box.
        gSceneEvents.boxes.clear();
        EXPECT_EQ(InitDirect3D(), c.result);
        if (c.box[0]) {
            ASSERT_EQ(gSceneEvents.boxes.size(), 1u);
            EXPECT_EQ(gSceneEvents.boxes[0], Cp932(c.box));
        } else {
            EXPECT_TRUE(gSceneEvents.boxes.empty());
        }
        // Only a result of 0 leaves a device to draw with. The pixel at (3, 3) is the layer colour
        // when draws is true and 0 otherwise. For example, fail=texture:3 still gives 0xFF336699.
        if (c.result == 0) {
            // The device draws whatever else was missing.
            LayerObject *l = AddCardLayer("a", 1, 0, 0, 8, 8, [](int, int) { return 0xFF336699u; });
            std::vector<uint8_t> p = Frame();
            EXPECT_EQ(At(p, 64, 3, 3), c.draws ? 0xFF336699u : 0u);
            DestroyLayerNode(Node("W0/a"));
            (void)l;
        }
        // Every case, failing ones included, must leave no live objects before the next start.
        ResetRendererState();
        EXPECT_EQ(api_->liveObjects(-1), 0);
    }
}

// EGL started on a thread of its own (start-up step 32) hands its context
// and the effect's programs to the device made here, on this thread; twice,
// as after a device reset.
TEST_F(RendererDevice, AStartOnAThreadOfItsOwnGivesTheDeviceThatDrawsHere)
{
    MakeWindow0(16, 8);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // The early start is repeated after ResetRendererState, so the hand-over runs twice in the
        // same test.
        StartCardEarly();
        ASSERT_EQ(InitDirect3D(), 0);
        EXPECT_TRUE(gSceneEvents.boxes.empty());
        LayerObject *base = AddCardLayer("base", 1, 0, 0, 8, 8, [](int, int) { return 0xFF2040A0u; });
        // The hidden layer is only the cross-fade's source.
        AddCardLayer("other", 2, 0, 0, 8, 8, [](int, int) { return 0xFF10F010u; });
        ((LayerObject *)Node("W0/other")->payload)->visible = 0;
        std::vector<uint8_t> p = Frame();
        EXPECT_EQ(At(p, 16, 3, 3), 0xFF2040A0u);
        // The cross-fade pass, one of the programs linked on the other thread.
        strcpy(base->refPath, "other");
        // At fade 256 the result is the other texture: blue 0x10 and green 0xF0, each within one
        // step.
        base->gpuFade = 256;
        p = Frame();
        EXPECT_LE(std::abs((int)(At(p, 16, 3, 3) & 0xFF) - 0x10), 1);
        EXPECT_LE(std::abs((int)(At(p, 16, 3, 3) >> 8 & 0xFF) - 0xF0), 1);
        DestroyLayerNode(Node("W0/base"));
        DestroyLayerNode(Node("W0/other"));
        ResetRendererState();
    }
}

TEST_F(RendererDevice, ShaderModelBelowTwoShowsItsBoxOnceARun)
{
    MakeWindow0(64, 32);
    // The first start fails with one box. ReleaseD3DResources lets the same run start again, and
    // the second start must succeed without adding a box.
    Faults("ps14");
    EXPECT_EQ(InitDirect3D(), 1);
    ASSERT_EQ(gSceneEvents.boxes.size(), 1u);
    ReleaseD3DResources();
    // A device made again (a reset) keeps the first check: no box, made.
    EXPECT_EQ(InitDirect3D(), 0);
    EXPECT_EQ(gSceneEvents.boxes.size(), 1u);
}

TEST_F(RendererDevice, TheLadderStartsWhereTheOptionSays)
{
    MakeWindow0(64, 32);
    struct Case {
        uint8_t noHardware;
        const char *faults;
        uint32_t flags;
    } cases[] = {
        {0, "", GPU_VP_HARDWARE},
        {1, "", GPU_VP_MIXED},
        {0, "fail=device:1", GPU_VP_MIXED},
        {1, "fail=device:1", GPU_VP_SOFTWARE},
    };
    // noHardware picks the first rung, and a failed first createDevice moves one rung down. The
    // resulting order is hardware, mixed, software.
    for (const Case &c : cases) {
        gNoHardwareVertexProcessing = c.noHardware;
        Faults(c.faults);
        ASSERT_EQ(InitDirect3D(), 0);
        EXPECT_EQ(api_->lastDeviceFlags(), c.flags) << c.noHardware << " " << c.faults;
        ResetRendererState();
    }
}

TEST_F(RendererDevice, TheAdapterIsTheMonitorHoldingWindowZero)
{
    // Two headless monitors side by side. The window at x 2200 lies in the second, which spans
    // 1920 to 3200.
    PlatMonitor m[2] = {};
    m[0].rect = {0, 0, 1920, 1080};
    m[0].work = m[0].rect;
    m[0].primary = 1;
    strcpy(m[0].name, "\\\\.\\DISPLAY1");
    m[1].rect = {1920, 0, 1280, 1024};
    m[1].work = m[1].rect;
    strcpy(m[1].name, "\\\\.\\DISPLAY2");
    PlatHeadlessSetMonitors(m, 2);
    MakeWindow0(64, 32);
    PlatWindowSetPosition(0, 2200, 100);
    ASSERT_EQ(InitDirect3D(), 0);
    // Adapter index, monitor rect and screen height all come from the second monitor.
    EXPECT_EQ(gD3D.adapter, 1);
    EXPECT_EQ(gMonitorRect.left, 1920);
    EXPECT_EQ(gMonitorRect.width, 1280);
    EXPECT_EQ(gScreenSize.h, 1024);
}

TEST_F(RendererDevice, AResizeResetsAtTheNextCardFrameWithTheTilesRebuilt)
{
    MakeWindow0(64, 32);
    ASSERT_EQ(InitDirect3D(), 0);
    // A textured layer without an image comes first: the rebuild passes it
    // over and goes on to the next.
    LayerObject *empty = AddCardLayer("a", 1, 0, 0, 8, 8, [](int, int) { return 0xFF0000FFu; });
    LayerObject *l = AddCardLayer("b", 2, 2, 2, 8, 8, [](int, int) { return 0xFF00FF00u; });
    // Freeing the pixels after the tiles exist leaves a textured layer without an image, which the
    // rebuild must skip.
    free(empty->ownPixels);
    empty->ownPixels = empty->pixels = nullptr;
    std::vector<uint8_t> before = Frame();
    // The pre-reset handles are kept to show afterwards that they belonged to the old device.
    GpuHandle oldDevice = gD3D.device, oldTile = LayerTile(l, 0);
    gWindows[0]->width = 80;
    gWindows[0]->height = 40;
    // The window grows to 80 x 40 and a reset is requested; the next Frame performs it.
    gDeviceResetRequested = 1;
    std::vector<uint8_t> after = Frame();
    EXPECT_NE(gD3D.device, oldDevice);
    EXPECT_EQ(gD3D.backBufferWidth, 80);
    // The old tile handle is stale, so LayerTile must now return a rebuilt one.
    EXPECT_EQ(api_->release(oldTile), GPU_ERR_STALE);
    ASSERT_NE(LayerTile(l, 0), 0u);
    EXPECT_EQ(gDeviceResetRequested, 0);
    // Only the old 64 x 32 area is compared. Pixel (x, y) of the 80-wide buffer must equal the one
    // drawn before.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_EQ(At(after, 80, x, y), At(before, 64, x, y)) << x << "," << y;
}

TEST_F(RendererDevice, AFailedResetFallsBackOnceAndTheCardIsNotCalledAgain)
{
    MakeWindow0(64, 32);
    ASSERT_EQ(InitDirect3D(), 0);
    AddCardLayer("a", 1, 0, 0, 8, 8, [](int, int) { return 0xFF0000FFu; });
    // With off, every later call fails, so the requested reset cannot make a device.
    Faults("off");
    gDeviceResetRequested = 1;
    Frame();
    // The renderer turns GPU drawing off and sets the CPU fall-back; the second of the two boxes
    // announces it.
    EXPECT_EQ(gGpuDrawing, 0);
    EXPECT_EQ(gTextureStageMode.cpuFallback, 1);
    ASSERT_EQ(gSceneEvents.boxes.size(), 2u);
    EXPECT_EQ(gSceneEvents.boxes[1], Cp932("GPU描画が出来ませんでした。CPU描画に移行します。"));
    EXPECT_EQ(api_->liveObjects(-1), 0);
    // calls() counts API calls. A later request must add none and show no further box.
    int calls = api_->calls();
    gGpuDrawRequest = w0Node_;
    RenderFrameD3D();
    EXPECT_EQ(api_->calls(), calls);
    EXPECT_EQ(gSceneEvents.boxes.size(), 2u);
}

TEST_F(RendererDevice, ALostDeviceIsResetOnceAFrame)
{
    MakeWindow0(64, 32);
    ASSERT_EQ(InitDirect3D(), 0);
    // A lost device is reset within one frame: the device handle changes and drawing stays on.
    Faults("lost");
    GpuHandle oldDevice = gD3D.device;
    Frame();
    EXPECT_NE(gD3D.device, oldDevice);
    EXPECT_EQ(gGpuDrawing, 1);
}

TEST_F(RendererDevice, ReleasingTwiceReleasesNothingTheSecondTimeAndNothingOutlivesShutdown)
{
    MakeWindow0(64, 32);
    ASSERT_EQ(InitDirect3D(), 0);
    AddCardLayer("a", 1, 0, 0, 700, 300, [](int, int) { return 0xFF0000FFu; });
    // 700 x 300 in 512 x 256 tiles gives a 2 x 2 grid. Counting the renderer's own textures as
    // well, the total is more than 4.
    EXPECT_GT(api_->liveObjects(GPU_OBJ_TEXTURE), 4);
    StopRenderer();
    EXPECT_EQ(api_->liveObjects(-1), 0);
    int calls = api_->calls();
    ReleaseD3DResources();
    // After shutdown, a second release makes no API call at all.
    EXPECT_EQ(api_->calls(), calls);
}

TEST_F(RendererDevice, AFrameWithoutSwitchOrRequestMakesNoCall)
{
    MakeWindow0(64, 32);
    ASSERT_EQ(InitDirect3D(), 0);
    AddCardLayer("a", 1, 0, 0, 8, 8, [](int, int) { return 0xFF0000FFu; });
    int calls = api_->calls();
    // gGpuLayers is 0 and no draw request is set, so the frame returns 0 without touching the API.
    EXPECT_EQ(RenderFrameD3D(), 0);
    EXPECT_EQ(api_->calls(), calls);
}

TEST(MakeBmpInMemory, HeadersAndPixels)
{
    size_t size = 0;
    uint8_t *b = MakeBmpInMemory(2, 1, 0xFF000000, &size);
    ASSERT_NE(b, nullptr);
    // A 2 x 1 image at 32 bits is a 14-byte file header, a 40-byte info header and 2 * 4 pixel
    // bytes: 62.
    ASSERT_EQ(size, 62u);
    // The bytes are BM, size 62, reserved zeros, pixel offset 54, info size 40, width 2, height 1,
    // one plane and 32 bits.
    const uint8_t head[] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  40,
                            0,   0,   0,  2, 0, 0, 0, 1, 0, 0, 0,  1, 0, 32, 0};
    EXPECT_EQ(memcmp(b, head, sizeof head), 0);
    // Bytes 30 to 53 of the info header are all zero.
    for (int i = 30; i < 54; i++)
        EXPECT_EQ(b[i], 0) << i;
    // Each pixel stores 0xFF000000 little-endian: 00 00 00 FF.
    const uint8_t pixels[] = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
    EXPECT_EQ(memcmp(b + 54, pixels, 8), 0);
    free(b);
    uint8_t *zero = MakeBmpInMemory(3, 2, 0, &size);
    ASSERT_NE(zero, nullptr);
    // A 3 x 2 image gives 54 + 24 = 78, with every pixel byte zero for colour 0.
    EXPECT_EQ(size, 78u);
    for (size_t i = 54; i < size; i++)
        EXPECT_EQ(zero[i], 0);
    free(zero);
    // A zero width yields no buffer.
    EXPECT_EQ(MakeBmpInMemory(0, 5, 1, &size), nullptr);
}

}  // namespace renderer_device_test
