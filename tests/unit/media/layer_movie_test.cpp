// The layer movie player with the real companion and files on disk: the
// frame buffer and its failures, size changes, layers smaller and larger than
// the frame, the clock that picks the frame, and the companion unloaded when
// the movie closes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "media/movie/layer_movie.h"
#include "media/movie/layer_movie_cmd.h"
#include "resources/compression.h"
#include "tests/support/decoded_args.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_variables.h"
#include "tests/unit/graphics/layer_scene_fixture.h"
#include "tools/ktmov/movie_writer.h"
#include "tools/ktogv/ogv_writer.h"

namespace layer_movie_test {

constexpr int kTolerance = 12;

bool CompanionMapped(void)
{
    std::ifstream in("/proc/self/maps");
    std::string maps((std::istreambuf_iterator<char>(in)), {});
    return maps.find("libtheoralib.so") != std::string::npos;
}

class LayerMovieTest : public LayerScene {
protected:
    void SetUp() override
    {
        LayerScene::SetUp();
        std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s/companions", KOTAVE_BUILD_DIR);
        MakeWindow0(160, 120);
    }
    void TearDown() override
    {
        CloseTheoraVideo();
        gCompanionFolder[0] = 0;
        LayerScene::TearDown();
    }

    void WriteMovie(const char *name, const KtOgvDesc &d)
    {
        std::vector<uint8_t> bytes = KtWriteOgv(d);
        ASSERT_FALSE(bytes.empty());
        std::ofstream out(folder.Sub(name), std::ios::binary);
        out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }

    // Starts a movie into a layer as the play command does.
    void Play(const char *name, ObjectNode *target)
    {
        ASSERT_EQ(StartTheoraVideo(name), 0);
        gMovie.target = target;
        gMovie.frameIndex = 0;
        gMovie.startTime = PlatClockMs();
        UpdateTheoraFrame(target);
        gMovie.playing = 1;
    }

    // The frame number pixel (x, y) of a layer shows, -1 for no movie colour.
    static int FrameAt(const LayerObject *l, int x, int y)
    {
        const uint8_t *p = l->ownPixels + ((size_t)y * l->width + x) * 4;
        return KtOgvFrameOfColour(p[2], p[1], p[0], kTolerance);
    }

