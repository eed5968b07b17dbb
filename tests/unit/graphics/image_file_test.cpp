// The image load dispatch: lookup over the file sources, decoder by type
// code, the colour key, the missing file and the refused types.
#include "graphics/pictures/image_file.h"
#include "script/data_set.h"

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "image_test_support.h"
#include "tests/support/alloc_failure.h"
#include "tools/pack_builder.h"

namespace image_file_test {

class ImageFileLoadTest : public ImageDecodeTest {
protected:
    void TearDown() override
    {
        gMemoryFileGroups[0].count = 0;
        for (MemoryFileSlot &s : slots)
            std::free(s.data);
        slots.clear();
        gEmoteAvailableHook = nullptr;
        ImageDecodeTest::TearDown();
    }
    // A file in memory file group 0, as the file command stores it.
    void AddMemoryFile(const char *name, FileTypeCode type, const std::vector<uint8_t> &bytes)
    {
        // Zero-initialising the slot leaves every field this helper does not set at zero.
        MemoryFileSlot s = {};
        // Only the pointer is stored, so the name must outlive the slot; every caller here passes
        // a string literal.
        s.name = const_cast<char *>(name);
        s.size = (uint32_t)bytes.size();
        // An empty file still gets a one-byte block, so data is never a null pointer and TearDown
        // frees a real allocation.
        s.data = (uint8_t *)std::malloc(bytes.size() ? bytes.size() : 1);
        if (!bytes.empty())
            std::memcpy(s.data, bytes.data(), bytes.size());
        s.typeCode = type;
        // The copy in slots is what TearDown frees; the group entry holds the same data pointer,
        // so the buffer is freed once.
        slots.push_back(s);
        MemoryFileGroup &g = gMemoryFileGroups[0];
        // The slot is written at index count and count then grows by one; tests that need an empty
        // group set count to 0 first.
        g.slots[g.count++] = s;
    }
    int Load(const char *name)
    {
        // Releasing the previous result first lets one test call Load many times without leaking,
        // and makes each check see only the latest decode.
        ReleaseDecodedPixels(&image);
        // The tests expect 0 for a picture (including the missing-file placeholder) and -1 for a
        // refusal or decode failure.
        return DecodeImageFile(name, &image);
    }
    std::vector<MemoryFileSlot> slots;
};

// Pixel 0 has alpha 0 and pixel 1 has alpha 1, so a load shows the colour key at (0, 0) and the
// stored value at (1, 0).
std::vector<uint8_t> SmallBmp()
{
    KtBmpDesc desc;
    desc.width = 2;
    desc.height = 1;
    desc.bits = 32;
    desc.values = {0x00123456u, 0x01ABCDEFu};
    return KtWriteBmp(desc);
}

// A missing file is not an error: the load returns 0 with a 1 x 1 keyed picture, no type, and no
// codes or boxes reported.
TEST_F(ImageFileLoadTest, MissingFileGivesOneKeyedPixel)
{
    ASSERT_EQ(Load("no_such_picture_anywhere"), 0);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.hasAlpha, 0);
    EXPECT_EQ(image.typeCode, FileTypeCode::None);
    EXPECT_EQ(Pixel(0, 0), kColourKey);
    EXPECT_TRUE(Codes().empty());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ImageFileLoadTest, FileFromAMemoryGroupIsDecodedByItsTypeWithTheColourKey)
{
    AddMemoryFile("pic.bmp", FileTypeCode::Bmp, SmallBmp());
    // The extension order is swapped only for this lookup and restored before any ASSERT, so a
    // failing assert cannot leave the changed order for later tests.
    ExtensionOrder saved = gExtensionOrder;
    gExtensionOrder = ExtensionOrder{{1, 2, 3, 4, 5, 6, 0, 0}, {1, 2, 0, 0}};
    int found = Load("pic");  // found through the default extensions
    gExtensionOrder = saved;
    ASSERT_EQ(found, 0);
    EXPECT_EQ(image.typeCode, FileTypeCode::Bmp);
    EXPECT_EQ(image.width, 2);
    // Alpha 0 becomes the colour key, but alpha 1 keeps the stored value as it is.
    EXPECT_EQ(Pixel(0, 0), kColourKey);
    EXPECT_EQ(Pixel(1, 0), 0x01ABCDEFu);
    // The name is matched regardless of case: "PIC.BMP" finds the slot named "pic.bmp".
    ASSERT_EQ(Load("PIC.BMP"), 0);
    EXPECT_EQ(Pixel(1, 0), 0x01ABCDEFu);
}

