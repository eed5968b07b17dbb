// Saving layers as pictures: the four writers read back through the engine's
// own loaders, the BMP byte by byte, what a writer does with a layer without
// pixels, a file it cannot create or finish, and a failed encoder; and the
// file command's save step (extension, format choice, quality clamps).
#include <csignal>
#include <cmath>
#include <filesystem>
#include <sys/resource.h>

#include "base/bytes.h"
#include "graphics/image_object_cmd.h"
#include "graphics/pictures/layer_save.h"
#include "resources/compression.h"
#include "script/commands/file_command.h"
#include "tests/support/decoded_args.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/graphics/image_ops_fixture.h"
#include "tests/unit/graphics/image_test_support.h"

namespace layer_save_test {

namespace fs = std::filesystem;

// Reads the whole file one byte at a time. A file that cannot be opened gives an empty vector, and
// the tests treat that as "nothing was written".
std::vector<uint8_t> FileBytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back((uint8_t)c);
    std::fclose(f);
    return bytes;
}

// Fixture for the picture writers. The suite points the companion folder at the build directory
// and then loads the PNG and WebP libraries. Teardown frees them in the opposite order before the
// base suite's own teardown.
class LayerSaveTest : public ImageOpsTest {
protected:
    static void SetUpTestSuite()
    {
        ImageOpsTest::SetUpTestSuite();
        // The "%s" format copies the build directory into the fixed buffer, truncated to its size,
        // without treating it as a format string.
        std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", KOTAVE_BUILD_DIR);
        LoadPngDll();
        LoadWebpDll();
    }
    static void TearDownTestSuite()
    {
        FreeWebpDll();
        FreeCompanionLibraries();
        ImageOpsTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        ImageOpsTest::SetUp();
        // The argument decoder is reset on both sides of every test, so arguments queued by one
        // test never reach the next.
        ResetArgDecoder();
        InstallLayerSaveHook();
    }
    void TearDown() override
    {
        ResetArgDecoder();
        FreeArgDecoder();
        // Clearing the hook installed in SetUp keeps it from outliving this fixture's tests.
        gSaveLayerImageHook = nullptr;
        ImageOpsTest::TearDown();
    }

    // A picture whose alpha bytes are never 0 (the loaders turn alpha 0 into
    // the colour key).
    static Picture32 Sample(int w, int h)
    {
        // Seed 7 makes the noise the same on every run. Setting the lowest alpha bit keeps alpha
        // at 1 or more: 0x00 becomes 0x01, and 0xFE becomes 0xFF.
        Picture32 p = NoisePicture(w, h, 7);
        for (uint32_t &v : p.px)
            v |= 0x01000000u;
        return p;
    }

    // The file decoded by the engine's loader of its type.
    static Picture32 Load(const std::string &path, FileTypeCode type, int *hasAlpha = nullptr)
    {
        // If the file is missing, the bytes are empty and the decoder is expected to fail. The
        // empty Picture32 returned then makes every comparison fail.
        std::vector<uint8_t> bytes = FileBytes(path);
        DecodedImage image = {};
        Picture32 p;
        if (DecodeImageBytes(type, bytes.data(), bytes.size(), "saved", &image) == 0) {
            p = PictureOf(image.pixels, image.width, image.height);
            if (hasAlpha)
                *hasAlpha = image.hasAlpha;
        }
        // Runs on both paths, on an image that was zero-initialised, whether or not decoding
        // succeeded.
        ReleaseDecodedPixels(&image);
        return p;
    }

    // The writers get bare names, and the tests look for the output under folder_.Sub(name), so
    // relative names are expected to land in this folder.
    WorkFolder folder_;
};

