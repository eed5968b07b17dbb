// Frame containers and layer saves as a game meets them: a script shows the
// frames of a container from a pack one per frame, and another saves a layer
// as PNG into the save folder and loads the file into a second layer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/picture_files.h"
#include "tests/support/jpeg_reference.h"
#include "tests/support/run_engine.h"
#include "tools/ktimg/ktimg_writers.h"
#include "tools/pack_builder.h"

namespace files_e2e_test {

namespace fs = std::filesystem;

const char kGameText[] =
    "title \"files\"\nsize 128 48\nshow 1\nglobal f 1000 int\nsystem save_folder 105 text\n";

// Frame n: the test pattern shifted by n, opaque.
std::vector<uint32_t> FramePixels(int n)
{
    // Each frame keeps the pattern's colour bits plus n times a fixed offset, masked to 24 bits
    // and forced opaque, so frames next to each other never share a colour.
    std::vector<uint32_t> p = KtPattern(64, 48, false);
    for (uint32_t &v : p)
        v = 0xFF000000u | ((v + (uint32_t)n * 0x0A1B2Cu) & 0xFFFFFFu);
    return p;
}

// Runs the game with its frames saved into <game>/frames; the frame
// pictures' names, in order.
std::vector<std::string> RunShowingFrames(const GameFolder &game)
{
    std::string frames;
    EngineRun run;
    // The checks are EXPECTs rather than ASSERTs, so a failed run still returns whatever frame
    // names it saved for the caller's own checks.
    EXPECT_EQ(RunEngineWithFrames(game, &run, &frames), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    EXPECT_TRUE(run.report["messageBoxes"].items.empty()) << run.reportText;
    return ListFramePngs(frames);
}

TEST(FilesE2E, ContainerFramesShowOneAFrame)
{
    const int kLast = 4;  // frames 0 to 4 over five frame steps
    KtFrameContainer c;
    for (int n = 0; n <= kLast; n++)
        c.frames.push_back(KtMakeContainerFrame(64, 48, FramePixels(n), false, 85));
    // The script loads frame 0, then four times adds 1 to f and loads frame f, with a one-frame
    // wait after each load; so saved frame n should show container frame n.
    const char kScript[] = R"(label SYSTEM_START
image_object name="anim", order=1, file=""
frame_file_load name="anim", file="movie/anim.kfc", frame=0
wait frames=1
loop 4
f += 1
frame_file_load name="anim", frame=f
wait frames=1
endloop
exit
)";
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, kGameText, {{"main.kts", kScript}}, &error), 0) << error;
    PackBuildEntry entry;
    // The pack name uses a backslash while the script asks for "movie/anim.kfc"; the test expects
    // the engine's lookup to match the two.
    entry.name = "movie\\anim.kfc";
    entry.data = KtWriteFrameContainer(c);
    entry.compression = 1;
    ASSERT_EQ(WritePackFile((game.dir + "/frames.kpf").c_str(), {entry}, PackBuildOptions{}, nullptr), 0);

    std::vector<std::string> names = RunShowingFrames(game);
    std::string frames = game.dir + "/frames";
    // At least five frames must exist; later ones, shown after the loop, are not checked.
    ASSERT_GE(names.size(), (size_t)kLast + 1);
    for (int n = 0; n <= kLast; n++) {
        SCOPED_TRACE(names[n]);
        int w = 0, h = 0;
        std::vector<uint8_t> shown;
        ASSERT_EQ(ReadPngBgra(frames + "/" + names[n], &w, &h, &shown), 0);
        int rw, rh;
        // The container stores each frame's colour as JPEG, so the expected pixels come from
        // decoding that data, not from FramePixels.
        std::vector<uint32_t> want = ReferenceJpegDecode(c.frames[n].colour, &rw, &rh);
        // The window is 128 wide while the layer is 64, so only the left rw columns of each row
        // are compared.
        ASSERT_EQ(w, 128);
        ASSERT_EQ(h, rh);
        for (int y = 0; y < rh; y++)
            for (int x = 0; x < rw; x++) {
                const uint8_t *p = &shown[((size_t)y * w + x) * 4];
                // Bytes arrive as B, G, R, A; packing the first three gives 0xRRGGBB to compare
                // with the reference's low 24 bits.
                uint32_t got = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;
                ASSERT_EQ(got, want[(size_t)y * rw + x] & 0xFFFFFFu) << x << "," << y;
            }
    }
}

TEST(FilesE2E, ALayerSavedAsPngLoadsIntoAnotherLayer)
{
    // The layer is saved under "Shot" and then loaded as "shot.png"; the test expects the saved
    // file at save/shot.png.
    const char kScript[] = R"(label SYSTEM_START
image_object name="pic", order=1, file="pic.bmp"
file folder=save_folder, make_folder=1
file name=save_folder + "Shot", layer="pic", png=1
image_object name="copy", order=2, x=16, file=save_folder + "shot.png"
wait frames=1
exit
)";
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, kGameText, {{"main.kts", kScript}}, &error), 0) << error;
    KtBmpDesc bmp;
    bmp.width = 16;
    bmp.height = 16;
    bmp.values = KtPattern(16, 16, false);
    PackBuildEntry entry;
    entry.name = "pic.bmp";
    entry.data = KtWriteBmp(bmp);
    entry.typeCode = 1;
    ASSERT_EQ(WritePackFile((game.dir + "/pictures.kpf").c_str(), {entry}, PackBuildOptions{}, nullptr), 0);

    std::vector<std::string> names = RunShowingFrames(game);
    std::string frames = game.dir + "/frames";
    EXPECT_TRUE(fs::is_regular_file(game.dir + "/save/shot.png"));
    ASSERT_FALSE(names.empty());
    int w = 0, h = 0;
    std::vector<uint8_t> shown;
    ASSERT_EQ(ReadPngBgra(frames + "/" + names[0], &w, &h, &shown), 0);
    // Each of the top 16 rows must show the BMP pattern twice: the original layer at x 0 to 15 and
    // the reloaded copy, placed at x=16, at x 16 to 31.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const uint8_t *a = &shown[((size_t)y * w + x) * 4];
            const uint8_t *b = &shown[((size_t)y * w + x + 16) * 4];
            uint32_t want = bmp.values[(size_t)y * 16 + x];
            ASSERT_EQ(a[0] | a[1] << 8 | a[2] << 16, (int)(want & 0xFFFFFF)) << x << "," << y;
            ASSERT_EQ(b[0] | b[1] << 8 | b[2] << 16, (int)(want & 0xFFFFFF)) << x << "," << y;
        }
}

}  // namespace files_e2e_test