    WorkFolder folder;
};

TEST_F(LayerMovieTest, FrameBufferSizesAndFailures)
{
    struct Case {
        int32_t width, height;
        int result;
        int32_t keptWidth, keptHeight;
        bool rows;
    };
    const Case kCases[] = {
        {1, 1, 0, 1, 1, true},
        {64, 48, 0, 64, 48, true},
        {7, 0, 0, 7, 0, false},  // no rows: nothing to write into
        // Too large for memory (width x 4 x height needs 64 bits), and
        // negative sizes: no buffer, no rows, the size 0 x 0 and the movie told
        // to stop.
        {INT32_MAX, INT32_MAX, -1, 0, 0, false},
        {-5, 10, -1, 0, 0, false},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        gSceneEvents.boxes.clear();
        gMovie.bufferFailed = 0;
        EXPECT_EQ(AllocTheoraFrameBuffer(c.width, c.height), c.result);
        EXPECT_EQ(gMovie.frameWidth, c.keptWidth);
        EXPECT_EQ(gMovie.frameHeight, c.keptHeight);
        EXPECT_EQ(gMovie.rows != nullptr, c.rows);
        EXPECT_EQ(gMovie.bufferFailed, c.result != 0 ? 1 : 0);
        if (c.result != 0) {
            ASSERT_EQ(gSceneEvents.boxes.size(), 1u);
            char want[128];
            std::snprintf(want, sizeof want,
                          "\x83\x81\x83\x82\x83\x8A\x8Am\x95\xDB\x8E\xB8\x94s. OGV_SX = %d, OGV_SY = %d",
                          (int)c.width, (int)c.height);
            EXPECT_EQ(gSceneEvents.boxes[0], want);
        } else {
            EXPECT_TRUE(gSceneEvents.boxes.empty());
        }
        for (int32_t y = 0; c.rows && y < c.height; y++)
            EXPECT_EQ(gMovie.rows[y], gMovie.frameBuffer + (size_t)y * c.width * 4);
    }
    CloseTheoraVideo();
}

TEST_F(LayerMovieTest, TheClockPicksTheFrameAndTheEndClosesAndUnloads)
{
    KtOgvDesc d;
    d.frames = 90;
    WriteMovie("movie.ogv", d);
    LayerObject *l = AddImage("movie", 1, 0, 0, 64, 48, [](int, int) { return 0u; });
    Play("movie.ogv", Node("W0/movie"));
    EXPECT_TRUE(CompanionMapped());
    EXPECT_EQ(gMovie.frameTotal, 90);
    EXPECT_EQ(FrameAt(l, 10, 10), 0);
    struct Step {
        uint32_t ms;
        int frame;
    };
    for (const Step &s : {Step{500, 15}, Step{1000, 30}, Step{1990, 59}, Step{2999, 89}}) {
        PlatClockSetVirtualNow(gMovie.startTime + s.ms);
        StepLayerMovie();
        EXPECT_EQ(gMovie.frameIndex, s.frame);
        EXPECT_EQ(FrameAt(l, 63, 47), s.frame) << s.ms;
    }
    PlatClockSetVirtualNow(gMovie.startTime + 3000);
    StepLayerMovie();
    EXPECT_EQ(gMovie.playing, 0);
    EXPECT_EQ(gMovie.video, nullptr);
    EXPECT_EQ(gTheoraDll.module, nullptr);
    EXPECT_FALSE(CompanionMapped());
    // The layer keeps the last frame shown.
    EXPECT_EQ(FrameAt(l, 0, 0), 89);
}

TEST_F(LayerMovieTest, LayersSmallerOrLargerThanTheFrameTakeTheOverlap)
{
    KtOgvDesc d;
    d.frames = 10;
    WriteMovie("movie.ogv", d);
    struct Case {
        int w, h;
    };
    for (const Case &c : {Case{16, 8}, Case{100, 30}, Case{40, 90}, Case{128, 96}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        std::string name = "l" + std::to_string(c.w) + "x" + std::to_string(c.h);
        LayerObject *l = AddImage(name.c_str(), 1, 0, 0, c.w, c.h, [](int, int) { return 0x11223344u; });
        Play("movie.ogv", Node(("W0/" + name).c_str()));
        PlatClockSetVirtualNow(gMovie.startTime + 200);  // frame 6
        StepLayerMovie();
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                uint32_t v;
                std::memcpy(&v, l->ownPixels + ((size_t)y * c.w + x) * 4, 4);
                if (x < 64 && y < 48)
                    ASSERT_EQ(FrameAt(l, x, y), 6) << x << "," << y;
                else
                    ASSERT_EQ(v, 0x11223344u) << x << "," << y;
            }
        CloseTheoraVideo();
    }
}

TEST_F(LayerMovieTest, ASizeChangeRebuildsTheBufferAndRows)
{
    KtOgvDesc d;
    d.frames = 30;
    d.changeAt = 15;
    d.width2 = 32;
    d.height2 = 24;
    WriteMovie("movie.ogv", d);
    LayerObject *l = AddImage("movie", 1, 0, 0, 64, 48, [](int, int) { return 0u; });
    Play("movie.ogv", Node("W0/movie"));
    EXPECT_EQ(gMovie.frameWidth, 64);
    EXPECT_EQ(gMovie.frameHeight, 48);
    PlatClockSetVirtualNow(gMovie.startTime + 600);  // frame 18, in the second link
    StepLayerMovie();
    EXPECT_EQ(gMovie.frameWidth, 32);
    EXPECT_EQ(gMovie.frameHeight, 24);
    for (int y = 0; y < 24; y++)
        ASSERT_EQ(gMovie.rows[y], gMovie.frameBuffer + (size_t)y * 32 * 4);
    EXPECT_EQ(FrameAt(l, 31, 23), 18);
    EXPECT_EQ(FrameAt(l, 40, 30), 0);  // outside the new frame: the last picture of the old size
}

TEST_F(LayerMovieTest, ADeletedTargetIsForgottenAndAStopLeavesThePlayerIdle)
{
    KtOgvDesc d;
    d.frames = 60;
    WriteMovie("movie.ogv", d);
    AddImage("movie", 1, 0, 0, 64, 48, [](int, int) { return 0u; });
    RegisterLayerMovieCommands();  // the deletion's notice among them
    Play("movie.ogv", Node("W0/movie"));
    DestroyLayerNode(Node("W0/movie"));
    EXPECT_EQ(gMovie.target, nullptr);
    PlatClockSetVirtualNow(gMovie.startTime + 300);
    StepLayerMovie();  // decodes on, copies nowhere
    EXPECT_EQ(gMovie.playing, 1);
    EXPECT_EQ(gMovie.frameIndex, 9);
    CloseTheoraVideo();
    PlatClockSetVirtualNow(gMovie.startTime + 600);
    StepLayerMovie();
    EXPECT_EQ(gMovie.playing, 0);
    EXPECT_EQ(gMovie.video, nullptr);
}

TEST_F(LayerMovieTest, FilesThatDoNotStart)
{
    std::ofstream(folder.Sub("empty.ogv")).close();
    std::ofstream(folder.Sub("text.ogv")) << "not a movie at all";
    KtOgvDesc d;
    std::vector<uint8_t> bytes = KtWriteOgv(d);
    std::ofstream cut(folder.Sub("cut.ogv"), std::ios::binary);
    cut.write((const char *)bytes.data(), 60);
    cut.close();
    for (const char *name : {"empty.ogv", "text.ogv", "cut.ogv"}) {
        EXPECT_EQ(StartTheoraVideo(name), -1) << name;
        EXPECT_EQ(gMovie.video, nullptr);
        EXPECT_EQ(gMovie.movieBytes, nullptr);
        EXPECT_EQ(gTheoraDll.module, nullptr);
    }
    // A file no source holds: 104060, fatal.
    gSceneEvents.codes.clear();
    EXPECT_EQ(StartTheoraVideo("missing.ogv"), -1);
    ASSERT_EQ(gSceneEvents.codes.size(), 1u);
    EXPECT_EQ(gSceneEvents.codes[0], 104060);
}

// The query's file kind is the window movie's sniff of the file's first
// bytes, a layer movie file included: it stores 0 for no file rather than
// leaving the variable as it was.
TEST_F(LayerMovieTest, QueryKindSniffsTheFileAsTheWindowMovieDoes)
{
    std::ofstream(folder.Sub("mpeg2.mpg"), std::ios::binary) << KtMpegHeader(0x44);
    std::ofstream(folder.Sub("mpeg1.mpg"), std::ios::binary) << KtMpegHeader(0x21);
    std::ofstream(folder.Sub("short.mpg"), std::ios::binary) << KtMpegHeader(0x44).substr(0, 4);
    WriteMovie("movie.ogv", KtOgvDesc());
    struct Case {
        const char *name;
        int64_t want;
    } cases[] = {{"mpeg2.mpg", 2},   {"MPEG1.MPG", 1},   {"short.mpg", 255},
                 {"movie.ogv", 255}, {"missing.mpg", 0}, {"", 0}};
    DeclareTestVariables({VAR_INT});
    for (const Case &c : cases) {
        gVariables[1000]->intElements[0] = -7;
        ArgsBuilder().Text(4, c.name).Ref(5, 1000, 0);
        EXPECT_EQ(TheoraQueryFromArgs(), 0) << c.name;
        EXPECT_EQ(gVariables[1000]->intElements[0], c.want) << c.name;
    }
    FreeVariables();
}

}  // namespace layer_movie_test
