// The program's own libraries, run by the real program: a headless run loads
// neither FFmpeg, GIO, SDL nor EGL; the FFmpeg library is opened by the first
// compressed WAVE; without it that file gets the sound box with its number,
// and without the GIO library a document stays unopened; standard error names
// the missing library. Every thread of the run allocates from the one heap.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_engine.h"

namespace program_libraries_test {

const std::string kTools = KOTAVE_BUILD_DIR "/tools/";
const char kSettings[] = "title \"libraries\"\nsize 320 240\nsound 1\nsound_order 1 2\n";

// Libraries a run must not have loaded unless it needed them.
const char *const kLarge[] = {"libavcodec",    "libavformat",   "libgio-2.0",       "libSDL2",
                              "libEGL",        "libGLESv2",     "libkotave_ffmpeg", "libkotave_gio",
                              "libkotave_sdl", "libkotave_gpu", "libsqlite3",       "libkotave_registry",
                              "libdbus-1",     "libkotave_dbus"};

std::string MapsOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ProgramLibrariesE2E : ::testing::Test {
    GameFolder game;

    void SetUp() override { ASSERT_EQ(MakeGameFolder(&game), 0); }

    // A compressed WAVE (MS ADPCM tone) packed as "tone" in "sounds.kpf".
    void PackCompressedWave()
    {
        std::string dir = game.dir + "/sounds";
        std::filesystem::create_directories(dir);
        ASSERT_EQ(RunTool({kTools + "ktsnd/ktsnd", "wavtag", dir + "/tone.wav", "2", "2", "22050", "0.2"}),
                  0);
        ASSERT_EQ(RunTool({kTools + "ktpack", game.dir + "/sounds.kpf", dir}), 0);
        std::filesystem::remove_all(dir);
    }

    void Build(const std::string &script)
    {
        std::string error;
        ASSERT_EQ(BuildGamePack(kSettings, {{"main.kts", script}}, game.dir + "/data.kpf", &error), 0)
            << error;
    }

    // Starts the game (whose script never ends), waits until its maps show
    // `until` (or, for "", until the first frame is presented), returns the maps
    // then and ends the run.
    std::string MapsWhileRunning(const std::string &until)
    {
        std::string frames = game.dir + "/frames";
        std::filesystem::create_directories(frames);
        RunOptions o;
        o.env = {{"KOTAVE_FRAMES", frames}, {"XDG_CONFIG_HOME", game.dir + "/config"}};
        int pid = 0;
        EXPECT_EQ(StartEngineProcess(game, o, &pid), 0);
        std::string maps;
        for (int i = 0; i < 15000; i++) {  // a safety net of 30 seconds
            maps = MapsOf(pid);
            bool ready = until.empty() ? std::filesystem::exists(frames + "/w0-000001.png") : true;
            // until names the libraries to wait for, separated by '|'.
            for (size_t at = 0; !until.empty() && at != std::string::npos;) {
                size_t bar = until.find('|', at);
                std::string name = until.substr(at, bar == std::string::npos ? bar : bar - at);
                ready = ready && maps.find(name) != std::string::npos;
                at = bar == std::string::npos ? bar : bar + 1;
            }
            if (ready)
                break;
            struct timespec ts = {0, 2000000};
            nanosleep(&ts, nullptr);
        }
        kill(pid, SIGTERM);
        EngineRun run;
        WaitEngineProcess(game, pid, 60000, &run);
        return maps;
    }
};

const char kForever[] = "label again\nwait frames=1\ngoto again\n";

TEST_F(ProgramLibrariesE2E, HeadlessRunLoadsNoneOfTheLargeLibraries)
{
    // The tray icon is shown too: headless keeps it without the session bus.
    Build(std::string("label SYSTEM_START\ntray_icon mode=1, tip=\"tray\"\n") + kForever);
    std::string maps = MapsWhileRunning("");
    ASSERT_NE(maps.find("libvorbis"), std::string::npos) << "the run had not started";
    for (const char *lib : kLarge)
        EXPECT_EQ(maps.find(lib), std::string::npos) << lib;
}

TEST_F(ProgramLibrariesE2E, EveryThreadAllocatesFromTheOneHeap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers bring allocators of their own";
#endif
    // The font list thread, the sound thread and the workers allocate from
    // the program's prepared heap: no thread has an arena of its own (a
    // reservation of 64 MiB, mostly without access).
    // The tray icon is shown too: headless keeps it without the session bus.
    Build(std::string("label SYSTEM_START\ntray_icon mode=1, tip=\"tray\"\n") + kForever);
    std::string maps = MapsWhileRunning("");
    ASSERT_NE(maps.find("libfontconfig"), std::string::npos) << "the run had not started";
    std::istringstream lines(maps);
    for (std::string line; std::getline(lines, line);) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &lo, &hi, perms, &pathAt) < 3)
            continue;
        bool anonymous = pathAt == 0 || pathAt >= (int)line.size();
        EXPECT_FALSE(anonymous && std::string(perms) == "---p" && hi - lo >= (32ul << 20)) << line;
    }
}

