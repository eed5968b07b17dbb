// The option file, the save-folder file and the copy of the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/cp932.h"
#include "core/display_state.h"
#include "core/process_state.h"
#include "core/shared_settings.h"
#include "tests/support/run_engine.h"

namespace options_test {

// Each test gets a fresh game folder as the program's folder, fixed AppData and Documents paths
// and default options; TearDown restores the real folder and clears the options and the copied
// command line.
struct OptionsTest : ::testing::Test {
    GameFolder folder;
    char savedDir[kPathCap];

    void SetUp() override
    {
        ASSERT_EQ(MakeGameFolder(&folder), 0);
        // The real program folder is kept here and put back in TearDown, because the next line
        // points it at the test folder, where the option files written by WriteValues are the ones
        // read.
        memcpy(savedDir, gExeDirNative, sizeof savedDir);
        BoundedCopyCp932(gExeDirNative, sizeof gExeDirNative, folder.dir.c_str());
        BoundedCopyCp932(gAppDataDir, sizeof gAppDataDir, "\\home\\u\\.local\\share");
        BoundedCopyCp932(gDocumentsDir, sizeof gDocumentsDir, "\\home\\u\\Documents");
        ResetEngineOptions();
    }
    void TearDown() override
    {
        memcpy(gExeDirNative, savedDir, sizeof savedDir);
        ResetEngineOptions();
        FreeCommandLine();
    }
    // Writes the first `bytes` bytes of 32 little-endian values.
    void WriteValues(const char *name, const std::vector<std::pair<int, uint32_t>> &set,
                     size_t bytes = kOptionFileBytes)
    {
        // The buffer starts zeroed and each (index, value) pair lands little-endian at index * 4:
        // {3, 1} puts 01 00 00 00 at bytes 12 to 15. Only the first `bytes` are written, so with
        // 16 only indices 0 to 3 reach the file.
        uint8_t data[kOptionFileBytes] = {};
        for (auto &v : set) {
            for (int k = 0; k < 4; k++) {
                data[v.first * 4 + k] = (uint8_t)(v.second >> (8 * k));
            }
        }
        ASSERT_EQ(WriteTextFile(folder.dir + "/" + name, std::string((char *)data, bytes)), 0);
    }
};

TEST_F(OptionsTest, MissingFileKeepsEveryDefault)
{
    // The fresh folder holds no ktcfg.dat, yet the read still succeeds and every global keeps its
    // default.
    ASSERT_EQ(ReadEngineOptions(), 0);
    EXPECT_EQ(gMovieUseDirectShow, 1);
    EXPECT_EQ(gUseSse, 1);
    EXPECT_EQ(gUseSse2, 1);
    EXPECT_EQ(gMultiThreadedDrawing, 1);
    EXPECT_EQ(gFullscreenChangesMode, 1);
    EXPECT_EQ(gScaleMode, 1);
    EXPECT_EQ(gTextureStageMode.cpuFallback, 1);
    EXPECT_EQ(gTileBounds[0], 0);
    EXPECT_EQ(gTileBounds[1], 0);
    EXPECT_EQ(gTextureFormat, 21u);
    EXPECT_EQ(gDitherTextures, 1);
}

TEST_F(OptionsTest, ShortFileReadsMissingValuesAsZero)
{
    // With 16 bytes, indices 4, 6 and 14 are cut off and read as 0, while index 0 at 0 clears
    // gMovieUseDirectShow, index 2 at 0 clears gUseSse and index 3 at 1 sets gUseSse2.
    WriteValues("ktcfg.dat", {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {6, 1}, {14, 1}}, 16);
    ASSERT_EQ(ReadEngineOptions(), 0);
    EXPECT_EQ(gMovieUseDirectShow, 0);
    EXPECT_EQ(gUseSse, 0);
    EXPECT_EQ(gUseSse2, 1);
    EXPECT_EQ(gMultiThreadedDrawing, 0);   // index 4 read as 0: one worker
    EXPECT_EQ(gFullscreenChangesMode, 1);  // index 6 read as 0: switch modes
    EXPECT_EQ(gDitherTextures, 0);         // index 14 read as 0
    // Reading a file, even this short one, sets the tile bounds to 512 and 256, where the missing
    // file left both at 0.
    EXPECT_EQ(gTileBounds[0], 512);
    EXPECT_EQ(gTileBounds[1], 256);
}

TEST_F(OptionsTest, EachValueMapsAsTheTableSays)
{
    struct Case {
        int index;
        uint32_t value;
        const char *what;
        int want;
    } cases[] = {
        {7, 0, "scale", 1},    {7, 1, "scale", 2},     {7, 2, "scale", 3},     {7, 3, "scale", 0},
        {7, 4, "scale", 1},    {8, 0, "fallback", 1},  {8, 2, "fallback", 1},  {8, 3, "fallback", 0},
        {8, 4, "fallback", 1}, {6, 1, "fsmode", 0},    {6, 2, "fsmode", 1},    {9, 1, "caption", 1},
        {9, 2, "caption", 0},  {13, 1, "texture", 26}, {13, 2, "texture", 21}, {4, 7, "threads", 1},
        {2, 2, "sse", 1},      {22, 1, "dwm", 1},      {12, 1, "vertex", 1},   {10, 1, "option10", 1},
    };
    for (const Case &c : cases) {
        ResetEngineOptions();
        // Every case starts from the same baseline, with indices 2, 3, 4 and 14 at 1, and
        // overwrites just one index, so each result shows the mapping of that single value;
        // options are reset first so no earlier case leaks in.
        uint32_t values[kOptionValueCount] = {};
        values[2] = values[3] = values[14] = 1;
        values[4] = 1;
        values[c.index] = c.value;
        ApplyEngineOptions(values);
        std::string w = c.what;
        // The chained conditional reads the global that `what` names; any unmatched name, here
        // only "option10", falls through to gOption10.
        int got = w == "scale" ? gScaleMode
            : w == "fallback"  ? gTextureStageMode.cpuFallback
            : w == "fsmode"    ? gFullscreenChangesMode
            : w == "caption"   ? gCaptionDoubleClickOption
            : w == "texture"   ? (int)gTextureFormat
            : w == "threads"   ? gMultiThreadedDrawing
            : w == "sse"       ? gUseSse
            : w == "dwm"       ? gDisableDesktopComposition
            : w == "vertex"    ? gNoHardwareVertexProcessing
                               : (int)gOption10;
        // From the table: scale maps 0, 1, 2 and 3 to 1, 2, 3 and 0, and 4 falls back to 1;
        // fallback is 0 only for value 3.
        EXPECT_EQ(got, c.want) << "index " << c.index << " value " << c.value;
    }
}

TEST_F(OptionsTest, SaveFolderByMode)
{
    struct Case {
        int bytes;
        uint32_t mode;
        uint32_t wantMode;
        const char *want;
    } cases[] = {
        {128, 0, 0, "save\\"},
        {128, 1, 1, "\\home\\u\\.local\\share\\MOSSLIGHT_SaveData\\TIDEFERN_B5\\save\\"},
        {128, 2, 2, "\\home\\u\\Documents\\MOSSLIGHT_SaveData\\TIDEFERN_B5\\save\\"},
        {128, 3, 3, "\\home\\u\\Documents\\My Games\\MOSSLIGHT_SaveData\\TIDEFERN_B5\\save\\"},
        {128, 7, 0, "save\\"},
        {84, 3, 0, "save\\"},  // index 21 lies past the end of the file
    };
    // Each case rewrites ktsfs.dat with only index 21 set. An unknown mode such as 7 falls back to
    // mode 0 and the relative folder. An 84-byte file holds indices 0 to 20 only, so the 3 written
    // at bytes 84 to 87 is cut off and read as mode 0.
    for (const Case &c : cases) {
        WriteValues("ktsfs.dat", {{21, c.mode}}, (size_t)c.bytes);
        ASSERT_EQ(ChooseSaveFolder(), 0);
        EXPECT_EQ(gSaveFolderMode, c.wantMode) << c.mode;
        EXPECT_STREQ(gSaveFolder, c.want) << c.mode;
    }
}

TEST_F(OptionsTest, CommandLineKeepsEightArguments)
{
    const char *nine[] = {"prog", "a", "b", "c", "d", "e", "f", "g", "h", "i"};
    // argc 10 passes nine arguments after the program name; the count stops at 8, slot 0 keeps the
    // program name and slot 8 the eighth argument "h", so "i" is dropped.
    CopyCommandLine(10, (char **)nine);
    EXPECT_EQ(gCommandLine.count, 8);
    EXPECT_STREQ(gCommandLine.slot[0], "prog");
    EXPECT_STREQ(gCommandLine.slot[8], "h");

    const char *none[] = {"prog"};
    // A second copy with no arguments gives a count of 0 and turns every slot past 0 into an empty
    // string, never null, so nothing from the first copy survives.
    CopyCommandLine(1, (char **)none);
    EXPECT_EQ(gCommandLine.count, 0);
    for (int i = 1; i < kCommandLineSlots; i++) {
        ASSERT_NE(gCommandLine.slot[i], nullptr);
        EXPECT_STREQ(gCommandLine.slot[i], "");
    }
}

// The system libraries a built file asks the loader for (readelf's NEEDED
// entries).
std::vector<std::string> NeededLibraries(const std::string &file)
{
    // Runs readelf -d and keeps the text between the first '[' and the next ']' on each "(NEEDED)"
    // line, so "[libz.so.1]" gives "libz.so.1"; stderr is discarded, and a failed popen or silent
    // readelf gives an empty list.
    std::vector<std::string> out;
    std::string command = "readelf -d '" + file + "' 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        const char *open = strstr(line, "(NEEDED)") ? strchr(line, '[') : nullptr;
        const char *close = open ? strchr(open, ']') : nullptr;
        if (close)
            out.emplace_back(open + 1, close);
    }
    pclose(p);
    return out;
}

