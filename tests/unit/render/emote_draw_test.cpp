// E-mote characters on the card: the real player library drawing through
// the renderer's device table on EGL (read back and checked by pixel), and
// the recording stand-in library for the calls the tree draw makes.
#include "tests/unit/render/render_scene.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "graphics/emote_players.h"
#include "media/emote/emote_host.h"
#include "platform/dynlib.h"
#include "render/emote_draw.h"
#include "resources/compression.h"
#include "script/commands/small_commands.h"
#include "tools/ktem/ktem_builder.h"

namespace emote_draw_test {

class EmoteCard : public RenderScene {
protected:
    void LoadLibrary(const char *folder)
    {
        snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", folder);
        ASSERT_EQ(LoadEmoteDriver(), 0);
        ASSERT_EQ(gEmoteAvailable, 1) << folder;
        RegisterEmoteCommands();
        gEmoteRenderHooks.initDevice = InitEmoteDevice;
    }
    void TearDown() override
    {
        if (gEmoteAvailable)
            ReleaseAllEmotePlayers();
        FreeEmoteDriver();
        gCompanionFolder[0] = 0;
        gEmoteRenderHooks.initDevice = nullptr;
        RenderScene::TearDown();
    }
    // A layer W0/<name> whose picture is the character of `bytes`, its card
    // tile made (the back buffer's size).
    LayerObject *EmoteLayer(const char *name, int64_t key, const std::vector<uint8_t> &bytes)
    {
        LayerObject *l = AddImage(name, key, 0, 0, 2, 2, [](int, int) { return 0u; });
        l->opacity = 255;
        uint8_t *copy = (uint8_t *)malloc(bytes.size());
        memcpy(copy, bytes.data(), bytes.size());
        EXPECT_EQ(LoadEmoteIntoLayer(l, name, copy, (uint32_t)bytes.size()), 0);
        EXPECT_EQ(l->textureKind, 2);
        EXPECT_EQ(CreateLayerTextures(l, 512, 256), 0);
        return l;
    }
    static bool Near(uint32_t a, uint32_t b, int tolerance = 2)
    {
        for (int i = 0; i < 32; i += 8) {
            if (std::abs((int)((a >> i) & 0xFF) - (int)((b >> i) & 0xFF)) > tolerance)
                return false;
        }
        return true;
    }
};

// One opaque 10 x 10 part of colour at the canvas origin.
std::vector<uint8_t> OnePart(uint32_t colour)
{
    KtemBuild b;
    AddKtemSolidPart(&b, "square", -1, 10, 10, colour, 0, 0);
    return WriteKtem(b);
}

TEST_F(EmoteCard, PartDrawsItsPixelsWhereTheLayerPlacesIt)
{
    const int W = 64, H = 48;
    MakeWindow0(W, H);
    ASSERT_EQ(InitDirect3D(), 0);
    LoadLibrary(KOTAVE_EMOTE_LIBRARY_DIR);
    ASSERT_EQ(InitEmoteDevice(EmoteDeviceTable()), 0);
    LayerObject *l = EmoteLayer("ch", 1, OnePart(0xFFE03010u));
    l->xFine = 2000;
    l->yFine = 1000;
    std::vector<uint8_t> p = Frame();
    // The view puts the part's left edge at x + 0.5 and its top at y - 0.5
    // (pixel centres on integers): columns 21..30, rows 10..19. The layer's
    // tile is sampled bilinearly onto the back buffer, so the rim pixels
    // mix with their neighbours; inside and well outside are exact.
    for (int y = 6; y < 24; y++) {
        for (int x = 16; x < 36; x++) {
            bool inside = x >= 22 && x <= 29 && y >= 11 && y <= 18;
            bool outside = x < 20 || x > 31 || y < 9 || y > 20;
            if (inside || outside) {
                EXPECT_TRUE(Near(At(p, W, x, y), inside ? 0xFFE03010u : 0u))
                    << x << "," << y << ": " << std::hex << At(p, W, x, y);
            }
        }
    }
    // Zoom 200 % doubles it about the figure's origin: columns 21..40.
    l->zoomX = 20000;
    p = Frame();
    EXPECT_TRUE(Near(At(p, W, 38, 27), 0xFFE03010u)) << std::hex << At(p, W, 38, 27);
    EXPECT_TRUE(Near(At(p, W, 43, 32), 0u));
    // Scale 0 draws nothing: the target stays transparent.
    l->zoomX = 0;
    p = Frame();
    EXPECT_TRUE(Near(At(p, W, 25, 15), 0u));
}

TEST_F(EmoteCard, AnimationChangesTheFramesUntilItsTimelineEnds)
{
    const int W = 48, H = 32;
    MakeWindow0(W, H);
    ASSERT_EQ(InitDirect3D(), 0);
    LoadLibrary(KOTAVE_EMOTE_LIBRARY_DIR);
    ASSERT_EQ(InitEmoteDevice(EmoteDeviceTable()), 0);
    // A square sliding 20 pixels right over 30 frames (500 ms), once.
    KtemBuild b;
    AddKtemVariable(&b, "slide", 0, 1, 0);
    AddKtemSolidPart(&b, "square", -1, 6, 6, 0xFF20A0F0u, 0, 0);
    b.parts[0].bindings.push_back(KtemBuildBinding{0, KTEM_CH_X, {{0, 0}, {1, 20}}});
    b.timelines.push_back(KtemBuildTimeline{"go", 30, KTEM_TL_AUTOPLAY, {{0, {{0, 0}, {30, 1}}}}});
    LayerObject *l = EmoteLayer("ch", 1, WriteKtem(b));
    l->zoomX = 10000;
    l->yFine = 1000;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> busy;
    for (int i = 0; i < 12; i++) {
        AdvanceEmoteClock(40, 100);  // the pacing: 100 ms a frame, 40 of them work
        busy.push_back(IsAnyEmoteAnimating());
        frames.push_back(Frame());
    }
    // Each frame draws after a pending 100 ms (6 frames): the square moves
    // in the first five frames and stands still from the fifth on.
    for (int i = 1; i < 5; i++)
        EXPECT_NE(frames[(size_t)i], frames[(size_t)i - 1]) << i;
    for (int i = 5; i < 12; i++) {
        EXPECT_EQ(frames[(size_t)i], frames[4]) << i;
        EXPECT_EQ(busy[(size_t)i], 0) << i;
    }
    EXPECT_EQ(busy[0], 1);
    EXPECT_EQ(busy[4], 1);
    EXPECT_TRUE(Near(At(frames[11], W, 20 + 3 + 1, 13), 0xFF20A0F0u)) << "ends 20 pixels on";
}

// The stand-in library: what the tree draw asks of a player.
class EmoteCardCalls : public EmoteCard {
protected:
    void SetUp() override
    {
        EmoteCard::SetUp();
        if (IsSkipped())
            return;
        MakeWindow0(32, 24);
        ASSERT_EQ(InitDirect3D(), 0);
        LoadLibrary(KOTAVE_EMOTE_RECORDER_DIR);
        log_ = (const char *(*)(void))PlatDynLibSymbol(gEmoteDll.module, "RecorderLog");
        clear_ = (void (*)(void))PlatDynLibSymbol(gEmoteDll.module, "RecorderClear");
        configure_ = (void (*)(int, int, int, int))PlatDynLibSymbol(gEmoteDll.module, "RecorderConfigure");
        ASSERT_TRUE(log_ && clear_ && configure_);
        configure_(0, 0, 0, 0);
        ASSERT_EQ(InitEmoteDevice(EmoteDeviceTable()), 0);
    }
    std::vector<std::string> Calls()
    {
        std::vector<std::string> out;
        std::istringstream in(log_());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        clear_();
        return out;
    }
    const char *(*log_)(void) = nullptr;
    void (*clear_)(void) = nullptr;
    void (*configure_)(int, int, int, int) = nullptr;
};

TEST_F(EmoteCardCalls, TreeDrawPlacesScalesTurnsAndAdvances)
{
    LayerObject *l = EmoteLayer("ch", 1, {'K', 'T', 'E', 'M'});
    l->zoomX = 5000;
    l->gpuRotation[2] = 9000;
    l->scriptValueA = 400;    // hx = 2
    l->gpuTreeOffset = -600;  // hy = -3
    Calls();
    Frame();
    // A pending step of 0 draws without an advance.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"220 1 -2 -3 0 0", "222 1 0.5 0 0", "224 1 -1.570796 0 0", "256 1"}));
    gEmotePlayers.pendingMs[0] = 20;
    Frame();
    std::vector<std::string> calls = Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[3], "254 1 1.2");
    EXPECT_EQ(calls[4], "256 1");
    EXPECT_EQ(gEmotePlayers.pendingMs[0], 0);
}

