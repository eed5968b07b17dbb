// The system utility and the CSV command as a game meets them: a script
// loads a table from its pack and writes a cell to the debug log, and an
// address goes to the program the desktop names for its scheme.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/run_engine.h"
#include "tools/pack_builder.h"

namespace system_utility_e2e_test {

namespace fs = std::filesystem;

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, so the later
// search fails instead of the test stopping.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SystemUtilityE2E, CsvFromAPackGoesToTheDebugLog)
{
    // The loads name "Tables/Menu.csv" in other case and slashes than the packed
    // "tables\menu.csv", so the lookup must ignore both. The load gives a, b, c, an empty cell for
    // the blank line, d, e, so cells[4] is "d"; the count skips the blank line and gives 5, hence
    // "d of 5".
    const char kScript[] = R"(label SYSTEM_START
csv_load file="Tables/Menu.csv", result=cells
csv_count file="tables/menu.csv", result=n
system_utility function=52, text1=cells[4] + " of " + str(n)
exit
)";
    GameFolder game;
    std::string error;
    ASSERT_EQ(MakeGame(&game, "title \"u\"\nsize 128 48\nglobal cells 1000 text 8\nglobal n 1001 int\n",
                       {{"main.kts", kScript}}, &error),
              0)
        << error;
    PackBuildEntry entry;
    entry.name = "tables\\menu.csv";
    // A blank line and a last row without a line break, the cases where load and count differ.
    std::string csv = "a,b\r\nc\r\n\r\nd,e";
    entry.data.assign(csv.begin(), csv.end());
    entry.compression = 1;
    // A second pack beside the game's, holding only the table.
    ASSERT_EQ(WritePackFile((game.dir + "/tables.kpf").c_str(), {entry}, PackBuildOptions{}, nullptr), 0);
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(run.report["errors"].items.empty()) << run.reportText;
    std::string log = ReadAll(game.dir + "/debuglog.txt");
    EXPECT_NE(log.find("d of 5\n"), std::string::npos) << log;
}

TEST(SystemUtilityE2E, AnAddressGoesToTheSchemesProgramAsOneArgument)
{
    GameFolder game;
    std::string error;
    const char kScript[] = R"(label SYSTEM_START
system_utility function=120, text1="kttest://open this?a=1&b=2"
wait frames=1
exit
)";
    ASSERT_EQ(MakeGame(&game, "title \"u\"\nsize 128 48\n", {{"main.kts", kScript}}, &error), 0) << error;
    // A handler of the scheme: writes its argument count and arguments.
    std::string data = game.dir + "/xdg-data", config = game.dir + "/xdg-config",
                out = game.dir + "/handled.txt";
    fs::create_directories(data + "/applications");
    fs::create_directories(config);
    std::string handler = game.dir + "/handler.sh";
    // The handler writes to a ".part" file and renames it, so the wait below sees the output file
    // only once it is complete.
    std::ofstream(handler) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out << ".part'\nmv '" << out
                           << ".part' '" << out << "'\n";
    // Makes the handler executable for its owner.
    fs::permissions(handler, fs::perms::owner_all);
    // "%u" passes the address as a single argument.
    std::ofstream(data + "/applications/kttest.desktop")
        << "[Desktop Entry]\nType=Application\nName=kttest\nExec=" << handler
        << " %u\nMimeType=x-scheme-handler/kttest;\n";
    std::ofstream(config + "/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/kttest=kttest.desktop\n";
    RunOptions o;
    // Both XDG lookups point into the game folder, so the desktop's own handlers are not
    // consulted.
    o.env = {{"XDG_DATA_HOME", data}, {"XDG_CONFIG_HOME", config}, {"XDG_DATA_DIRS", data}};
    EngineRun run;
    ASSERT_EQ(RunEngine(game, o, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    // The handler runs apart from the engine, so this polls for up to 5 seconds (500 x 10 ms).
    for (int i = 0; i < 500 && !fs::exists(out); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A count of 1 shows the space, "?" and "&" reached the handler inside one argument.
    EXPECT_EQ(ReadAll(out), "1|kttest://open this?a=1&b=2|");
}

}  // namespace system_utility_e2e_test