// A 3x2 picture at 24 bits has 9 bytes of pixels per row, padded to 12. The file is 14 + 40 header
// bytes plus 2 x 12 row bytes, which is 78.
TEST_F(LayerSaveTest, BmpOfA3x2LayerIs78BytesBottomRowFirst)
{
    // Pixel i is 0x80 alpha, red 0x10*(i+1), green 0x20+i and blue 0x30+i. So pixel 0 is
    // 0x80102030. The 0x80 alpha must not reach the file.
    Picture32 p(3, 2);
    for (int i = 0; i < 6; i++)
        p.px[i] =
            0x80000000u | (uint32_t)(0x10 * (i + 1)) << 16 | (uint32_t)(0x20 + i) << 8 | (uint32_t)(0x30 + i);
    ObjectNode *n = MakeLayer("b", p);
    ASSERT_EQ(SaveLayerBmp(Rec(n), "b.bmp"), 0);
    std::vector<uint8_t> f = FileBytes(folder_.Sub("b.bmp"));
    ASSERT_EQ(f.size(), 78u);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    // Offset 2 holds the whole file size. Offset 10 holds where the pixels start (54), and offset
    // 14 holds the info header size (40).
    EXPECT_EQ(LoadU32LE(&f[2]), 78u);
    EXPECT_EQ(LoadU32LE(&f[10]), 54u);
    EXPECT_EQ(LoadU32LE(&f[14]), 40u);
    // The width and height are stored as positive numbers, which a BMP reader takes to mean the
    // rows are stored bottom-up.
    EXPECT_EQ(LoadU32LE(&f[18]), 3u);
    EXPECT_EQ(LoadU32LE(&f[22]), 2u);
    // One plane and 24 bits per pixel: there is no alpha channel and no palette.
    EXPECT_EQ(LoadU16LE(&f[26]), 1u);
    EXPECT_EQ(LoadU16LE(&f[28]), 24u);
    // Bytes 30 to 53 are compression, image size, both resolutions and the two palette counts, and
    // all of them are expected to be zero.
    for (int k = 30; k < 54; k++)
        EXPECT_EQ(f[k], 0) << k;
    // Rows of 9 bytes of pixels (blue, green, red) and 3 zeros, the bottom row first.
    for (int row = 0; row < 2; row++) {
        // File row 0 holds picture row 1, and file row 1 holds picture row 0.
        int y = 1 - row;
        const uint8_t *r = &f[54 + 12 * row];
        for (int x = 0; x < 3; x++) {
            uint32_t v = p.at(x, y);
            EXPECT_EQ(r[x * 3], (uint8_t)v);
            EXPECT_EQ(r[x * 3 + 1], (uint8_t)(v >> 8));
            EXPECT_EQ(r[x * 3 + 2], (uint8_t)(v >> 16));
        }
        // The three padding bytes that bring each 9-byte row up to 12.
        EXPECT_EQ(r[9] | r[10] | r[11], 0);
    }
}

