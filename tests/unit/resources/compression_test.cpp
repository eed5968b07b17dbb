/*
 * Tests the companion libraries for zlib, Snappy, PNG and WebP. It covers round trips through the
 * zlib and Snappy entries, the result codes and buffer sizes the pack reader depends on, and what
 * happens when a library file is missing, lacks entries or is not a library. Tests that load a
 * library first free the loaded ones, point gCompanionFolder at the fixture's folder and clear
 * gRecordedBoxes, so every box they check comes from their own calls. Prepare functions run at
 * start-up and Use functions open the library on first use; the tests check that order, that each
 * failure is reported once, and that concurrent first uses share one handle. The PNG checks encode
 * images in-process with libpng and feed them to the companion decoder.
 */
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <thread>

#include "graphics/pictures/image_webp.h"
#include "platform/text.h"
#include "resources/pack_reader.h"
#include "tests/unit/resources/resource_fixture.h"

namespace compression_test {

// Every fourth byte comes from a generator seeded with n and the rest cycle through i % 13, so the
// data compresses but not trivially, and the same n always gives the same bytes. For n = 5, bytes
// 0 and 4 are random and bytes 1 to 3 are 1, 2, 3.
std::vector<uint8_t> Sample(size_t n)
{
    std::mt19937 rng((uint32_t)n);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i % 4 == 0 ? rng() : i % 13);
    return v;
}

// The recorded box texts are CP932; converting them lets the tests compare them against UTF-8
// literals.
std::string Utf8(const std::string &cp932)
{
    std::string out;
    PlatCp932ToUtf8(cp932.c_str(), &out);
    return out;
}

using CompressionTest = ResourceTest;

TEST_F(CompressionTest, ZlibRoundTripAtTheLevelsInUse)
{
    // The sizes run from empty to 1 MiB and are tried at levels 1 and 9.
    for (size_t n : {0, 1, 5, 64, 1 << 20}) {
        for (int level : {1, 9}) {
            std::vector<uint8_t> src = Sample(n);
            uint32_t room = ZlibCompressRoom((uint32_t)n);
            // The spare byte keeps the vector non-empty even at n = 0. packedLen carries the room
            // in and the compressed size out.
            std::vector<uint8_t> packed(room + 1);
            uint32_t packedLen = room;
            ASSERT_EQ(gZlibDll.Compress(packed.data(), &packedLen, src.data(), (uint32_t)n, level), 0)
                << n << " " << level;
            // n + 1 gives a real buffer even when n is 0; backLen is the exact room, so the output
            // has to fit exactly.
            std::vector<uint8_t> back(n + 1);
            uint32_t backLen = (uint32_t)n;
            ASSERT_EQ(gZlibDll.Decompress(back.data(), &backLen, packed.data(), packedLen), 0);
            ASSERT_EQ(backLen, n);
            // The n == 0 guard leaves the empty case to the length check alone.
            EXPECT_TRUE(n == 0 || std::memcmp(back.data(), src.data(), n) == 0);
        }
    }
}

TEST_F(CompressionTest, ZlibResultCodesThePackReaderTellsApart)
{
    std::vector<uint8_t> src = Sample(4000);
    uint32_t len = ZlibCompressRoom(4000);
    std::vector<uint8_t> packed(len);
    ASSERT_EQ(gZlibDll.Compress(packed.data(), &len, src.data(), 4000, 9), 0);
    std::vector<uint8_t> out(4000);

    // 100 bytes of room for 4000 bytes of output must give the buffer error, not the data error.
    uint32_t room = 100;  // too small
    EXPECT_EQ(gZlibDll.Decompress(out.data(), &room, packed.data(), len), ZLIB_BUF_ERROR);
    // Flipping every bit of a middle byte corrupts the stream; restoring the full room makes the
    // corruption the only cause of failure.
    packed[len / 2] ^= 0xFF;
    room = 4000;
    EXPECT_EQ(gZlibDll.Decompress(out.data(), &room, packed.data(), len), ZLIB_DATA_ERROR);
}