TEST_F(ImageFileLoadTest, TypesThatAreNoImageGive100030NamingTheCommand)
{
    // The command list names slot 1; the error text shows its values.
    static const char *const kNames[] = {"", "CG"};
    // The command table, the error text and the dialog hook are shared globals, so each one is
    // saved or cleared again at the end of the test.
    CommandInfoTables savedInfo = gCommandInfo;
    gCommandInfo.count = 2;
    gCommandInfo.names = const_cast<const char **>(kNames);
    // The format prints the command name and the file name, joined by "|".
    char format[] = "%s|%s";
    gErrorTextTable[0] = {100030, format};
    gErrorTextCount = 1;
    // texts is static so that the captureless lambda below can reach it.
    static std::vector<std::string> texts;
    texts.clear();
    // Each reported error is added to gDecodeEvents, so Codes() sees it, and its text is kept for
    // the check at the end.
    gErrorDialogBackend.recordError = [](int code, int, const char *text) {
        gDecodeEvents.codes.push_back(code);
        texts.push_back(text);
    };
    const FileTypeCode refused[] = {FileTypeCode::Wave, FileTypeCode::Ogg, FileTypeCode::None};
    for (FileTypeCode t : refused) {
        // Events and group 0 are reset on each round, so a round sees only its own file and its
        // own code; the slots stay listed for TearDown to free.
        gDecodeEvents = DecodeEvents{};
        gMemoryFileGroups[0].count = 0;
        // The name ends in ".png", but the refusal follows the slot's type code, not the
        // extension.
        AddMemoryFile("sound.png", t, {1, 2, 3});
        EXPECT_EQ(Load("sound.png"), -1);
        EXPECT_EQ(Codes(), std::vector<int>{100030});
        EXPECT_EQ(image.pixels, nullptr);
    }
    // One text per refused type, three in all, each naming command slot 1 and the file.
    EXPECT_EQ(texts, std::vector<std::string>(3, "CG|sound.png"));
    gErrorTextCount = 0;
    gErrorTextTable[0] = {};
    gCommandInfo = savedInfo;
}

TEST_F(ImageFileLoadTest, PsdIsRefusedWith100220)
{
    // The ".png" name does not matter here either: the Psd type code alone leads to code 100220.
    AddMemoryFile("layers.png", FileTypeCode::Psd, {'8', 'B', 'P', 'S'});
    EXPECT_EQ(Load("layers.png"), -1);
    EXPECT_EQ(Codes(), std::vector<int>{100220});
}

TEST_F(ImageFileLoadTest, EmoteFileWithoutTheLibraryGivesThePlaceholder)
{
    // The first run has no emote hook set, so the library counts as absent.
    AddMemoryFile("girl.psb", FileTypeCode::Psb, {'P', 'S', 'B', 0});
    ASSERT_EQ(Load("girl.psb"), 0);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    // The placeholder is 2 x 2 and filled with the colour key. No error is reported.
    EXPECT_EQ(Pixels(), std::vector<uint32_t>(4, kColourKey));
    EXPECT_EQ(image.emoteData, nullptr);
    EXPECT_TRUE(Codes().empty());

    // A hook that returns 1 makes the library count as present. The raw file bytes then come back
    // as emoteData, 4 bytes starting with 'P'.
    gEmoteAvailableHook = []() { return 1; };
    ASSERT_EQ(Load("girl.psb"), 0);
    ASSERT_NE(image.emoteData, nullptr);
    EXPECT_EQ(image.emoteSize, 4u);
    EXPECT_EQ(image.emoteData[0], 'P');
    // emoteData belongs to the caller once the load returns, so the test frees it itself.
    std::free(image.emoteData);
}