// Each case says whether the layer is saved with alpha and whether the format keeps it. A PNG
// saved without alpha, and any BMP, read back fully opaque.
TEST_F(LayerSaveTest, LosslessFormatsReadBackWithTheSamePixels)
{
    Picture32 p = Sample(37, 21);
    const struct {
        const char *file;
        FileTypeCode type;
        int hasAlpha;
        bool alphaKept;
    } cases[] = {
        {"a.png", FileTypeCode::Png, 1, true},
        {"b.png", FileTypeCode::Png, 0, false},
        {"c.bmp", FileTypeCode::Bmp, 1, false},
        {"d.webp", FileTypeCode::Webp, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        ObjectNode *n = MakeLayer(c.file, p, c.hasAlpha);
        // PNG is saved at level 5. WebP is saved at 101, and with that value this test expects an
        // exact read-back.
        int r = c.type == FileTypeCode::Png ? SaveLayerPng(Rec(n), c.file, 5)
            : c.type == FileTypeCode::Bmp   ? SaveLayerBmp(Rec(n), c.file)
                                            : SaveLayerWebp(Rec(n), c.file, 101);
        ASSERT_EQ(r, 0);
        int loadedAlpha = -1;
        Picture32 back = Load(folder_.Sub(c.file), c.type, &loadedAlpha);
        Picture32 want = p;
        // For formats that drop alpha, the expected picture gets alpha 0xFF, because that is what
        // the loaders return.
        if (!c.alphaKept)
            for (uint32_t &v : want.px)
                v |= 0xFF000000u;
        EXPECT_TRUE(back == want);
        // Only the PNG loader's alpha flag is checked, and it must match what the layer was saved
        // with.
        if (c.type == FileTypeCode::Png) {
            EXPECT_EQ(loadedAlpha, c.hasAlpha);
        }
    }
    // A successful save must not show any message box.
    EXPECT_TRUE(gSceneEvents.boxes.empty());
}

// The gradient keeps every channel within a byte: red is 2x (up to 190), green is 3y (up to 189)
// and blue is (x+y) wrapped to 8 bits.
TEST_F(LayerSaveTest, JpegAtQuality90ReadsBackAbove35Decibels)
{
    Picture32 p(96, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 96; x++)
            p.at(x, y) =
                0xFF000000u | (uint32_t)(x * 2) << 16 | (uint32_t)(y * 3) << 8 | (uint32_t)((x + y) & 0xFF);
    ObjectNode *n = MakeLayer("j", p);
    ASSERT_EQ(SaveLayerJpeg(Rec(n), "j.jpg", 90), 0);
    Picture32 back = Load(folder_.Sub("j.jpg"), FileTypeCode::Jpeg);
    ASSERT_EQ(back.w, 96);
    ASSERT_EQ(back.h, 64);
    double squares = 0;
    for (size_t i = 0; i < p.px.size(); i++)
        for (int k = 0; k < 3; k++) {
            // Only blue, green and red are compared (k is 0 to 2). JPEG does not store alpha, so
            // alpha is left out.
            double d = (double)((p.px[i] >> (8 * k)) & 0xFF) - (double)((back.px[i] >> (8 * k)) & 0xFF);
            squares += d * d;
        }
    // This averages over 96 x 64 x 3 = 18432 samples. For example, an mse of 20 gives
    // 10*log10(65025/20), about 35.1 dB, which just passes.
    double mse = squares / (double)(p.px.size() * 3);
    double psnr = 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GE(psnr, 35.0);
}

// What each writer does with a layer that has no pixels, a file it cannot
// create, and writes that fail halfway (the file size limit stands in for a
// full disk).
struct WriterCase {
    const char *ext;
    // All four writers share this signature, so each one is reached through a wrapper that fixes
    // its quality.
    int (*save)(const LayerObject *, const char *);
    const char *createBox;  // with %s for the name where the box shows it
    // The return value expected when writing stops partway through: -2 for JPEG and -1 for the
    // others.
    int writeFailure;
};

int SaveBmp(const LayerObject *l, const char *f) { return SaveLayerBmp(l, f); }
int SavePng(const LayerObject *l, const char *f) { return SaveLayerPng(l, f, 5); }
int SaveJpeg(const LayerObject *l, const char *f) { return SaveLayerJpeg(l, f, 90); }
int SaveWebp(const LayerObject *l, const char *f) { return SaveLayerWebp(l, f, 101); }

// The PNG and WebP box texts carry the file name after a blank line, while the BMP and JPEG texts
// are fixed.
const WriterCase kWriters[] = {
    {".bmp", SaveBmp, "File Create Error.", -1},
    {".png", SavePng, "[SavePNG] File Create Error.\r\n\r\n%s", -1},
    {".jpg", SaveJpeg, "File Create Error.", -2},
    {".webp", SaveWebp, "[SaveWEBP] File Create Error.\r\n\r\n%s", -1},
};

// Replaces only the first "%s" with the name. A text without "%s" comes back unchanged.
std::string Expand(const char *box, const std::string &name)
{
    std::string s = box;
    size_t at = s.find("%s");
    if (at != std::string::npos)
        s.replace(at, 2, name);
    return s;
}

TEST_F(LayerSaveTest, WritersRefuseALayerWithoutPixels)
{
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.ext);
        // An empty Picture32 creates a layer that has no pixel buffer. The sizes set next make the
        // layer look drawable, but it still has nothing to write.
        ObjectNode *n = MakeLayer((std::string("empty") + w.ext).c_str(), Picture32());
        Rec(n)->width = 40;  // sizes set, no buffer
        Rec(n)->height = 30;
        std::string name = std::string("empty") + w.ext;
        EXPECT_EQ(w.save(Rec(n), name.c_str()), -1);
        EXPECT_FALSE(fs::exists(folder_.Sub(name)));
    }
    EXPECT_TRUE(gSceneEvents.boxes.empty());
}

TEST_F(LayerSaveTest, AFileThatCannotBeCreatedShowsTheWritersBox)
{
    ObjectNode *n = MakeLayer("l", Sample(8, 8));
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.ext);
        // The boxes are cleared for each writer, so the comparison below requires exactly one box,
        // from this writer alone.
        gSceneEvents.boxes.clear();
        // The backslash is used as a path separator (the full-disk test looks for "full\\big"
        // under full/big), so this names a file in a folder "missing" that the work folder does
        // not have.
        std::string name = std::string("missing\\x") + w.ext;
        EXPECT_EQ(w.save(Rec(n), name.c_str()), -1);
        EXPECT_EQ(gSceneEvents.boxes, std::vector<std::string>{Expand(w.createBox, name)});
    }
}