TEST_F(CompressionTest, SmallInputsGetTheRoomZlibNeeds)
{
    // The old estimate 12 x n / 10 is too small below about 65 bytes.
    for (uint32_t n = 0; n < 200; n++) {
        // compressBound is zlib's own worst case, and each n from 0 to 199 must get at least that
        // and at least the 12 x n / 10 estimate.
        EXPECT_GE(ZlibCompressRoom(n), (uint32_t)compressBound(n)) << n;
        EXPECT_GE(ZlibCompressRoom(n), n * 12 / 10) << n;
    }
    std::vector<uint8_t> src = Sample(10);
    uint32_t len = ZlibCompressRoom(10);
    std::vector<uint8_t> packed(len);
    // A 10-byte input at level 1 has to fit in exactly the computed room.
    EXPECT_EQ(gZlibDll.Compress(packed.data(), &len, src.data(), 10, 1), 0);
}

TEST_F(CompressionTest, SnappyRoundTripAndBadInput)
{
    for (size_t n : {0, 1, 64, 1 << 20}) {
        std::vector<uint8_t> src = Sample(n);
        // The room comes from the library's own bound, and len carries it in and the compressed
        // size out.
        uint32_t room = gSnappyDll.KTSnp_CompressedLength((uint32_t)n);
        std::vector<uint8_t> packed(room + 1);
        uint32_t len = room;
        ASSERT_EQ(gSnappyDll.KTSnp_Compress(src.data(), (uint32_t)n, packed.data(), &len), 0);
        std::vector<uint8_t> back(n + 1);
        uint32_t backLen = (uint32_t)n;
        ASSERT_EQ(gSnappyDll.KTSnp_Uncompress(packed.data(), len, back.data(), &backLen), 0);
        ASSERT_EQ(backLen, n);
        EXPECT_TRUE(n == 0 || std::memcmp(back.data(), src.data(), n) == 0);
        // One byte less room than the original must make the uncompress fail; for n = 64, small is
        // 63. The empty case has no smaller room, so it is skipped.
        uint32_t small = n > 0 ? (uint32_t)n - 1 : 0;
        if (n > 0) {
            EXPECT_NE(gSnappyDll.KTSnp_Uncompress(packed.data(), len, back.data(), &small), 0);
        }
    }
    // A byte run that is not a valid stream must be refused rather than decoded into out.
    const uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    uint8_t out[16];
    uint32_t outLen = sizeof out;
    EXPECT_NE(gSnappyDll.KTSnp_Uncompress(junk, sizeof junk, out, &outLen), 0);
}

TEST_F(CompressionTest, MissingZlibShowsTheBoxAndStartUpGoesOn)
{
    // After the libraries are freed, the folder is the fixture's empty one, so the zlib library
    // file is absent.
    FreeCompanionLibraries();
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", dir_.c_str());
    gRecordedBoxes.clear();
    EXPECT_EQ(LoadZlibDll(), -1);
    ASSERT_EQ(gRecordedBoxes.size(), 1u);
    EXPECT_EQ(gRecordedBoxes[0].caption, "");
    std::string text = Utf8(gRecordedBoxes[0].text);
    // rfind with position 0 returns 0 only when the text starts with the prefix.
    EXPECT_EQ(text.rfind("KTZLB.DLL エラーです。\r\n\r\nエラー番号 = 126\r\n\r\n", 0), 0u) << text;
    // Something has to follow the prefix, so the box says more than the fixed lead.
    EXPECT_GT(text.size(), std::string("KTZLB.DLL エラーです。\r\n\r\nエラー番号 = 126\r\n\r\n").size());

    // The entries stay callable and fail.
    uint8_t out[4];
    uint32_t room = 4;
    const uint8_t in[4] = {1, 2, 3, 4};
    // With no library the entry still returns a status, ZLIB_STREAM_ERROR, rather than leaving the
    // pointer unset.
    EXPECT_EQ(gZlibDll.Decompress(out, &room, in, 4), ZLIB_STREAM_ERROR);

    // A compressed pack entry read without the library fails with a report.
    WritePack("data.kpf", {Entry("a.bin", "hello hello hello", 1)});
    // The entry written with compression flag 1 is found in the pack, which gives result 2, but
    // reading it fails with -2 and records error 106010.
    ASSERT_EQ(BuildPackIndex(), 0);
    FileSourceRecord rec = {};
    ASSERT_EQ(FindInPackIndex(&rec, "a.bin"), 2);
    EXPECT_EQ(ReadPackEntry(&rec, "a.bin"), -2);
    EXPECT_TRUE(HasError(106010));
}