TEST_F(EmoteCardCalls, ClockStepsAreTheFramesLength)
{
    EmoteLayer("ch", 1, {'K', 'T', 'E', 'M'});
    Calls();
    struct {
        uint32_t elapsed, period;
        float pending;
    } cases[] = {
        {3, 17, 17},      // on time: the frame lasts its period
        {40, 17, 40},     // late: it lasted what it took
        {20000, 17, 16},  // a stall
    };
    for (const auto &c : cases) {
        AdvanceEmoteClock(c.elapsed, c.period);
        EXPECT_EQ(gEmotePlayers.pendingMs[0], c.pending) << c.elapsed;
    }
    // A step not drawn yet is applied before the next is set.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"254 1 1.02", "254 1 2.4"}));
}

TEST_F(EmoteCardCalls, TransformsOfTheView)
{
    SetEmoteTransforms(800, 600, 0, 0, 0);
    EXPECT_DOUBLE_EQ(gEmoteTransforms.projection[0][0], 0.75);
    EXPECT_DOUBLE_EQ(gEmoteTransforms.projection[2][3], 1);
    EXPECT_DOUBLE_EQ(gEmoteTransforms.view[0][0], -1) << "the view's first element is negated";
    // A view without width is taken as 1 x 1, as one without height is.
    for (double w : {0.0, 640.0}) {
        SetEmoteTransforms(w, w == 0 ? 480 : 0, 0, 0, 0);
        EXPECT_DOUBLE_EQ(gEmoteTransforms.projection[0][0], 1) << w;
    }
    SetEmoteTransforms(100, 100, 0, 0, 90);
    EXPECT_NEAR(gEmoteTransforms.world[0][1], -1, 1e-12);
}

