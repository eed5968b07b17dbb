// The debug log (its header, lines, the first-write delete, the 10 MB
// warning, long messages) and the trace file that KOTAVE_TRACE names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <string>

#include "base/cp932.h"
#include "core/debug_log.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/trace.h"
#include "tests/support/temp_dir.h"

namespace debug_log_test {

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next line runs.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The rule line above and below the header: "//" plus 76 dashes.
const std::string kDashes = "//" + std::string(76, '-');
// "//■24/03/05 time=07:08:09"
const std::string kHeader = kDashes +
    "\n//\x81\xA1"
    "24/03/05 time=07:08:09\n" +
    kDashes + "\n";

// Each test gets its own temporary folder as gExeDir and a fixed local time. The first-write flag
// is also set, so the first WriteDebugLog of a test writes the header.
struct DebugLogTest : ::testing::Test {
    PosixTempDir dir;
    std::string log;

    void SetUp() override
    {
        PlatHeadlessReset();
        // gExeDir is kept in backslash form with a trailing separator, so a log name is joined to
        // it directly.
        std::string engine = dir.path + "/";
        for (char &c : engine)
            if (c == '/')
                c = '\\';
        BoundedCopyCp932(gExeDir, sizeof gExeDir, engine.c_str());
        // This fixed time is what kHeader expects: 24/03/05 and 07:08:09.
        PlatLocalTime t = {2024, 3, 5, 7, 8, 9, 0, 2};
        PlatClockSetLocalTime(&t);
        // The flag is process-wide, so every test sets it again.
        gDebugLogFirstLine = 1;
        log = dir.Sub("debuglog.txt");
    }
    void TearDown() override
    {
        // nullptr returns the clock to the real local time for later tests.
        PlatClockSetLocalTime(nullptr);
        gDebugLogFirstLine = 1;
        PlatHeadlessReset();
    }
};

TEST_F(DebugLogTest, OneHeaderPerRunThenOneLineFeedEndedLinePerWrite)
{
    // The arguments are the file name, the delete-first flag, the remaining byte budget, and then
    // the format and its values.
    int first = WriteDebugLog("debuglog.txt", 0, 100, "value=%d", 7);
    int second = WriteDebugLog("debuglog.txt", 0, 100, "%s", "two");
    std::string expected = kHeader + "value=7\n" + "two\n";
    EXPECT_EQ(ReadFile(log), expected);
    // What each write returns is what it appended, so the caller's budget adds up.
    EXPECT_EQ(first + second, (int)expected.size());
    // "two\n" is 4 bytes. Only the first write of the run carries the header.
    EXPECT_EQ(second, 4);
    // A positive budget shows no message box.
    EXPECT_EQ(PlatHeadlessBoxCount(), 0);
}

TEST_F(DebugLogTest, DeleteFirstActsOnTheRunsFirstWriteOnly)
{
    struct Case {
        int firstDeletes;
        std::string expected;
    } cases[] = {
        {1, kHeader + "a\nb\n"},
        {0, "old\n" + kHeader + "a\nb\n"},
    };
    // The flag is set again for each case, so each case's first write is the run's first. The
    // second write passes 1 and still appends, because the flag only matters on the first write.
    for (const Case &c : cases) {
        WriteFile(log, "old\n");
        gDebugLogFirstLine = 1;
        WriteDebugLog("debuglog.txt", c.firstDeletes, 100, "a");
        WriteDebugLog("debuglog.txt", 1, 100, "b");  // not the first: appends
        EXPECT_EQ(ReadFile(log), c.expected) << "first write deletes: " << c.firstDeletes;
    }
}

TEST_F(DebugLogTest, AnExhaustedBudgetAppendsTheWarningAndShowsIt)
{
    // Only the budget before the write is checked: 1 is still positive even though "line\n" is 5
    // bytes. Zero and negative budgets append the warning.
    for (int32_t remaining : {1, 0, -5}) {
        PlatHeadlessReset();
        std::remove(log.c_str());
        // The flag is 0, so no header is written and the file starts directly with the line.
        gDebugLogFirstLine = 0;
        int appended = WriteDebugLog("debuglog.txt", 0, remaining, "line");
        std::string text = ReadFile(log);
        // The returned count includes the warning bytes as well as the line.
        EXPECT_EQ(appended, (int)text.size());
        ASSERT_EQ(text.compare(0, 5, "line\n"), 0) << remaining;
        if (remaining > 0) {
            EXPECT_EQ(text, "line\n");
            EXPECT_EQ(PlatHeadlessBoxCount(), 0);
            continue;
        }
        // "log が 10MB を超えました。..." naming the file, ending "...させてください。"
        EXPECT_EQ(text.compare(5, 7, "log \x82\xAA "), 0) << remaining;
        EXPECT_NE(text.find("\tdebuglog.txt \x82\xF0"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 3),
                  "\x81"
                  "B\n");
        ASSERT_EQ(PlatHeadlessBoxCount(), 1);
        HeadlessBox box;
        PlatHeadlessGetBox(0, &box);
        // The warning box has an empty caption.
        EXPECT_EQ(box.caption, "");
        // The box is checked against the text as written in this source, while the file is checked
        // byte by byte above.
        EXPECT_NE(box.text.find("log が 10MB を超えました。"), std::string::npos);
        EXPECT_NE(box.text.find("debuglog.txt を削除"), std::string::npos);
    }
}

TEST_F(DebugLogTest, ALongMessageIsCutBetweenCharacters)
{
    // "x" then 1,500 double-byte "あ": 3,001 bytes, and a byte cut at the
    // buffer's end would fall inside a character.
    std::string message = "x";
    // Each pair is one two-byte character, so the message is 1 + 1500 × 2 = 3001 bytes.
    for (int i = 0; i < 1500; i++)
        message += "\x82\xA0";
    gDebugLogFirstLine = 0;
    WriteDebugLog("debuglog.txt", 0, 100, "%s", message.c_str());
    std::string text = ReadFile(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::string line = text.substr(0, text.size() - 1);
    // kDebugLogMessageCap is in bytes. The line stays below it, after room for the terminator and
    // at most one dropped lead byte.
    EXPECT_LT(line.size(), (size_t)kDebugLogMessageCap);
    EXPECT_GT(line.size(), (size_t)kDebugLogMessageCap - 3);
    EXPECT_EQ(line, message.substr(0, line.size()));
    // After the one-byte "x", only whole two-byte characters keep the length odd.
    EXPECT_EQ(line.size() % 2, 1u) << "the last character is whole";
}

TEST_F(DebugLogTest, AFileThatCannotBeOpenedLosesItsLinesQuietly)
{
    // A directory at the log path makes opening the file fail.
    ASSERT_EQ(mkdir(log.c_str(), 0755), 0);  // a folder where the log would be
    // A failed open appends nothing and returns 0.
    EXPECT_EQ(WriteDebugLog("debuglog.txt", 0, 100, "lost"), 0);
    // AppendLineToFile reports the same failure as a negative value.
    EXPECT_LT(AppendLineToFile((std::string(gExeDir) + "debuglog.txt").c_str(), "x"), 0);
    EXPECT_EQ(gDebugLogFirstLine, 0) << "the header was the first write's, written or not";
}

TEST_F(DebugLogTest, DeleteDebugLogRemovesTheProgramFoldersLog)
{
    WriteFile(log, "old\n");
    WriteFile(dir.Sub("other.txt"), "keep\n");
    // Only the log in the program folder is removed. A second call finds no file and returns a
    // negative value.
    EXPECT_EQ(DeleteDebugLog(), 0);
    EXPECT_FALSE(std::ifstream(log).good());
    EXPECT_EQ(ReadFile(dir.Sub("other.txt")), "keep\n");
    EXPECT_LT(DeleteDebugLog(), 0);
}

TEST_F(DebugLogTest, TraceLinesGoToTheFileTheSettingNamesInUtf8)
{
    std::string trace = dir.Sub("trace.txt");
    // The setting is read only by PlatTraceReopen, so each change is followed by a reopen.
    unsetenv("KOTAVE_TRACE");
    PlatTraceReopen();
    // With no setting, trace lines go nowhere and no file is created.
    DebugTrace("nowhere", "%d", 1);
    EXPECT_FALSE(std::ifstream(trace).good());

    setenv("KOTAVE_TRACE", trace.c_str(), 1);
    PlatTraceReopen();
    // An empty tag gives the bare message. A non-empty tag is prefixed as "tag: ".
    DebugTrace("", "OS_VER = %d", 255);
    DebugTrace("AllocPixelBuffer", "%s", "\x83G\x83\x89\x81[");  // "エラー"
    unsetenv("KOTAVE_TRACE");
    PlatTraceReopen();
    // After the setting is removed and the trace reopened, this line does not reach the file.
    DebugTrace("", "after");
    EXPECT_EQ(ReadFile(trace), "OS_VER = 255\nAllocPixelBuffer: エラー\n");
}

}  // namespace debug_log_test
