// Save data tests: the compression companions loaded from the build, a save
// folder of its own, the save commands registered, and games written in the
// assembler's text form.
#pragma once
#include <algorithm>

#include "core/engine_options.h"
#include "platform/fs.h"
#include "resources/compression.h"
#include "script/save/save_commands.h"
#include "script/save/save_file.h"
#include "script/save/save_records.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/script/runner_fixture.h"
#include "tools/ktasm/asm_text.h"
#include "tools/ktsave/save_image.h"

// Variables every save test game has.
inline const char kSaveGameText[] = R"(
global a 1000 int
global b 1001 int
global arr 1002 int 10
global m 1003 int 10 5
global d 1004 double
global dd 1005 double 3
global t 1006 text
global tt 1007 text 3
category 2
global g1 1008 int = 5
global g2 1009 int 4 = 6
global gd 1010 double = 1.5
category 1
global m6 1011 int 10 6
global m50 1012 int 50
error 102120 "%s %s"
)";

inline std::vector<std::string> gSaveBoxes;
inline void SaveRecordBox(const char *, const char *text) { gSaveBoxes.push_back(text ? text : ""); }

class SaveDataTest : public RunnerTest {
protected:
    void SetUp() override
    {
        RunnerTest::SetUp();
        std::snprintf(gCompanionFolder, sizeof gCompanionFolder, "%s/companions", KOTAVE_BUILD_DIR);
        ASSERT_EQ(LoadZlibDll(), 0);
        ASSERT_EQ(LoadSnappyDll(), 0);
        ASSERT_FALSE(dir_.path.empty());
        // The save folder as the engine keeps it: code page 932, "\"-separated.
        std::string folder = dir_.path + "/save/";
        std::replace(folder.begin(), folder.end(), '/', '\\');
        std::snprintf(gSaveFolder, sizeof gSaveFolder, "%s", folder.c_str());
        ResetSaveData();
        gErrorDialogBackend.messageBox = SaveRecordBox;
        gSaveBoxes.clear();
    }

    void TearDown() override
    {
        ResetSaveData();
        FreeCompanionLibraries();
        gCompanionFolder[0] = 0;
        gSaveFolder[0] = 0;
        RunnerTest::TearDown();
    }

    // Assembles the script lines after SYSTEM_START (a halt follows) with
    // the save game's variables and loads the game. 0 or -1.
    int LoadSaveGame(const std::string &lines, const std::string &moreGame = "")
    {
        FreeScriptDataSet();
        ResetSystemTask();
        GameBuilder g;
        std::string error;
        std::string script = "label SYSTEM_START\n" + lines + "\nlabel halt\nwait frames=1000000\n";
        if (AssembleSources(kSaveGameText + moreGame, {{"main.kts", script}}, &g, &error) != 0) {
            ADD_FAILURE() << error;
            return -1;
        }
        return Load(g) == 0 ? 0 : -1;
    }

    // Loads the game and runs one pass of its script.
    void RunSave(const std::string &lines, const std::string &moreGame = "")
    {
        ASSERT_EQ(LoadSaveGame(lines, moreGame), 0);
        SystemTask()->waitFrames = 0;
        Pass();
    }

    std::string FilePath(const std::string &name) const { return dir_.path + "/save/" + name; }

    std::vector<uint8_t> FileBytes(const std::string &name) const
    {
        std::vector<uint8_t> bytes;
        ReadFileBytes(FilePath(name).c_str(), &bytes);
        return bytes;
    }

    SaveImage ParseFile(const std::string &name) const
    {
        SaveImage image;
        std::string error;
        EXPECT_EQ(ParseSaveImage(FileBytes(name), &image, &error), 0) << error;
        return image;
    }

    void PutFile(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        PlatMakeDirectories((dir_.path + "/save").c_str());
        ASSERT_EQ(WriteFileBytes(FilePath(name).c_str(), bytes), 0);
    }

    static bool StreamsEmpty()
    {
        for (const SaveStream &s : gSaveStreams)
            if (s.length)
                return false;
        return true;
    }

    PosixTempDir dir_;
};
