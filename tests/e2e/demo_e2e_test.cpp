// The demo game, built as `make demo` builds it and run headless: it shows
// its scene. The girl fades in where she stands, and the message window lets
// the hills show through it; its music is heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/run_engine.h"

namespace demo_e2e_test {

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

struct Rgb {
    int r, g, b;
};

// The mean colour of the 8 x 8 block whose top-left corner is (x, y).
Rgb Block(const Frame &f, int x, int y)
{
    int s[3] = {0, 0, 0};
    for (int j = y; j < y + 8; j++)
        for (int i = x; i < x + 8; i++)
            for (int k = 0; k < 3; k++)
                s[k] += f.bgra[((size_t)j * f.width + i) * 4 + 2 - k];
    return {s[0] / 64, s[1] / 64, s[2] / 64};
}

int Distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
int Brightness(Rgb c) { return c.r + c.g + c.b; }

// The samples of a 16-bit WAVE the capture wrote (after its 44-byte header).
std::vector<int16_t> ReadPcm16(const std::string &path)
{
    std::vector<int16_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    std::fseek(f, 44, SEEK_SET);
    int16_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 2, 4096, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

class DemoE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(MakeGameFolder(&work), 0);
        demo.dir = work.dir + "/demo";
        demo.program = demo.dir + "/kotave";
        demo.runtimeDir = work.runtimeDir;
        ASSERT_EQ(
            RunTool({"/bin/bash", KOTAVE_SOURCE_DIR "/scripts/build-demo.sh", KOTAVE_BUILD_DIR, demo.dir}),
            0);
    }

    Frame Load(int frame)
    {
        char name[32];
        std::snprintf(name, sizeof name, "/w0-%06d.png", frame);
        Frame f;
        EXPECT_EQ(ReadPngBgra(frames + name, &f.width, &f.height, &f.bgra), 0) << name;
        return f;
    }

    GameFolder work;
    GameFolder demo;
    std::string frames;
};

TEST_F(DemoE2E, SceneFadesTheGirlInAndShowsTheHillsThroughTheWindow)
{
    frames = work.dir + "/frames";
    ASSERT_EQ(RunTool({"/bin/mkdir", "-p", frames}), 0);
    EngineRun run;
    RunOptions o;
    std::string audio = work.dir + "/out.wav";
    // Only the frames looked at below are written.
    o.env = {{"KOTAVE_FRAMES", frames + ":30,100,170,300"}, {"KOTAVE_AUDIO", audio}};
    ASSERT_EQ(RunEngine(demo, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
    EXPECT_EQ(run.report["messageBoxes"].size(), 0u) << run.reportText;
    EXPECT_GE(run.report["frames"].number, 540);

    // The music is heard: the loudest sample of each second after the
    // fade-in.
    std::vector<int16_t> pcm = ReadPcm16(audio);
    ASSERT_GE(pcm.size(), 44100u * 2 * 8);
    for (size_t second = 2; second < 8; second++) {
        int loudest = 0;
        for (size_t k = second * 88200; k < (second + 1) * 88200; k++)
            loudest = std::max(loudest, std::abs((int)pcm[k]));
        EXPECT_GT(loudest, 2000) << second;
    }

    // The girl's body: the sky before frame 40, darker while she fades in,
    // her own colour once she stands there.
    Frame before = Load(30), fading = Load(100), standing = Load(170);
    ASSERT_EQ(before.width, 640);
    ASSERT_EQ(before.height, 480);
    int b0 = Brightness(Block(before, 436, 246)), b1 = Brightness(Block(fading, 436, 246)),
        b2 = Brightness(Block(standing, 436, 246));
    EXPECT_GT(b0 - b1, 40) << b0 << " " << b1;
    EXPECT_GT(b1 - b2, 40) << b1 << " " << b2;

    // Two places on one row of the message window, over the far hill and
    // over the near one: an opaque window would give both the window's
    // colour; a translucent one keeps them apart, and changes both.
    Frame windowUp = Load(300);
    Rgb farBefore = Block(standing, 56, 368), nearBefore = Block(standing, 276, 368);
    Rgb farAfter = Block(windowUp, 56, 368), nearAfter = Block(windowUp, 276, 368);
    EXPECT_GT(Distance(farBefore, nearBefore), 60);
    EXPECT_GT(Distance(farAfter, nearAfter), 30);
    EXPECT_GT(Distance(farBefore, farAfter), 30);
    EXPECT_GT(Distance(nearBefore, nearAfter), 10);
}

// With the E-mote player library beside the program the demo shows its KTEM
// character on the hills, drawn on the card and read back into the scene:
// its body where it stands, its head nodding from frame to frame, and not a
// byte of the scene changed outside its place.
TEST_F(DemoE2E, WithThePlayerLibraryACharacterStandsOnTheHills)
{
    std::vector<Frame> plain, card;
    for (int withLibrary = 0; withLibrary < 2; withLibrary++) {
        frames = work.dir + (withLibrary ? "/frames-card" : "/frames-plain");
        ASSERT_EQ(RunTool({"/bin/mkdir", "-p", frames}), 0);
        if (withLibrary) {
            ASSERT_EQ(RunTool({"/bin/cp", KOTAVE_BUILD_DIR "/companions/libktemote.so", demo.dir}), 0);
        }
        EngineRun run;
        RunOptions o;
        o.env = {{"KOTAVE_FRAMES", frames + ":100,170"}};
        ASSERT_EQ(RunEngine(demo, o, &run), 0);
        if (run.stderrText.find("cannot be used") != std::string::npos) {
            GTEST_SKIP() << "no EGL context on this machine: " << run.stderrText;
        }
        EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
        EXPECT_EQ(run.report["messageBoxes"].size(), 0u) << run.reportText;
        EXPECT_EQ(run.report["errors"].size(), 0u) << run.reportText;
        std::vector<Frame> &out = withLibrary ? card : plain;
        out = {Load(100), Load(170)};
        ASSERT_EQ(out[1].width, 640);
        ASSERT_EQ(out[1].height, 480);
    }
    // The body (blue, 80 x 120) stands with its feet at (130, 430).
    Rgb body = Block(card[1], 116, 350);
    EXPECT_LE(Distance(body, {0x30, 0x60, 0xC0}), 12) << body.r << " " << body.g << " " << body.b;
    EXPECT_GT(Distance(Block(plain[1], 116, 350), body), 100);
    // The head nods: the frames differ about it. Elsewhere they are the
    // scene's own, within 1 (the card's frames redraw the whole window each
    // frame, the plain run only what changed).
    int headChanges = 0;
    for (int y = 200; y < 310; y++)
        for (int x = 80; x < 180; x++)
            headChanges += std::memcmp(&card[0].bgra[((size_t)y * 640 + x) * 4],
                                       &card[1].bgra[((size_t)y * 640 + x) * 4], 4) != 0;
    EXPECT_GT(headChanges, 100);
    for (int f = 0; f < 2; f++)
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                if (x >= 60 && x < 200 && y >= 190 && y < 440)
                    continue;
                size_t at = ((size_t)y * 640 + x) * 4;
                for (int k = 0; k < 4; k++)
                    ASSERT_LE(std::abs(card[f].bgra[at + k] - plain[f].bgra[at + k]), 1)
                        << "frame " << (f ? 170 : 100) << " at " << x << "," << y;
            }
}

}  // namespace demo_e2e_test