// /info names every library that the program, its own libraries and its
// companions load; a library linked later without a line there fails here.
TEST(LicenceText, NamesEveryLibraryTheProgramLoads)
{
    // Library name (up to ".so") -> what the text calls it; "" for the C and
    // C++ run-time of the system.
    const struct {
        const char *library;
        const char *named;
    } kNames[] = {
        {"libc", ""},
        {"libm", ""},
        {"libstdc++", ""},
        {"libgcc_s", ""},
        {"libdl", ""},
        {"libpthread", ""},
        {"libasan", ""},  // the sanitizer builds' run-times
        {"libubsan", ""},
        {"libtsan", ""},
        {"libz", "zlib"},
        {"libpng16", "libpng"},
        {"libjpeg", "libjpeg"},
        {"libogg", "libogg"},
        {"libvorbis", "libvorbis"},
        {"libvorbisfile", "libvorbis"},
        {"libsnappy", "Snappy"},
        {"libwebp", "libwebp"},
        {"libtheoradec", "libtheora"},
        {"libSDL2-2.0", "SDL2"},
        {"libX11", "libX11"},
        {"libXext", "libXext"},
        {"libfreetype", "FreeType"},
        {"libfontconfig", "Fontconfig"},
        {"libavcodec", "libavcodec"},
        {"libavformat", "libavformat"},
        {"libavutil", "libavutil"},
        {"libswresample", "libswresample"},
        {"libswscale", "libswscale"},
        {"libgio-2.0", "GLib"},
        {"libgobject-2.0", "GLib"},
        {"libglib-2.0", "GLib"},
        {"libdbus-1", "D-Bus"},
        {"libsqlite3", "SQLite"},
        {"libEGL", "libEGL"},
        {"libGLESv2", "libGLESv2"},
    };
    namespace fs = std::filesystem;
    // The program is checked along with the .so files in the build folder that start with
    // "libkotave_" and any .so starting with "lib" in the companions folder; rfind(prefix, 0) == 0
    // is a prefix test.
    const std::string build = KOTAVE_BUILD_DIR;
    std::vector<std::string> files = {build + "/kotave"};
    for (const char *dir : {"", "/companions"}) {
        for (const auto &e : fs::directory_iterator(build + dir)) {
            std::string name = e.path().filename().string();
            bool own = *dir ? name.rfind("lib", 0) == 0 : name.rfind("libkotave_", 0) == 0;
            if (own && e.path().extension() == ".so")
                files.push_back(e.path().string());
        }
    }
    const std::string text = kLicenceText;
    int seen = 0;
    for (const std::string &file : files) {
        for (const std::string &needed : NeededLibraries(file)) {
            seen++;
            // The name is cut at the first ".so", so "libvorbisfile.so.3" becomes "libvorbisfile";
            // a name without ".so" is kept whole because find gives npos.
            std::string library = needed.substr(0, needed.find(".so"));
            const char *named = nullptr;
            for (const auto &n : kNames)
                if (library == n.library)
                    named = n.named;
            // A library absent from kNames leaves named null and stops the test, so each new
            // dependency needs a row in the table as well as a line in /info.
            ASSERT_NE(named, nullptr) << file << " loads " << needed << ", which this test does not know";
            EXPECT_NE(text.find(named), std::string::npos)
                << file << " loads " << needed << ": /info names no " << named;
        }
    }
    // seen counts every NEEDED entry, so a readelf that printed nothing cannot let the loops pass
    // without checking anything.
    EXPECT_GT(seen, 0) << "readelf read nothing in " << build;
}

}  // namespace options_test
