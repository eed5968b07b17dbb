// Opening files through the desktop shell, for real: the test's own XDG
// folders give text/plain to a desktop entry of a test program; the file
// command starts it (and waits for it), the file query names it, and a
// program gets its parameters as the Windows rules split them.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "script/machine/arg_decoder.h"
#include "script/commands/file_command.h"
#include "tests/support/decoded_args.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_variables.h"
#include "tests/unit/script/script_fixture.h"

namespace file_shell_test {

namespace fs = std::filesystem;

void WriteText(const std::string &path, const std::string &text, bool executable = false)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all);
}

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (a real program runs) until the file exists, at most 10 seconds.
bool AppearsSoon(const std::string &path)
{
    for (int i = 0; i < 2000; i++) {
        if (fs::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class FileShellTest : public ScriptTest {
protected:
    // GIO reads the XDG folders once per process: they are set before its
    // first use and stay for every test of the suite.
    static void SetUpTestSuite()
    {
        home_ = new PosixTempDir();
        const std::string root = home_->path;
        WriteText(root + "/share/applications/kotave-viewer.desktop",
                  "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + root +
                      "/viewer.sh %f\nMimeType=text/plain;\n");
        WriteText(root + "/config/mimeapps.list",
                  "[Default Applications]\ntext/plain=kotave-viewer.desktop\n");
        // The viewer writes its arguments, takes a moment, and says it ended.
        WriteText(root + "/viewer.sh",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + root + "/viewer.args\nsleep 0.3\necho done > " +
                      root + "/viewer.ended\n",
                  true);
        // Only the system's MIME database is seen, not its applications.
        fs::create_directories(root + "/system");
        fs::create_directory_symlink("/usr/share/mime", root + "/system/mime");
        setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root + "/system").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/system").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
    }
    static void TearDownTestSuite()
    {
        delete home_;
        home_ = nullptr;
    }
    void SetUp() override
    {
        ScriptTest::SetUp();
        ResetArgDecoder();
        DeclareTestVariables({VAR_INT, VAR_TEXT});
        fs::remove(Root() + "/viewer.args");
        fs::remove(Root() + "/viewer.ended");
        WriteText(folder_.Sub("note.txt"), "a note\n");
    }
    void TearDown() override
    {
        FreeVariables();
        ResetArgDecoder();
        FreeArgDecoder();
        ScriptTest::TearDown();
    }
    static std::string Root() { return home_->path; }
    std::string Program(const char *name, int kind)
    {
        ArgsBuilder().Text(kind, name).Int(6, 1).Ref(7, 1001, 0);
        EXPECT_EQ(FileQueryFromArgs(), 0);
        return GetStringVarElement(1001, 0);
    }

    static PosixTempDir *home_;
    WorkFolder folder_;
};
PosixTempDir *FileShellTest::home_ = nullptr;

TEST_F(FileShellTest, OpenStartsTheDefaultApplicationWithTheFile)
{
    ArgsBuilder().Text(0, "Note.TXT").Int(6, 1).Text(8, "not for documents");
    ASSERT_EQ(FileCommandFromArgs(), 0);
    ASSERT_TRUE(AppearsSoon(Root() + "/viewer.args"));
    ASSERT_TRUE(AppearsSoon(Root() + "/viewer.ended"));
    EXPECT_EQ(ReadText(Root() + "/viewer.args"), folder_.Sub("note.txt") + "\n");
    EXPECT_TRUE(Codes().empty());
}

TEST_F(FileShellTest, OpenAndWaitReturnsOnlyAfterTheProgramEnds)
{
    ArgsBuilder().Text(0, "note.txt").Int(7, 1);
    ASSERT_EQ(FileCommandFromArgs(), 0);
    EXPECT_EQ(ReadText(Root() + "/viewer.ended"), "done\n");
    EXPECT_EQ(ReadText(Root() + "/viewer.args"), folder_.Sub("note.txt") + "\n");
}

TEST_F(FileShellTest, TheQueryNamesTheProgramThatOpensAFile)
{
    WriteText(folder_.Sub("blob.kqz"), std::string("\x00\x01\x02\xFF\xFE", 5));
    fs::create_directory(folder_.Sub("dir"));
    EXPECT_EQ(Program("note.txt", 1), Root() + "/viewer.sh");
    EXPECT_EQ(Program("blob.kqz", 1), "");
    EXPECT_EQ(Program("missing.txt", 1), "");
    EXPECT_EQ(Program("dir", 0), "");
    // A number element gets 0.
    SetNumberVarElement(1000, 0, 5);
    ArgsBuilder().Text(1, "note.txt").Int(6, 1).Ref(7, 1000, 0);
    ASSERT_EQ(FileQueryFromArgs(), 0);
    EXPECT_EQ(GetIntVarElement(1000, 0), 0);
}

TEST_F(FileShellTest, AProgramGetsItsParametersSplitTheWindowsWay)
{
    const std::string log = folder_.Sub("args.log");
    WriteText(folder_.Sub("show-args.sh"), "#!/bin/sh\nprintf '[%s]' \"$@\" > " + log + "\n", true);
    ArgsBuilder()
        .Text(0, "show-args.sh")
        .Int(7, 1)
        .Text(8, "one \"two three\" \"say \\\"hi\\\"\" c:\\dir\\ \"\"");
    ASSERT_EQ(FileCommandFromArgs(), 0);
    EXPECT_EQ(ReadText(log), "[one][two three][say \"hi\"][c:\\dir\\][]");
    EXPECT_EQ(Program("show-args.sh", 1), folder_.Sub("show-args.sh"));
}

}  // namespace file_shell_test