TEST_F(CompressionTest, MissingSnappyIsReported)
{
    FreeCompanionLibraries();
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", dir_.c_str());
    gRecordedBoxes.clear();
    // Snappy works like zlib here: the load gives -1 and one box, and afterwards its entries
    // return failure.
    EXPECT_EQ(LoadSnappyDll(), -1);
    ASSERT_EQ(gRecordedBoxes.size(), 1u);
    EXPECT_EQ(Utf8(gRecordedBoxes[0].text).rfind("KTSNP.DLL エラーです。\r\n\r\nエラー番号 = 126", 0), 0u);
    uint32_t len = 4;
    uint8_t out[4];
    EXPECT_NE(gSnappyDll.KTSnp_Uncompress(out, 4, out, &len), 0);
    EXPECT_EQ(gSnappyDll.KTSnp_CompressedLength(100), 0u);
}

TEST_F(CompressionTest, MissingEntriesAreReportedOnceEachInOrder)
{
    // A library with none of the entries: the PNG library's file under the
    // Snappy library's name, and the Snappy library's under the zlib name.
    std::filesystem::copy_file(std::string(KOTAVE_BUILD_DIR) + "/companions/libktpng.so",
                               Path("libktsnp.so"));
    std::filesystem::copy_file(std::string(KOTAVE_BUILD_DIR) + "/companions/libktsnp.so",
                               Path("libktzlb.so"));
    // The PNG name also receives the Snappy file, so all three loads find a library without their
    // entries.
    std::filesystem::copy_file(std::string(KOTAVE_BUILD_DIR) + "/companions/libktsnp.so",
                               Path("libktpng.so"));
    FreeCompanionLibraries();
    std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", dir_.c_str());
    gRecordedBoxes.clear();
    // The loads still return 0 when the file opens but its entries are missing; the failures come
    // as boxes.
    EXPECT_EQ(LoadSnappyDll(), 0);
    EXPECT_EQ(LoadZlibDll(), 0);
    EXPECT_EQ(LoadPngDll(), 0);
    std::vector<std::string> texts;
    for (const auto &b : gRecordedBoxes) {
        // These boxes all carry the caption "(null)", unlike the empty caption of the missing-file
        // box.
        EXPECT_EQ(b.caption, "(null)");
        texts.push_back(Utf8(b.text));
    }
    // The boxes appear in load order, Snappy then zlib then PNG, one per entry that is looked up
    // and not found.
    const std::vector<std::string> expected = {"KTSnp_Uncompress が見つかりません。",
                                               "KTSnp_Compress が見つかりません。",
                                               "KTSnp_UncompressedLength が見つかりません。",
                                               "KTZLB_PRELOAD が見つかりません。",
                                               "KTZLB_PRELOAD が見つかりません。",
                                               "KTPNG_PRELOAD が見つかりません。",
                                               "KTPNG_LOAD が見つかりません。",
                                               "KTPNG_END が見つかりません。"};
    EXPECT_EQ(texts, expected);
    uint32_t len = 4;
    uint8_t out[4] = {};
    // Each missing entry stays callable and returns nonzero rather than crashing.
    EXPECT_NE(gSnappyDll.KTSnp_Uncompress(out, 4, out, &len), 0);
    EXPECT_NE(gZlibDll.Decompress(out, &len, out, 4), 0);
    int32_t w = 0, h = 0;
    EXPECT_NE(gPngDll.KTPNG_PRELOAD("x", out, 4, &w, &h, out), 0);
}