TEST_F(LayerSaveTest, AWriteThatFailsIsAFailureAndLeavesNoFile)
{
    // 300 x 200 noise is meant to go past the 4000-byte limit set below. As a BMP alone it is
    // 180000 bytes.
    ObjectNode *n = MakeLayer("l", NoisePicture(300, 200, 3));
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Without ignoring SIGXFSZ, a write past the file size limit would end the test process. With
    // it ignored, the write just fails, and the writer has to handle that.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (const WriterCase &w : kWriters) {
        SCOPED_TRACE(w.ext);
        std::string name = std::string("big") + w.ext;
        EXPECT_EQ(w.save(Rec(n), name.c_str()), w.writeFailure);
        EXPECT_FALSE(fs::exists(folder_.Sub(name)));
    }
    // Restored before the box check, so a failing expectation cannot leave later tests under the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // Each failure showed the writer's box for a file it cannot create.
    std::vector<std::string> boxes;
    for (const WriterCase &w : kWriters)
        boxes.push_back(Expand(w.createBox, std::string("big") + w.ext));
    EXPECT_EQ(gSceneEvents.boxes, boxes);
}

TEST_F(LayerSaveTest, ASaveIntoAFullDiskShowsTheWritersBox)
{
    ObjectNode *n = MakeLayer("l", NoisePicture(300, 200, 3));
    std::string full = folder_.Sub("full");
    fs::create_directories(full);
    // The lambda counts its own mismatches and returns that count as the status. Any value other
    // than 0 fails the test, and kNoFullDisk means no small disk could be set up.
    int status = RunOnFullDisk(full, [&] {
        int bad = 0;
        for (const WriterCase &w : kWriters) {
            gSceneEvents.boxes.clear();
            std::string name = std::string("full\\big") + w.ext;
            // There are three checks per writer: the failure code, exactly the create box with
            // this name, and no file left on the full disk.
            bad += w.save(Rec(n), name.c_str()) != w.writeFailure;
            bad += gSceneEvents.boxes != std::vector<std::string>{Expand(w.createBox, name)};
            bad += fs::exists(full + "/big" + w.ext);
        }
        return bad;
    });
    if (status == kNoFullDisk)
        GTEST_SKIP() << "no mount namespace for a small tmpfs";
    EXPECT_EQ(status, 0);
}

TEST_F(LayerSaveTest, EncodersThatGiveNothingAreFailures)
{
    ObjectNode *n = MakeLayer("l", Sample(8, 8));
    // Unloading the libraries leaves the WebP and PNG encoders with nothing to produce.
    FreeWebpDll();
    FreeCompanionLibraries();
    EXPECT_EQ(SaveLayerWebp(Rec(n), "w.webp", 90), -1);
    // WebP reports its failure in a box. The PNG save that follows must fail without adding a
    // second box, because this vector is still expected to hold one entry.
    EXPECT_EQ(gSceneEvents.boxes, std::vector<std::string>{kWebpEncodeErrorText});
    EXPECT_EQ(SaveLayerPng(Rec(n), "p.png", 5), -1);
    EXPECT_FALSE(fs::exists(folder_.Sub("w.webp")));
    EXPECT_FALSE(fs::exists(folder_.Sub("p.png")));
    // Reloaded for the rest of the suite. EXPECT does not return early, so these lines always run.
    LoadPngDll();
    LoadWebpDll();
}

TEST_F(LayerSaveTest, PngSaveAfterAQuitRequestGivesOne)
{
    ObjectNode *n = MakeLayer("l", Sample(8, 8));
    gQuitRequested = 1;
    // With a quit request pending, the PNG writer returns 1 and not 0, yet the check below shows
    // the file is still written.
    EXPECT_EQ(SaveLayerPng(Rec(n), "q.png", 5), 1);
    gQuitRequested = 0;
    EXPECT_TRUE(fs::exists(folder_.Sub("q.png")));
}

// ---- the file command's save step --------------------------------------------------------------

