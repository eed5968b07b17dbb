// The tools as an author meets them: a mistake says what is wrong, and ktpack
// stores a KCG picture under the name scripts ask for.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>

#include "tests/support/run_engine.h"
#include "tools/pack_builder.h"

namespace tools_e2e_test {

// Runs a shell command line; its exit status and what it printed (both
// streams).
int RunCapture(const std::string &command, std::string *output)
{
    // "2>&1" sends the tool's errors into the same pipe, so a message is found on either stream.
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    output->clear();
    size_t n;
    // Reads until the tool closes its output, which pclose then waits on.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output->append(buf, n);
    int status = pclose(p);
    // A tool ended by a signal gives -1, which matches no expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ToolsE2E, MistakesSayWhatIsWrong)
{
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    const std::string tools = KOTAVE_BUILD_DIR "/tools/";
    const std::string dir = game.dir;
    std::filesystem::create_directories(dir + "/src");
    ASSERT_EQ(WriteTextFile(dir + "/src/game.txt", "title \"t\"\n"), 0);
    ASSERT_EQ(WriteTextFile(dir + "/src/main.kts", "label SYSTEM_START\nimage_object name=\"a\", blend=99\n"),
              0);
    // Each case pairs a command with the exit status and a piece of its message; the usage and
    // argument mistakes here expect 2, while the missing input, unwritable output and script error
    // expect 1.
    struct Case {
        std::string command;
        int status;
        const char *says;
    } cases[] = {
        {tools + "ktpack " + dir + "/out.kpf " + dir + "/missing", 1, "missing: no such folder"},
        {tools + "ktpack " + dir + "/out.kpf " + dir + "/src/game.txt", 1, "not a folder"},
        {tools + "ktpack --append a b", 2, "ktappend PROGRAM OUTPUT --pack PACK.kpf"},
        {tools + "ktimg/ktimg png " + dir + "/a.png 0 480", 2, "the size 0 x 480 is not a picture size"},
        {tools + "ktimg/ktimg png " + dir + "/a.png 64 64 --draw moon", 2, "unknown drawing \"moon\""},
        {tools + "ktimg/ktimg tiff " + dir + "/a.tif 64 64", 2, "unknown format \"tiff\""},
        {tools + "ktimg/ktimg png " + dir + "/nowhere/a.png 64 64", 1, "cannot write"},
        {tools + "ktasm/ktasm " + dir + "/src " + dir + "/game", 1,
         "main.kts:2: argument blend of image_object is 99, outside 0..18"},
    };
    // Both checks run for every case, and each failure prints the command with its output.
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(RunCapture(c.command, &out), c.status) << c.command << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.command << "\n" << out;
    }
}

TEST(ToolsE2E, KcgPicturesArePackedUnderThePictureName)
{
    GameFolder game;
    ASSERT_EQ(MakeGameFolder(&game), 0);
    const std::string pics = game.dir + "/pics";
    std::filesystem::create_directories(pics);
    // The contents are a single "x": only the file names decide the entries.
    for (const char *name : {"glow.png.kcg", "plain.kcg", "sky.png", "notes.txt.kcg"})
        ASSERT_EQ(WriteTextFile(pics + "/" + name, "x"), 0);
    std::vector<PackBuildEntry> entries;
    ASSERT_EQ(BuildPackFromFolder(pics.c_str(), 9, false, &entries), 0);
    std::map<std::string, int> types;
    for (const PackBuildEntry &e : entries)
        types[e.name] = e.typeCode;
    // From these cases, ".kcg" is dropped only from "glow.png.kcg"; "plain.kcg" and
    // "notes.txt.kcg" keep their names, and every ".kcg" gets type 8 while the PNG gets 2.
    std::map<std::string, int> expected = {
        {"glow.png", 8}, {"plain.kcg", 8}, {"sky.png", 2}, {"notes.txt.kcg", 8}};
    EXPECT_EQ(types, expected);
}

}  // namespace tools_e2e_test