// Start-up leaves a library that is there for its first use, and loads a
// missing one at once for its box. A file that is there but no library is
// said by the same box on its first use.
struct DeferredCase {
    // The companion file name as it sits in the fixture folder.
    const char *file;
    // The start-up step, which may open a missing library at once only to report it.
    int (*prepare)(void);
    // Returns the module handle, opening the library on the first call; null when it could not be
    // opened.
    PlatDynLib *(*use)(void);
    const char *missingBox;  // the start of the box a missing file gives at start-up; null: silent
};

// Adapts PrepareWebpDll to the int-returning prepare slot, always reporting 0.
int PrepareWebp()
{
    PrepareWebpDll();
    return 0;
}

// WebP has no missing box, so its table entry expects silence at start-up.
const DeferredCase kDeferredCases[] = {
    {"libktzlb.so", PrepareZlibDll, [] { return UseZlibDll().module; }, "KTZLB.DLL エラーです。"},
    {"libktpng.so", PreparePngDll, [] { return UsePngDll().module; }, "KTPNG.DLL エラーです。"},
    {"libktsnp.so", PrepareSnappyDll, [] { return UseSnappyDll().module; }, "KTSNP.DLL エラーです。"},
    {"libktwbp.so", PrepareWebp, [] { return UseWebpDll().module; }, nullptr},
};

// The WebP library is freed by its own call in addition to FreeCompanionLibraries, so every table
// entry starts unloaded.
void FreeAllCompanions()
{
    FreeCompanionLibraries();
    FreeWebpDll();
}

TEST_F(CompressionTest, CompanionsAreOpenedOnFirstUse)
{
    for (const DeferredCase &c : kDeferredCases) {
        SCOPED_TRACE(c.file);
        // overwrite_existing is needed because the other test may have left a file of the same
        // name behind.
        std::filesystem::copy_file(std::string(KOTAVE_BUILD_DIR) + "/companions/" + c.file, Path(c.file),
                                   std::filesystem::copy_options::overwrite_existing);
        FreeAllCompanions();
        std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", dir_.c_str());
        gRecordedBoxes.clear();
        EXPECT_EQ(c.prepare(), 0);
        // The second call has to return the same handle, so the first use opens the library and
        // later uses reuse it.
        PlatDynLib *first = c.use();
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(c.use(), first);
        EXPECT_TRUE(gRecordedBoxes.empty());
        // Freed before its first use, the library is not opened by a later one.
        FreeAllCompanions();
        EXPECT_EQ(c.prepare(), 0);
        FreeAllCompanions();
        // Freeing after prepare clears the pending first use, so a later use returns null instead
        // of opening the file.
        EXPECT_EQ(c.use(), nullptr);
        EXPECT_TRUE(gRecordedBoxes.empty());
    }
}

