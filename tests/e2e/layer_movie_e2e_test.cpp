// Layer movies run by the real program, headless on the virtual clock: a
// movie plays into a layer frame by frame after the clock, is heard through
// the mixer while it plays, closes after its last frame, gives way to a
// second play, and fails as the engine says without its library or layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"
#include "tools/ktogv/ogv_writer.h"

namespace layer_movie_e2e_test {

namespace fs = std::filesystem;

constexpr int kTolerance = 12;

const char kGameText[] = "title \"movie\"\nsize 160 120\nshow 1\nsound 1\n"
                         "global s1 1000 int\nglobal s2 1001 int\nglobal s3 1002 int\n"
                         "system save_folder 105 text\n";

struct LayerMovieE2E : ::testing::Test {
    GameFolder game;
    EngineRun run;

    void WriteMovie(const std::string &name, const KtOgvDesc &d)
    {
        std::vector<uint8_t> bytes = KtWriteOgv(d);
        ASSERT_FALSE(bytes.empty());
        std::ofstream out(game.dir + "/" + name, std::ios::binary);
        out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }

    void Run(const std::string &script, const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        std::string error;
        ASSERT_EQ(MakeGame(&game, kGameText, {{"main.kts", script}}, &error), 0) << error;
        // The layers movies play into: 64 x 48 of black.
        ASSERT_EQ(WriteTextFile(game.dir + "/blank.bmp", Bmp24(64, 48, [](int, int) { return 0u; })), 0);
        RunOptions o;
        o.env = env;
        // Debian's Theora decoder pulls in cairo and pixman, whose per-thread
        // blocks go with the library when a closed movie unloads it; under
        // AddressSanitizer the leak check counts them. The in-process movie
        // tests keep the leak check for the engine's own allocations.
        o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
        ASSERT_EQ(RunEngine(game, o, &run), 0);
        ASSERT_FALSE(run.timedOut);
    }

    // The frame number a saved layer picture shows over its top-left w x h
    // pixels, -1 when they are not one movie colour.
    int SavedFrame(const std::string &name, int w, int h)
    {
        int pw = 0, ph = 0;
        std::vector<uint8_t> px;
        if (ReadPngBgra(game.dir + "/save/" + name, &pw, &ph, &px, true) != 0 || pw < w || ph < h)
            return -2;
        int n = KtOgvFrameOfColour(px[2], px[1], px[0], kTolerance);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t *p = &px[((size_t)y * pw + x) * 4];
                if (KtOgvFrameOfColour(p[2], p[1], p[0], kTolerance) != n)
                    return -1;
            }
        return n;
    }

    bool Saved(const std::string &name) { return fs::is_regular_file(game.dir + "/save/" + name); }
};

// The captured output (44,100 Hz 16-bit stereo) as left-channel samples.
std::vector<int16_t> ReadLeft(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> left;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t n = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | (uint32_t)b[at + 7] << 24;
        if (std::memcmp(&b[at], "data", 4) == 0) {
            for (size_t i = at + 8; i + 4 <= at + 8 + n && i + 4 <= b.size(); i += 4)
                left.push_back((int16_t)(b[i] | b[i + 1] << 8));
            break;
        }
        at += 8 + n + (n & 1);
    }
    return left;
}

// The amplitude of the `hz` component over [from, to) seconds.
double ToneLevel(const std::vector<int16_t> &s, double hz, double from, double to)
{
    size_t a = (size_t)(from * 44100), b = (size_t)(to * 44100);
    if (b > s.size() || a >= b)
        return -1;
    double c = 0, d = 0;
    for (size_t i = a; i < b; i++) {
        double t = 2 * M_PI * hz * (double)i / 44100;
        c += s[i] * std::cos(t);
        d += s[i] * std::sin(t);
    }
    return 2 * std::sqrt(c * c + d * d) / (double)(b - a);
}

double Rms(const std::vector<int16_t> &s, double from, double to)
{
    size_t a = (size_t)(from * 44100), b = (size_t)(to * 44100);
    if (b > s.size() || a >= b)
        return -1;
    double sum = 0;
    for (size_t i = a; i < b; i++)
        sum += (double)s[i] * s[i];
    return std::sqrt(sum / (double)(b - a));
}