TEST_F(ImageFileLoadTest, DecoderFailuresAreReportedOnceWithTheirCodes)
{
    struct Case {
        const char *name;
        FileTypeCode type;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"bad.jpg", FileTypeCode::Jpeg, {100210}},
        {"bad.gif", FileTypeCode::Gif, {100215}},
        {"bad.bmp", FileTypeCode::Bmp, {100070}},
        {"bad.png", FileTypeCode::Png, {100200}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gDecodeEvents = DecodeEvents{};
        // Forty bytes of 0x11 are not valid in any of these formats. Each case has its own name,
        // so the group's earlier files do not get in the way of the lookup.
        AddMemoryFile(c.name, c.type, std::vector<uint8_t>(40, 0x11));
        EXPECT_EQ(Load(c.name), -1);
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(image.pixels, nullptr);
        // Besides its one code, a decoder failure sets gQuitRequested to 1.
        EXPECT_EQ(gQuitRequested, 1);
    }
}

// A 3 x 2 GIF of `frames` frames, black and red pixels in turn.
std::vector<uint8_t> BlackAndRedGif(int frames)
{
    KtGifDesc desc;
    desc.width = 3;
    desc.height = 2;
    // Index 0 is black and index 1 is red.
    desc.globalPalette = {0, 0, 0, 255, 0, 0};
    KtGifFrame f;
    f.width = 3;
    f.height = 2;
    f.indices = {0, 1, 0, 1, 0, 1};
    // Every frame is a copy of the same 3 x 2 frame.
    desc.frames.assign(frames, f);
    return KtWriteGif(desc);
}

TEST_F(ImageFileLoadTest, GifLoadHandsBackTheFrameTable)
{
    AddMemoryFile("anim.gif", FileTypeCode::Gif, BlackAndRedGif(1));
    ASSERT_EQ(Load("anim.gif"), 0);
    ASSERT_NE(image.gifFrames, nullptr);
    // Index 1 at (1, 0) decodes as opaque red: 0xFFFF0000.
    EXPECT_EQ(Pixel(1, 0), 0xFFFF0000u);
}

TEST_F(ImageFileLoadTest, LooseFileIsFoundWhateverTheCaseOnDisk)
{
    // mkdtemp replaces the trailing XXXXXX, so concurrent runs get separate folders.
    char folder[] = "/tmp/kotave-images-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::filesystem::create_directories(std::string(folder) + "/Pics");
    KtGifDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.globalPalette = {0, 0, 0, 0, 0, 255};
    KtGifFrame f;
    f.width = 2;
    f.height = 2;
    f.indices = {1, 0, 0, 1};
    desc.frames.push_back(f);
    ASSERT_EQ(WriteFileBytes((std::string(folder) + "/Pics/Sample.GIF").c_str(), KtWriteGif(desc)), 0);
    // getcwd with a null buffer allocates the string, which is freed after the directory is
    // restored.
    char *old = getcwd(nullptr, 0);
    // The lookup is relative to the working directory. The directory is restored and the folder
    // removed before the result is asserted, so a failure leaves neither behind.
    ASSERT_EQ(chdir(folder), 0);
    // The request uses a backslash and lower case, while the disk holds "Pics/Sample.GIF".
    int r = Load("pics\\sample.gif");
    ASSERT_EQ(chdir(old), 0);
    std::free(old);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(image.typeCode, FileTypeCode::Gif);
    // Indices {1, 0, 0, 1} over the palette (black, blue) give blue 0xFF0000FF on the diagonal.
    EXPECT_EQ(Pixels(), (std::vector<uint32_t>{0xFF0000FFu, 0xFF000000u, 0xFF000000u, 0xFF0000FFu}));
}

TEST_F(ImageFileLoadTest, ColourKeyFillLeavesPixelsWithAnyAlpha)
{
    // Only pixels whose alpha byte is 0 become the key. 0x01000000 is black with alpha 1 and is
    // left alone.
    uint32_t px[4] = {0x00000000u, 0x00FFFFFFu, 0x01000000u, 0xFF123456u};
    FillColourKeyPixels((uint8_t *)px, 2, 2);
    EXPECT_EQ(px[0], kColourKey);
    EXPECT_EQ(px[1], kColourKey);
    EXPECT_EQ(px[2], 0x01000000u);
    EXPECT_EQ(px[3], 0xFF123456u);
}