TEST_F(CompressionTest, AMissingCompanionIsSaidAtStartUpAndABrokenOneOnFirstUse)
{
    for (const DeferredCase &c : kDeferredCases) {
        SCOPED_TRACE(c.file);
        // Removing the file makes prepare see a missing library: all except WebP show their box at
        // once.
        std::filesystem::remove(Path(c.file));
        FreeAllCompanions();
        std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s", dir_.c_str());
        gRecordedBoxes.clear();
        c.prepare();
        if (c.missingBox) {
            ASSERT_EQ(gRecordedBoxes.size(), 1u);
            EXPECT_EQ(Utf8(gRecordedBoxes[0].text).rfind(c.missingBox, 0), 0u);
        } else {
            EXPECT_TRUE(gRecordedBoxes.empty());
        }
        gRecordedBoxes.clear();
        // The first use after a reported missing file returns null without a second box.
        EXPECT_EQ(c.use(), nullptr);
        EXPECT_TRUE(gRecordedBoxes.empty()) << "a missing library is said once";

        // The file now exists but is not a library; prepare finds it and stays silent, and the
        // failure appears only at the first use.
        WriteFile(c.file, "not a library");
        FreeAllCompanions();
        EXPECT_EQ(c.prepare(), 0);
        EXPECT_TRUE(gRecordedBoxes.empty());
        EXPECT_EQ(c.use(), nullptr);
        if (c.missingBox) {
            ASSERT_EQ(gRecordedBoxes.size(), 1u);
            EXPECT_EQ(Utf8(gRecordedBoxes[0].text).rfind(c.missingBox, 0), 0u);
        }
        gRecordedBoxes.clear();
        // The failed open is not retried, so a second use gives null with no new box.
        EXPECT_EQ(c.use(), nullptr);
        EXPECT_TRUE(gRecordedBoxes.empty()) << "a library that does not load is tried once";
        std::filesystem::remove(Path(c.file));
    }
}

// Threads meeting at the first use all get the one library, loaded once.
TEST_F(CompressionTest, AFirstUseOnManyThreadsLoadsTheLibraryOnce)
{
    // Prepare without use leaves both libraries for their first use, which the 16 threads then
    // race on.
    FreeAllCompanions();
    ASSERT_EQ(PrepareZlibDll(), 0);
    ASSERT_EQ(PrepareSnappyDll(), 0);
    std::vector<std::thread> threads;
    std::vector<PlatDynLib *> seen(16);
    for (size_t i = 0; i < seen.size(); i++)
        threads.emplace_back([&seen, i] {
            // Odd threads use zlib and even threads use Snappy, so each library has eight racing
            // first users.
            seen[i] = i % 2 ? UseZlibDll().module : UseSnappyDll().module;
            uint8_t out[8];
            uint32_t room = sizeof out;
            const uint8_t in[2] = {0x78, 0x9C};
            // The result is ignored; the call only sends every thread through the zlib entries at
            // the same time.
            UseZlibDll().Decompress(out, &room, in, sizeof in);
        });
    for (std::thread &t : threads)
        t.join();
    for (size_t i = 0; i < seen.size(); i++) {
        EXPECT_NE(seen[i], nullptr);
        // Comparing with seen[0] or seen[1] by parity checks one handle per library across all
        // threads.
        EXPECT_EQ(seen[i], seen[i % 2]);
    }
    EXPECT_TRUE(gRecordedBoxes.empty());
}

TEST_F(CompressionTest, CompanionFileNames)
{
    char out[64];
    // The upper or lower case DLL name becomes lower case with a lib prefix, and .dll becomes .so.
    CompanionFileName("KTZLB.DLL", out, sizeof out);
    EXPECT_STREQ(out, "libktzlb.so");
    CompanionFileName("kttch.dll", out, sizeof out);
    EXPECT_STREQ(out, "libkttch.so");
    // The E-mote player library and its driver are one library of ours.
    for (const char *name : {"ZERuzov.dll", "emotedriver.dll", "EMOTEDRIVER.DLL"}) {
        CompanionFileName(name, out, sizeof out);
        EXPECT_STREQ(out, "libktemote.so") << name;
    }
}

// ---------------------------------------------------------------------------
// The PNG library