TEST_F(LayerMovieE2E, AMoviePlaysIntoItsLayerWithItsSoundAndCloses)
{
    ASSERT_EQ(MakeGameFolder(&game), 0);
    KtOgvDesc d;
    d.frames = 90;
    d.toneHz = 441;
    WriteMovie("movie.ogv", d);
    std::string wav = game.dir + "/out.wav";
    Run(R"(label SYSTEM_START
image_object name="movie", order=1, file="blank.bmp"
file folder=save_folder, make_folder=1
theora_play layer="movie", file="movie.ogv"
wait ms=1000
file name=save_folder + "at1000", layer="movie", png=1
theora_query sample=1, result=s1
wait ms=500
theora_query sample=1, result=s2
wait ms=2000
theora_query sample=1, result=s3
if s1 > 0 && s2 > s1
  file name=save_folder + "grew", layer="movie", png=1
endif
if s3 == 0
  file name=save_folder + "closed", layer="movie", png=1
endif
wait ms=1000
exit
)",
        {{"KOTAVE_AUDIO", wav}});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    EXPECT_TRUE(run.report["messageBoxes"].items.empty()) << run.reportText;
    EXPECT_EQ(SavedFrame("at1000.png", 64, 48), 30);
    EXPECT_TRUE(Saved("grew.png"));
    EXPECT_TRUE(Saved("closed.png"));

    // The tone (441 Hz on the left) while the movie plays, silence after.
    std::vector<int16_t> left = ReadLeft(wav);
    ASSERT_GT(left.size(), 44100u * 4);
    EXPECT_GT(ToneLevel(left, 441, 0.5, 2.5), 8000);
    EXPECT_LT(Rms(left, 3.6, 4.4), 10);
}

TEST_F(LayerMovieE2E, ASecondPlayClosesTheFirst)
{
    ASSERT_EQ(MakeGameFolder(&game), 0);
    KtOgvDesc d;
    d.frames = 90;
    WriteMovie("movie.ogv", d);
    Run(R"(label SYSTEM_START
image_object name="first", order=1, file="blank.bmp"
image_object name="second", order=2, file="blank.bmp"
file folder=save_folder, make_folder=1
theora_play layer="first", file="movie.ogv"
wait ms=500
theora_play layer="second", file="movie.ogv"
wait ms=100
file name=save_folder + "first_a", layer="first", png=1
wait ms=900
file name=save_folder + "first_b", layer="first", png=1
file name=save_folder + "second", layer="second", png=1
exit
)");
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    // The first layer keeps the frame it had when the second play began.
    int a = SavedFrame("first_a.png", 64, 48);
    EXPECT_GE(a, 14);
    EXPECT_LE(a, 16);
    EXPECT_EQ(SavedFrame("first_b.png", 64, 48), a);
    EXPECT_EQ(SavedFrame("second.png", 64, 48), 30);
}

TEST_F(LayerMovieE2E, WithoutTheLibraryNothingPlays)
{
    ASSERT_EQ(MakeGameFolder(&game), 0);
    fs::remove(game.dir + "/companions/libtheoralib.so");
    WriteMovie("movie.ogv", KtOgvDesc());
    Run(R"(label SYSTEM_START
image_object name="movie", order=1, file="blank.bmp"
file folder=save_folder, make_folder=1
theora_play layer="movie", file="movie.ogv"
wait ms=500
theora_query sample=1, result=s1
file name=save_folder + "shown", layer="movie", png=1
theora_query playing=1, result=s2
theora_query volume=1, result=s3
if s1 == 0 && s2 == 0 && s3 == 256
  file name=save_folder + "window_movie_idle", layer="movie", png=1
endif
exit
)");
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 1u) << run.reportText;
    EXPECT_EQ(boxes[0].second, "DLLの読み込みに失敗しました。");
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    EXPECT_EQ(SavedFrame("shown.png", 64, 48), -1);  // the blank layer
    // Ids 0 and 3 answer for the window movie: none plays, at full volume.
    EXPECT_TRUE(Saved("window_movie_idle.png"));
}

TEST_F(LayerMovieE2E, AMissingLayerIsAFatalScriptError)
{
    ASSERT_EQ(MakeGameFolder(&game), 0);
    WriteMovie("movie.ogv", KtOgvDesc());
    Run(R"(label SYSTEM_START
theora_play layer="nowhere", file="movie.ogv"
wait frames=2
exit
)");
    ASSERT_GE(run.report["errors"].size(), 1u) << run.reportText;
    EXPECT_EQ(run.report["errors"][(size_t)0]["code"].number, 101250);
    EXPECT_TRUE(run.report["errors"][(size_t)0]["fatal"].boolean);
}

}  // namespace layer_movie_e2e_test