TEST_F(EmoteCardCalls, AnimationAndBusyAskForARedraw)
{
    EmoteLayer("ch", 1, {'K', 'T', 'E', 'M'});
    Calls();
    struct {
        int animating, busy, want;
        std::vector<std::string> calls;
    } cases[] = {
        {0, 0, 0, {"255 1", "246 1 []"}},
        {1, 0, 1, {"255 1"}},
        {0, 1, 1, {"255 1", "246 1 []"}},
    };
    for (const auto &c : cases) {
        configure_(0, c.animating, c.busy, 0);
        gRedrawAll = 0;
        AnimateEmotePlayers();
        EXPECT_EQ(gRedrawAll, c.want);
        EXPECT_EQ(Calls(), c.calls);
    }
}

TEST_F(EmoteCardCalls, PlayersGoWithTheirDeviceLayerOrContext)
{
    LayerObject *a = EmoteLayer("a", 1, {'K', 'T', 'E', 'M'});
    LayerObject *b = EmoteLayer("b", 2, {'K', 'T', 'E', 'M'});
    Calls();
    // One player: the context stays.
    ReleaseEmotePlayer(a);
    EXPECT_EQ(Calls(), std::vector<std::string>{"202 1"});
    EXPECT_EQ(a->textureKind, 0);
    EXPECT_NE(LayerTile(a, 0), 0u) << "the layer's texture stays";
    // A reset of the device loses every player and makes a new context.
    gDeviceResetRequested = 1;
    Frame();
    std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "202 2");
    EXPECT_EQ(calls[1], "102 1");
    EXPECT_EQ(calls[2], "2 1 0 0");
    EXPECT_EQ(calls[3], "110 1 0");
    EXPECT_EQ(b->textureKind, 0);
    EXPECT_EQ(b->textures.emotePlayer, nullptr);
    // A copy into another layer moves the player; deleting that layer frees it.
    LayerObject *c = EmoteLayer("c", 3, {'K', 'T', 'E', 'M'});
    LayerObject *d = AddImage("d", 4, 0, 0, 2, 2, [](int, int) { return 0u; });
    Calls();
    EXPECT_EQ(MoveEmoteBinding(Node("W0/c"), Node("W0/d")), 0);
    EXPECT_EQ(d->textureKind, 2);
    EXPECT_EQ(c->textureKind, 1);
    EXPECT_EQ(c->textures.emotePlayer, nullptr);
    EXPECT_EQ(gEmotePlayers.layer[0], d);
    EXPECT_TRUE(Calls().empty());
    DestroyLayerNode(Node("W0/d"));
    EXPECT_EQ(Calls(), std::vector<std::string>{"202 3"});
    EXPECT_EQ(gEmotePlayers.layer[0], nullptr);
    // Releasing all lets the context go too.
    EmoteLayer("e", 5, {'K', 'T', 'E', 'M'});
    Calls();
    ReleaseAllEmotePlayers();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"202 4", "102 1"}));
    EXPECT_EQ(gEmoteDll.context, nullptr);
}

}  // namespace emote_draw_test