std::vector<uint8_t> EncodePng(int w, int h, int colorType, const std::vector<uint8_t> &rows)
{
    std::vector<uint8_t> out;
    // Only 8-bit RGB or RGBA rows are written, without interlace, into an in-memory vector.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            // The io pointer is the out vector, so each chunk libpng emits is appended to it in
            // order.
            auto *v = (std::vector<uint8_t> *)png_get_io_ptr(p);
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 3;
    for (int y = 0; y < h; y++)
        png_write_row(png, (png_const_bytep)rows.data() + (size_t)y * w * channels);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST_F(CompressionTest, PngLibraryDecodesToBgra)
{
    ASSERT_EQ(LoadPngDll(), 0);
    EXPECT_TRUE(gRecordedBoxes.empty());
    // 2 x 2 RGBA: red, green, blue, half-transparent white.
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    std::vector<uint8_t> file = EncodePng(2, 2, PNG_COLOR_TYPE_RGBA, rgba);
    int32_t w = 0, h = 0;
    // 9 is neither result, so the check shows that PRELOAD wrote the flag.
    uint8_t opaque = 9;
    ASSERT_EQ(gPngDll.KTPNG_PRELOAD("a.png", file.data(), (uint32_t)file.size(), &w, &h, &opaque), 0);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(opaque, 0);
    // The buffer is pre-filled with 0xEE so that any pixel LOAD left unwritten would show in the
    // comparison.
    std::vector<uint8_t> px(16, 0xEE);
    ASSERT_EQ(gPngDll.KTPNG_LOAD(px.data(), 2, 8), 0);
    EXPECT_EQ(gPngDll.KTPNG_END(), 0);
    // Each pixel's red and blue bytes are swapped and alpha is kept, including the 128 of the last
    // pixel.
    const std::vector<uint8_t> bgra = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 128};
    EXPECT_EQ(px, bgra);

    // RGB is opaque; a file cut short is refused without reading past it.
    std::vector<uint8_t> rgb(3 * 4 * 3, 10);
    file = EncodePng(4, 3, PNG_COLOR_TYPE_RGB, rgb);
    ASSERT_EQ(gPngDll.KTPNG_PRELOAD("b.png", file.data(), (uint32_t)file.size(), &w, &h, &opaque), 0);
    EXPECT_EQ(opaque, 1);
    gPngDll.KTPNG_END();
    // The first 20 bytes hold the signature and only part of IHDR; 101 is the result for such a
    // file, as for one that is not PNG at all.
    std::vector<uint8_t> cut(file.begin(), file.begin() + 20);
    EXPECT_EQ(gPngDll.KTPNG_PRELOAD("c.png", cut.data(), (uint32_t)cut.size(), &w, &h, &opaque), 101);
    std::vector<uint8_t> notPng(64, 'x');
    EXPECT_EQ(gPngDll.KTPNG_PRELOAD("d.png", notPng.data(), 64, &w, &h, &opaque), 101);
    gPngDll.KTPNG_END();
}

TEST_F(CompressionTest, PngLibraryRefusesOversizedImages)
{
    ASSERT_EQ(LoadPngDll(), 0);
    std::vector<uint8_t> rgb(3 * 4 * 3, 10);
    std::vector<uint8_t> file = EncodePng(4, 3, PNG_COLOR_TYPE_RGB, rgb);
    // Patch the width in IHDR to 8193 and fix its CRC.
    file[16] = 0;
    // The width sits at offsets 16 to 19, after the 8-byte signature, the chunk length and the
    // chunk type.
    file[17] = 0;
    file[18] = 0x20;
    file[19] = 0x01;
    // The CRC covers the 4-byte type plus 13 data bytes from offset 12 and is stored big-endian at
    // offsets 29 to 32.
    uint32_t crc = (uint32_t)crc32(0, file.data() + 12, 17);
    file[29] = (uint8_t)(crc >> 24);
    file[30] = (uint8_t)(crc >> 16);
    file[31] = (uint8_t)(crc >> 8);
    file[32] = (uint8_t)crc;
    int32_t w = 0, h = 0;
    uint8_t opaque = 0;
    // A valid header with too wide an image gives 102, separate from the 101 for unreadable files.
    EXPECT_EQ(gPngDll.KTPNG_PRELOAD("big.png", file.data(), (uint32_t)file.size(), &w, &h, &opaque), 102);
    gPngDll.KTPNG_END();
}

}  // namespace compression_test
