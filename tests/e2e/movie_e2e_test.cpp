// Window movies as a game meets them: the program plays movies written by
// the movie writer over window 0 on the virtual clock. The frame dumps show
// the movie's pictures in its rectangle above the window's picture while the
// windows stay undrawn, the captured sound carries its tone at the volume
// the script set, and two runs give the same frames and the same sound.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"
#include "tools/ktmov/movie_writer.h"

namespace movie_e2e_test {

namespace fs = std::filesystem;

const char kGameText[] =
    "title \"movie\"\nsize 160 120\nshow 1\nsound 1\nglobal r 1000 int\nglobal n 1001 int\n";

// Plays the movie at (40, 30, 80, 60) at half volume, waits for its end,
// then lets two frames be drawn.
const char kScript[] = R"(label SYSTEM_START
movie_play file="clip", volume=128, play=1, x=40, y=30, width=80, height=60
loop 600
  wait frames=1
  n += 1
  movie_query playing=1, result=r
  if r == 0
    break
  endif
endloop
wait frames=2
exit
)";

struct Played {
    std::vector<std::string> frames;  // paths, in order
    std::string wav;
    std::string reportText;
    int exitStatus = -1;
};

Played Play(GameFolder &game, const std::string &tag)
{
    Played p;
    std::string frames = game.dir + "/frames-" + tag;
    fs::create_directories(frames);
    RunOptions o;
    o.env.push_back({"KOTAVE_FRAMES", frames});
    o.env.push_back({"KOTAVE_AUDIO", game.dir + "/sound-" + tag + ".wav"});
    EngineRun run;
    EXPECT_EQ(RunEngine(game, o, &run), 0);
    p.exitStatus = run.exitStatus;
    p.reportText = run.reportText;
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    for (const std::string &name : ListFramePngs(frames))
        p.frames.push_back(frames + "/" + name);
    ReadTextFile(game.dir + "/sound-" + tag + ".wav", &p.wav);
    return p;
}

uint32_t RgbAt(const std::vector<uint8_t> &bgra, int w, int x, int y)
{
    const uint8_t *px = &bgra[((size_t)y * w + x) * 4];
    return (uint32_t)px[2] << 16 | (uint32_t)px[1] << 8 | px[0];
}

class MovieE2E : public ::testing::TestWithParam<KtMovieKind> {};

TEST_P(MovieE2E, PlaysAboveThePictureWithItsSoundTheSameEveryRun)
{
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, kGameText, {{"main.kts", kScript}}, &error), 0) << error;
    KtMovieDesc d;
    d.kind = GetParam();
    d.width = 64;
    d.height = 48;
    d.frames = 25;  // one second
    d.toneHz = 1000;
    d.amplitude = 0.5;
    ASSERT_EQ(KtWriteMovie((game.dir + "/clip").c_str(), d, &error), 0) << error;

    Played a = Play(game, "a");
    ASSERT_EQ(a.exitStatus, 0) << a.reportText;
    // A frame dump for each frame the movie showed, then the drawn ones.
    ASSERT_GE(a.frames.size(), 55u);
    std::vector<int> seen;
    for (const std::string &f : a.frames) {
        int w = 0, h = 0;
        std::vector<uint8_t> bgra;
        ASSERT_EQ(ReadPngBgra(f, &w, &h, &bgra), 0) << f;
        ASSERT_EQ(w, 160);
        EXPECT_EQ(RgbAt(bgra, w, 10, 10), 0u) << f;  // the picture around it
        int frame = KtMovieFrameOfColour(RgbAt(bgra, w, 80, 60));
        if (frame >= 0 && (seen.empty() || seen.back() != frame))
            seen.push_back(frame);
    }
    // The movie's pictures in order, from its first to its last.
    ASSERT_GE(seen.size(), 20u);
    EXPECT_LE(seen.front(), 1);
    EXPECT_EQ(seen.back(), 24);
    for (size_t i = 1; i < seen.size(); i++)
        EXPECT_GT(seen[i], seen[i - 1]);
    // Once the end cleared `playing`, the windows are drawn again: the last
    // dump is the picture alone.
    {
        int w = 0, h = 0;
        std::vector<uint8_t> bgra;
        ASSERT_EQ(ReadPngBgra(a.frames.back(), &w, &h, &bgra), 0);
        EXPECT_EQ(RgbAt(bgra, w, 80, 60), 0u);
    }
    // The tone at volume 128 (-12 dB): a quarter of its level.
    ASSERT_GT(a.wav.size(), 44u + 44100 * 4 / 2);
    const int16_t *s = (const int16_t *)(a.wav.data() + 44);
    size_t n = (a.wav.size() - 44) / 2;
    double peak = 0;
    for (size_t i = 0; i < n; i++)
        peak = std::max(peak, std::fabs((double)s[i]) / 32767);
    EXPECT_NEAR(peak, 0.5 * 0.25, 0.03);

    Played b = Play(game, "b");
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); i++) {
        std::string x, y;
        ReadTextFile(a.frames[i], &x);
        ReadTextFile(b.frames[i], &y);
        EXPECT_EQ(fs::path(a.frames[i]).filename(), fs::path(b.frames[i]).filename());
        EXPECT_TRUE(x == y) << a.frames[i];
    }
    EXPECT_TRUE(a.wav == b.wav);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MovieE2E, ::testing::Values(KT_MOVIE_MPEG1, KT_MOVIE_WMV, KT_MOVIE_AVI),
                         [](const ::testing::TestParamInfo<KtMovieKind> &i) {
                             return std::string(i.param == KT_MOVIE_MPEG1     ? "Mpeg1"
                                                    : i.param == KT_MOVIE_WMV ? "Wmv"
                                                                              : "Avi");
                         });

}  // namespace movie_e2e_test