TEST_F(LayerSaveTest, FileCommandPicksFormatExtensionAndQuality)
{
    Picture32 p = Sample(24, 16);
    MakeLayer("pic", p);
    MakeLayer("pic.2", NoisePicture(5, 4, 9, true));
    // What each written file must equal: the writer called with the quality
    // the command should have used.
    const struct {
        const char *name;
        // Each pair is an argument id and its value. In these cases 12, 13, 14 and 15 set to 1
        // pick BMP, PNG, JPEG and WebP, and id 9 carries the quality.
        std::vector<std::pair<int, int64_t>> args;  // format ids and quality (9)
        const char *file;
        int format;
        int quality;
    } cases[] = {
        {"shot", {{14, 1}}, "shot.jpg", kSaveAsJpeg, 90},
        {"Shot.JPG", {{14, 1}}, "shot.jpg", kSaveAsJpeg, 90},
        {"shot.png", {{14, 1}}, "shot.png.jpg", kSaveAsJpeg, 90},
        {"shot", {}, "shot.png", kSaveAsPng, 5},
        {"shot", {{12, 1}, {14, 1}}, "shot.jpg", kSaveAsJpeg, 90},
        {"shot", {{14, 1}, {12, 1}}, "shot.jpg", kSaveAsJpeg, 90},
        {"shot", {{12, 1}, {14, 2}}, "shot.bmp", kSaveAsBmp, 0},
        {"shot", {{13, 1}, {9, 12}}, "shot.png", kSaveAsPng, 9},
        {"shot", {{14, 1}, {9, 0}}, "shot.jpg", kSaveAsJpeg, 1},
        {"shot", {{15, 1}, {9, 150}}, "shot.webp", kSaveAsWebp, 101},
        {"shot", {{15, 1}, {9, -5}}, "shot.webp", kSaveAsWebp, 0},
        {"shot", {{15, 1}}, "shot.webp", kSaveAsWebp, 90},
        {"Sub/Shot", {{12, 1}}, "sub/shot.bmp", kSaveAsBmp, 0},
    };
    // Created once, for the last case, which saves into "Sub/Shot".
    fs::create_directory(folder_.Sub("sub"));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.file);
        // Removes every file the last case left, including "reference", so that each case reads
        // only its own output. The directory iterator does not go into "sub", which is why that
        // file is removed on its own.
        for (const auto &e : fs::directory_iterator(folder_.path))
            if (e.is_regular_file())
                fs::remove(e.path());
        fs::remove(folder_.Sub("sub/shot.bmp"));
        ArgsBuilder a;
        // Id 0 is the file name and id 10 is the layer to save.
        a.Text(0, c.name).Text(10, "pic");
        for (const auto &arg : c.args)
            a.Int(arg.first, arg.second);
        ASSERT_EQ(FileCommandFromArgs(), 0);
        std::vector<uint8_t> written = FileBytes(folder_.Sub(c.file));
        ASSERT_FALSE(written.empty());
        // Saves the same layer again with the expected format and quality. The two files match
        // byte for byte only if the command chose exactly those.
        ASSERT_EQ(SaveLayerImage(Node("W0/pic"), "reference", c.format, c.quality), 0);
        EXPECT_TRUE(written == FileBytes(folder_.Sub("reference")));
    }
    // Id 11 appends the number to the layer's name.
    ArgsBuilder().Text(0, "two").Text(10, "pic").Int(11, 2).Int(12, 1);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    // The read-back is 5 wide, so the BMP came from "pic.2", not the 24-wide "pic".
    Picture32 back = Load(folder_.Sub("two.bmp"), FileTypeCode::Bmp);
    EXPECT_EQ(back.w, 5);
    // No error codes were recorded by the whole sequence.
    EXPECT_TRUE(gSceneEvents.codes.empty());
}

TEST_F(LayerSaveTest, FileCommandSavingAMissingLayerIs101250)
{
    // Id 3 with id 2 asks for a later step that would create "made". It must never run, because
    // the save fails first.
    ArgsBuilder().Text(0, "shot").Text(10, "nothing").Int(3, 1).Text(2, "made");
    EXPECT_EQ(FileCommandFromArgs(), -1);
    // A missing layer is reported as code 101250 through the error hook, not as a box.
    EXPECT_EQ(gSceneEvents.codes, std::vector<int>{101250});
    EXPECT_FALSE(fs::exists(folder_.Sub("shot.png")));
    // The steps after the save do not run.
    EXPECT_FALSE(fs::exists(folder_.Sub("made")));
}

}  // namespace layer_save_test