TEST_F(ImageFileLoadTest, ReadFileFromSourcesReportsWhatWentWrong)
{
    FileSourceRecord record = {};
    // The last argument only selects the code reported for a missing file: 1 gives 104060 and 0
    // gives 901040.
    EXPECT_EQ(ReadFileFromSources(&record, "missing.jpg", 1, 1), -1);
    EXPECT_EQ(Codes(), std::vector<int>{104060});
    gDecodeEvents = DecodeEvents{};
    record = FileSourceRecord{};
    EXPECT_EQ(ReadFileFromSources(&record, "missing.jpg", 1, 0), -1);
    EXPECT_EQ(Codes(), std::vector<int>{901040});
    gDecodeEvents = DecodeEvents{};
    AddMemoryFile("there.jpg", FileTypeCode::Jpeg, {1, 2, 3});
    record = FileSourceRecord{};
    ASSERT_EQ(ReadFileFromSources(&record, "there.jpg", 1, 1), 0);
    EXPECT_EQ(record.size, 3u);
    EXPECT_EQ(record.typeCode, FileTypeCode::Jpeg);
    // A found file's bytes come back in record.data for the caller to free.
    std::free(record.data);
}

// Every allocation a load makes can fail: the load then gives no picture and
// its first report says that memory ran out (the JPEG and GIF loads add
// their decoder's failure after it), and the next load of the file works.
// KCG pictures are found only through a pack's type codes, so theirs is a
// decode of the bytes.
TEST_F(ImageFileLoadTest, EachAllocationFailureOfALoadIsReportedAsNoMemory)
{
    std::vector<uint32_t> pattern = KtPattern(12, 9, true);
    KtPngDesc png;
    png.width = 12;
    png.height = 9;
    png.pixels = pattern;
    KtBmpDesc bmp;
    bmp.width = 4;
    bmp.height = 2;
    bmp.bits = 32;
    bmp.values = std::vector<uint32_t>(8, 0x00123456u);
    struct Case {
        const char *name;
        FileTypeCode type;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"p.bmp", FileTypeCode::Bmp, KtWriteBmp(bmp)},
        {"p.png", FileTypeCode::Png, KtWritePng(png)},
        {"p.jpg", FileTypeCode::Jpeg, KtWriteJpeg(12, 9, 3, pattern, 90)},
        {"p.gif", FileTypeCode::Gif, BlackAndRedGif(2)},
        {"p.webp", FileTypeCode::Webp, KtWriteWebp(12, 9, pattern, true)},
        {"p.kcg", FileTypeCode::Kcg, KtWriteKcg(12, 9, 1, pattern, 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AddMemoryFile(c.name, c.type, c.bytes);
        // KCG bytes go straight to Decode, because a name lookup would not take the Kcg path (see
        // the comment above the test).
        auto load = [&] {
            return c.type == FileTypeCode::Kcg ? Decode(c.type, c.bytes, c.name) : Load(c.name);
        };
        std::vector<uint32_t> whole;
        // The check treats n == 0 as the load with no injected failure: it must succeed, and its
        // pixels become the reference for every later n.
        WalkAllocationFailures(
            [&] {
                // Every attempt starts with no codes, the quit flag cleared, and no GIF table left
                // from the attempt before, so no code and no table carry over.
                gDecodeEvents = DecodeEvents{};
                gQuitRequested = 0;
                FreeGifFrameTable(image.gifFrames);
                image.gifFrames = nullptr;
                return load();
            },
            [&](long n, int result) {
                if (n == 0) {
                    ASSERT_EQ(result, 0);
                    ASSERT_GT(image.width, 1);
                    whole = Pixels();
                    return;
                }
                // Some allocations have a fallback; when the load still succeeds, the picture must
                // match the reference exactly.
                if (result == 0) {  // an allocation the load can do without
                    EXPECT_EQ(Pixels(), whole);
                    return;
                }
                EXPECT_EQ(result, -1);
                EXPECT_EQ(image.pixels, nullptr);
                ASSERT_FALSE(Codes().empty());
                // The first code must be one of the two out-of-memory codes, whatever the decoder
                // adds after it.
                EXPECT_TRUE(Codes()[0] == kErrOutOfMemory || Codes()[0] == kErrFileNoMemory) << Codes()[0];
            });
        // After the walk, a plain load must succeed again with identical pixels, which shows that
        // no failed attempt left shared state broken.
        FreeGifFrameTable(image.gifFrames);
        image.gifFrames = nullptr;
        ASSERT_EQ(load(), 0);
        EXPECT_EQ(Pixels(), whole);
    }
}

}  // namespace image_file_test