TEST_F(ProgramLibrariesE2E, FirstCompressedWaveOpensTheFfmpegLibrary)
{
    PackCompressedWave();
    Build(std::string("label SYSTEM_START\nsound_load name=\"t\", file=\"tone\", play=1\n") + kForever);
    // The maps are read once both are there (the loader maps them one by
    // one). FFmpeg's own dependencies may bring GLib's libraries in; what
    // must stay out is our GIO library, opened only for documents.
    std::string maps = MapsWhileRunning("libkotave_ffmpeg.so|libavcodec");
    EXPECT_NE(maps.find("libkotave_ffmpeg.so"), std::string::npos);
    EXPECT_NE(maps.find("libavcodec"), std::string::npos);
    EXPECT_EQ(maps.find("libkotave_gio.so"), std::string::npos);
}

TEST_F(ProgramLibrariesE2E, FirstRegistryReadOpensTheRegistryLibrary)
{
    std::string error;
    ASSERT_EQ(BuildGamePack(std::string(kSettings) + "global s 1000 text\n",
                            {{"main.kts",
                              std::string("label SYSTEM_START\nregistry_read "
                                          "key=\"HKEY_CURRENT_USER/Software/x\", value=\"v\", "
                                          "result=s\n") +
                                  kForever}},
                            game.dir + "/data.kpf", &error),
              0)
        << error;
    std::string maps = MapsWhileRunning("libkotave_registry.so|libsqlite3");
    EXPECT_NE(maps.find("libkotave_registry.so"), std::string::npos);
    EXPECT_NE(maps.find("libsqlite3"), std::string::npos);
    // A read makes no database.
    EXPECT_FALSE(std::filesystem::exists(game.dir + "/config/kotave"));
}

TEST_F(ProgramLibrariesE2E, MissingFfmpegLibraryGivesTheSoundBoxAndSaysWhy)
{
    PackCompressedWave();
    Build("label SYSTEM_START\nsound_load name=\"t\", file=\"tone\", play=1\nwait frames=30\nexit\n");
    std::filesystem::remove(game.dir + "/libkotave_ffmpeg.so");
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    ASSERT_FALSE(run.timedOut);
    auto boxes = ReportMessageBoxes(run.report);
    ASSERT_EQ(boxes.size(), 1u) << run.reportText;
    EXPECT_EQ(boxes[0].first, "DEBUG Message");
    EXPECT_NE(boxes[0].second.find("10200"), std::string::npos) << boxes[0].second;
    EXPECT_NE(run.stderrText.find("libkotave_ffmpeg.so"), std::string::npos) << run.stderrText;
}

TEST_F(ProgramLibrariesE2E, MissingGioLibraryLeavesADocumentUnopenedAndSaysWhy)
{
    Build("label SYSTEM_START\nfile name=\"note.txt\", open=1\nexit\n");
    ASSERT_EQ(WriteTextFile(game.dir + "/note.txt", "a note\n"), 0);
    std::filesystem::remove(game.dir + "/libkotave_gio.so");
    EngineRun run;
    ASSERT_EQ(RunEngine(game, {}, &run), 0);
    EXPECT_EQ(run.exitStatus, 0) << run.stderrText;
    EXPECT_TRUE(ReportMessageBoxes(run.report).empty()) << run.reportText;
    EXPECT_NE(run.stderrText.find("libkotave_gio.so"), std::string::npos) << run.stderrText;
}

}  // namespace program_libraries_test
