// The system utility command on the headless backend: its results, the
// tokenizer, folder lists into the dropped-file list, files written and
// extracted, the text dialog and the edit field, the user pause, and the
// registry deletes, on real files in folders of the test's own.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/system_utility_cmd.h"
#include "base/cp932.h"
#include "core/debug_log.h"
#include "core/process_state.h"
#include "core/engine_lock.h"
#include "core/window_events.h"
#include "graphics/compositor.h"
#include "platform/registry.h"
#include "platform/text_entry.h"
#include "script/machine/variables.h"
#include "tests/support/decoded_args.h"
#include "tests/support/error_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/app/window_test_fixture.h"

namespace system_utility_test {

namespace fs = std::filesystem;

// Variable numbers the fixture declares. Declare sizes the table to V_STATE + 1 so each of these
// is a valid index, and the bad-reference test treats 999, just below them, as a system value.
enum : uint32_t {
    V_INT = 1000,
    V_DOUBLE = 1001,
    V_TEXT = 1002,
    V_TOKENS = 1003,
    V_KINDS = 1004,
    V_STATE = 1005
};

// Packs a variable number into the high 32 bits and an element into the low 32, so the element
// must fit there; Ref(V_TOKENS, 3) is 1003 << 32 | 3 = 4307852197891.
int64_t Ref(uint32_t variable, int64_t element) { return ((int64_t)variable << 32) | element; }

// Each test starts with errors captured, the command's state reset, window 0 made at 320x240
// (MakeWindow must answer 1) and the six variables freshly declared.
struct SystemUtilityTest : WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        CaptureErrors();
        ResetSystemUtilityState();
        ASSERT_EQ(MakeWindow(0, 320, 240), 1);
        Declare();
    }
    void TearDown() override
    {
        {
            // The dropped-file list is cleared under the engine lock, the same lock Dropped()
            // reads it under.
            EngineLockGuard lock;
            ClearDroppedFiles();
        }
        ResetSystemUtilityState();
        // These two flags are set by the switch test, so they are zeroed here and the next test
        // starts with them off.
        gGpuLayers = 0;
        gCaptionPauseEnabled = 0;
        FreeVariables();
        FreeArgDecoder();
        ResetErrorState();
        WindowFixture::TearDown();
    }
    // Int, double and text elements; a text array of 16 and an int array
    // of 16 for tokens and their kinds; an int for the comment state.
    static void Declare()
    {
        // Any earlier table is freed first, so the tokenizer loop can call this once per case and
        // start each case from empty elements. Slots below V_INT stay null.
        FreeVariables();
        gVariableCount = V_STATE + 1;
        gVariables = (VariableRecord **)std::calloc(gVariableCount, sizeof(VariableRecord *));
        const VarType types[] = {VAR_INT, VAR_DOUBLE, VAR_TEXT, VAR_TEXT, VAR_INT, VAR_INT};
        const uint32_t sizes[] = {1, 1, 1, 16, 16, 1};
        // The loop bound 6 matches the two arrays above: k = 3 gives variable 1003, a text array
        // of 16.
        for (uint32_t k = 0; k < 6; k++) {
            uint32_t n = V_INT + k;
            gVariables[n] = (VariableRecord *)std::calloc(1, sizeof(VariableRecord));
            gVariables[n]->category = 1;
            gVariables[n]->dimensionCount = 1;
            gVariables[n]->dimensions[0] = sizes[k];
            if (types[k] == VAR_INT)
                AllocIntElements(n, 0);
            else if (types[k] == VAR_DOUBLE)
                AllocFloatElements(n, 0.0);
            else
                AllocStringElements(n, "", 0);
        }
    }
    // Runs a sub-function with R at (result, 0).
    static int8_t Run(int64_t function, uint32_t result = V_INT, const char *t1 = nullptr,
                      const char *t2 = nullptr, std::vector<int64_t> numbers = {})
    {
        // Slot 0 holds the sub-function, and slot 1 holds R as a reference to element 0 of result.
        // The texts go to slots 22 and 23, and the numbers go to slots 2 upward, so {a, b, c} fill
        // slots 2, 3 and 4.
        ArgsBuilder b;
        b.Int(0, function).Ref(1, result, 0);
        if (t1)
            b.Text(22, t1);
        if (t2)
            b.Text(23, t2);
        for (size_t k = 0; k < numbers.size(); k++)
            b.Int(2 + (int)k, numbers[k]);
        return SystemUtilityFromArgs();
    }
    static std::string Text(uint32_t v, int64_t e = 0) { return GetStringVarElement(v, e); }
};

TEST_F(SystemUtilityTest, PlainResultsAndSwitches)
{
    // Sub-function 1 writes the same 502 into whichever numeric type R has: an int element gets
    // 502 and a double element gets 502.0.
    EXPECT_EQ(Run(1, V_INT), 0);
    EXPECT_EQ(GetIntVarElement(V_INT, 0), 502);
    EXPECT_EQ(Run(1, V_DOUBLE), 0);
    EXPECT_EQ(GetDoubleVarElement(V_DOUBLE, 0), 502.0);
    SetNumberVarElement(V_INT, 0, 9);
    EXPECT_EQ(Run(3, V_INT), 0);  // not a sub-function: nothing happens
    EXPECT_EQ(GetIntVarElement(V_INT, 0), 9);
    // 20021 writes 0 over whatever R held, and 21031 empties a text R.
    EXPECT_EQ(Run(20021, V_INT), 0);
    EXPECT_EQ(GetIntVarElement(V_INT, 0), 0);
    SetStringVarElement(V_TEXT, 0, "x");
    EXPECT_EQ(Run(21031, V_TEXT), 0);
    EXPECT_EQ(Text(V_TEXT), "");
    EXPECT_EQ(Run(38, V_INT), 0);
    // 38 answers 1 only when the effective user id is 0.
    EXPECT_EQ(GetIntVarElement(V_INT, 0), geteuid() == 0 ? 1 : 0);
    // A number into a text element is a type error.
    EXPECT_EQ(Run(1, V_TEXT), 0);
    // The call still returns 0, and the error shows up only as the captured code.
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{101140});

    // Each switch is a pair of sub-functions: the first sets its global flag to 1 and the second
    // sets it back to 0.
    struct Switch {
        int on, off;
        uint8_t *flag;
    } switches[] = {
        {27, 28, &gDrawDuringMovie}, {80, 81, &gGpuLayers}, {20011, 20012, &gCaptionPauseEnabled}};
    for (const Switch &s : switches) {
        Run(s.on);
        EXPECT_EQ(*s.flag, 1) << s.on;
        Run(s.off);
        EXPECT_EQ(*s.flag, 0) << s.off;
    }
    Run(27);
    // The accessor reports the flag that 27 set.
    EXPECT_EQ(DrawDuringMovie(), 1);

    // Boxes with an empty caption.
    Run(2, V_INT, "shown");
    Run(10);
    // Both boxes are captured in call order: 2 shows its text after "= ", and 10 shows a fixed
    // line.
    EXPECT_EQ(gCapturedErrors.boxes, (std::vector<std::string>{"= shown", "COM:10 Deleted."}));
}

TEST_F(SystemUtilityTest, TokenizerSplitsLinesAndKeepsTheCommentState)
{
    struct Case {
        const char *line;
        int64_t stateIn;
        std::vector<std::pair<std::string, int64_t>> tokens;
        int64_t stateOut;
        const char *slotZero;  // the text element 0 holds afterwards, when no token overwrote it
    };
    const Case cases[] = {
        {"a+=1;//x\r", 0, {{"a", 32}, {"+=", 12}, {"1", 32}, {"\r", 0}}, 0, nullptr},
        {"-=5\r", 0, {{"-", 32}, {"=", 16}, {"5", 32}, {"\r", 16}}, 0, nullptr},
        {"x /* open\r", 0, {{"x", 32}, {"\r", 0}}, 1, nullptr},
        {"more\rstill */ y\r", 1, {{"\r", 0}, {"y", 32}, {"\r", 16}}, 0, nullptr},
        {"only */", 1, {}, 0, "only */"},
        {"\"s;t\" #= #x (a,b)@$\\\r",
         0,
         {{"\"s;t\"", 31},
          {"#", 57},
          {"#", 57},
          {"x", 32},
          {"(", 52},
          {"a", 32},
          {",", 54},
          {"b", 32},
          {")", 53},
          {"@", 55},
          {"$", 56},
          {"\\", 51},
          {"\r", 16}},
         0,
         nullptr},
        // "表" (0x95 0x5C) is one word however its second byte looks.
        {"++ *= /= \x95\x5C/a.b\r",
         0,
         {{"++", 11}, {"*=", 14}, {"/=", 15}, {"\x95\x5C/a.b", 32}, {"\r", 16}},
         0,
         nullptr},
        // Open at the end: not stored.
        {"abc", 0, {}, 0, ""},
        {"\"open", 0, {}, 0, ""},
    };
    for (const Case &c : cases) {
        Declare();
        SetNumberVarElement(V_STATE, 0, c.stateIn);
        // The three numbers are references: the first token element, the first kind element, and
        // the state element. R receives the token count.
        ASSERT_EQ(Run(22, V_INT, c.line, nullptr, {Ref(V_TOKENS, 0), Ref(V_KINDS, 0), Ref(V_STATE, 0)}), 0);
        EXPECT_EQ(GetIntVarElement(V_INT, 0), (int64_t)c.tokens.size()) << c.line;
        for (size_t k = 0; k < c.tokens.size(); k++) {
            EXPECT_EQ(Text(V_TOKENS, (int64_t)k), c.tokens[k].first) << c.line << " token " << k;
            EXPECT_EQ(GetIntVarElement(V_KINDS, (int64_t)k), c.tokens[k].second) << c.line << " token " << k;
        }
        EXPECT_EQ(GetIntVarElement(V_STATE, 0), c.stateOut) << c.line;
        if (c.slotZero) {
            EXPECT_EQ(Text(V_TOKENS, 0), c.slotZero) << c.line;
        }
    }
    // No case in the table raises any error code.
    EXPECT_TRUE(gCapturedErrors.codes.empty());

    // Tokens start at the referenced element; a double element takes kinds.
    Declare();
    // Tokens are written from element 3 of the array. Kinds can go into a double, so the word kind
    // 32 arrives as 32.0.
    ASSERT_EQ(Run(22, V_INT, "q\r", nullptr, {Ref(V_TOKENS, 3), Ref(V_DOUBLE, 0), Ref(V_STATE, 0)}), 0);
    EXPECT_EQ(Text(V_TOKENS, 3), "q");
    EXPECT_EQ(GetDoubleVarElement(V_DOUBLE, 0), 32.0);
}

TEST_F(SystemUtilityTest, BadReferencesAreTypeErrorsAndTouchNothing)
{
    // Each entry spoils exactly one of the three references; the last entry passes a plain 0 where
    // the state reference belongs.
    const std::vector<int64_t> bad[] = {
        {Ref(V_INT, 0), Ref(V_KINDS, 0), Ref(V_STATE, 0)},    // tokens into numbers
        {Ref(V_TOKENS, 0), Ref(V_TEXT, 0), Ref(V_STATE, 0)},  // kinds into a text
        {Ref(V_TOKENS, 0), Ref(V_KINDS, 0), Ref(5000, 0)},    // past the variables
        {Ref(V_TOKENS, 0), Ref(V_KINDS, 0), Ref(999, 0)},     // a system value
        {Ref(V_TOKENS, 0), Ref(V_KINDS, 0), 0},               // no reference
    };
    for (const auto &refs : bad) {
        // The capture is emptied per case, so each case must raise exactly one code.
        gCapturedErrors = CapturedErrors{};
        SetNumberVarElement(V_INT, 0, 77);
        EXPECT_EQ(Run(22, V_INT, "a b\r", nullptr, refs), 0);
        EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{101140});
        EXPECT_EQ(Text(V_TOKENS, 0), "");
        // A refused call writes neither a token nor the count: element 0 stays empty and R keeps
        // 77.
        EXPECT_EQ(GetIntVarElement(V_INT, 0), 77);
    }
    gCapturedErrors = CapturedErrors{};
    // 23 takes two references; the first must reach a text array, so passing an int array is
    // refused the same way.
    EXPECT_EQ(Run(23, V_INT, nullptr, nullptr, {Ref(V_KINDS, 0), Ref(V_KINDS, 0)}), 0);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{101140});

    // 23 with good references: lengths up to the first empty text.
    gCapturedErrors = CapturedErrors{};
    // 23 writes the byte lengths of the texts until the first empty one. "ab" gives 2, and the
    // two-byte character plus "x" gives 3. The empty element 2 gets 0, element 3 keeps its 9, and
    // R gets the count, 2.
    SetStringVarElement(V_TOKENS, 0, "ab");
    SetStringVarElement(V_TOKENS, 1, "\x95\x5Cx");
    SetNumberVarElement(V_KINDS, 3, 9);
    EXPECT_EQ(Run(23, V_INT, nullptr, nullptr, {Ref(V_TOKENS, 0), Ref(V_KINDS, 0)}), 0);
    EXPECT_EQ(GetIntVarElement(V_INT, 0), 2);
    EXPECT_EQ(GetIntVarElement(V_KINDS, 0), 2);
    EXPECT_EQ(GetIntVarElement(V_KINDS, 1), 3);
    EXPECT_EQ(GetIntVarElement(V_KINDS, 2), 0);
    EXPECT_EQ(GetIntVarElement(V_KINDS, 3), 9);
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

std::vector<std::string> Dropped()
{
    // The names are copied out under the engine lock, so the caller can compare them after the
    // lock is released.
    EngineLockGuard lock;
    std::vector<std::string> out;
    for (uint32_t i = 0; i < gDroppedFiles.count; i++)
        out.push_back(gDroppedFiles.names[i]);
    return out;
}

TEST_F(SystemUtilityTest, FolderListsReplaceTheDroppedFiles)
{
    WorkFolder work;
    fs::create_directories("List/Sub");
    for (const char *name :
         {"b.TXT", "A.txt", "c.dat", "notxt", "\xC3\xA9.txt" /* é: no code page 932 form */})
        std::ofstream(std::string("List/") + name) << "x";
    // The folder name and the extension filter match regardless of case ("list" finds List, "txt"
    // takes b.TXT). With 1, sub-folders are listed with a trailing slash after the files. "notxt"
    // has no extension, and the é name has no code page 932 form, so both are left out.
    Run(21, V_INT, "list", "txt", {1});
    EXPECT_EQ(Dropped(), (std::vector<std::string>{"A.txt", "b.TXT", "Sub/"}));
    // A trailing slash is accepted, an empty filter takes every file, and 0 leaves sub-folders
    // out.
    Run(21, V_INT, "LIST/", "", {0});
    EXPECT_EQ(Dropped(), (std::vector<std::string>{"A.txt", "b.TXT", "c.dat", "notxt"}));
    // A missing folder still replaces the list, so it ends up empty.
    Run(21, V_INT, "missing", "", {1});
    EXPECT_TRUE(Dropped().empty());

    // 10,000 files: 8,192 listed and the limit said once.
    fs::create_directories("many");
    // Names run from f100000 to f109999 at a fixed width, so their order matches their numbers.
    for (int i = 0; i < 10000; i++)
        std::ofstream("many/f" + std::to_string(100000 + i) + ".txt");
    Run(21, V_INT, "many", "txt", {0});
    std::vector<std::string> listed = Dropped();
    // Only the first 8192 names in order are kept: f100000 through f108191.
    ASSERT_EQ(listed.size(), 8192u);
    EXPECT_EQ(listed.front(), "f100000.txt");
    EXPECT_EQ(listed.back(), "f108191.txt");
    // The limit is reported in exactly one box, whose bytes the expected string fixes.
    ASSERT_EQ(gCapturedErrors.boxes.size(), 1u);
    EXPECT_EQ(gCapturedErrors.boxes[0],
              "\x83\x8A\x83X\x83g\x82\xAA 8192 \x8C\xC2\x82\xC9\x92"
              "B\x82\xB5\x82\xDC\x82\xB5\x82\xBD. \x8E\xE6\x93\xBE\x82\xF0\x92\x86\x92"
              "f\x82\xB5\x82\xDC\x82\xB7\x81"
              "B");
}

TEST_F(SystemUtilityTest, FilesAreWrittenExtractedAndTheFolderChanged)
{
    WorkFolder work;
    fs::create_directories("Out");
    // 15 finds the existing Out folder whatever the case of the name, and writes the text with CR
    // LF appended.
    Run(15, V_INT, "out/Note.txt", "line");
    std::ifstream in("Out/Note.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "line\r\n");
    // A drive-lettered name reaches nothing.
    Run(15, V_INT, "C:/x.txt", "line");
    EXPECT_FALSE(fs::exists("C:"));

    // The source holds a NUL byte, so the copy must be byte for byte and not stop at the first
    // zero.
    std::ofstream("Data.bin", std::ios::binary) << std::string("\0\1\2", 3);
    Run(12, V_INT, "DATA.BIN", "out/copy.bin");
    std::ifstream copy("Out/copy.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), std::string("\0\1\2", 3));
    // A missing source raises 104060 and creates no target file.
    Run(12, V_INT, "missing.bin", "out/none.bin");
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{104060});
    EXPECT_FALSE(fs::exists("Out/none.bin"));
    // The quit request is cleared so that the steps below and TearDown run with none pending.
    gQuitRequested = 0;

    // 32 changes the process's current folder, matching "OUT" to Out regardless of case.
    Run(32, V_INT, "OUT");
    EXPECT_EQ(fs::current_path(), fs::path(work.path) / "Out");
    Run(34, V_INT, ".");
    EXPECT_GT(GetIntVarElement(V_INT, 0), 0);
}

TEST_F(SystemUtilityTest, TextDialogAndEditField)
{
    // OK with a typed text, then a cancel that keeps it.
    PlatHeadlessQueueText("typed");
    // The queued text answers the box as OK, so R gets 1.
    EXPECT_EQ(Run(10201, V_INT, "start"), 0);
    EXPECT_EQ(GetIntVarElement(V_INT, 0), 1);
    HeadlessBox box;
    ASSERT_EQ(PlatHeadlessGetBox(PlatHeadlessBoxCount() - 1, &box), 0);
    EXPECT_EQ(box.kind, HEADLESS_BOX_TEXT);
    EXPECT_EQ(box.caption, "\xE7\xB7\xA8\xE9\x9B\x86");  // 編集
    EXPECT_EQ(box.text, "start");
    // A cancel answer makes R 0. The text queued after it is not taken, and 10205 still returns
    // the last text accepted with OK.
    PlatHeadlessQueueAnswer(PLAT_IDCANCEL);
    PlatHeadlessQueueText("not taken");
    EXPECT_EQ(Run(10201, V_INT, "again"), 0);
    EXPECT_EQ(GetIntVarElement(V_INT, 0), 0);
    EXPECT_EQ(Run(10205, V_TEXT), 0);
    EXPECT_EQ(Text(V_TEXT), "typed");
    // The answer's lines end in CR LF, whichever line ends the player's
    // text had.
    PlatHeadlessQueueText("one\ntwo\r\nthree");
    EXPECT_EQ(Run(10201, V_INT, "a\r\nb"), 0);
    EXPECT_EQ(Run(10205, V_TEXT), 0);
    EXPECT_EQ(Text(V_TEXT), "one\r\ntwo\r\nthree");

    // The four numbers in slots 2 to 5 give the field's rectangle, of which x and w are checked;
    // the field starts with the slot-22 text and a limit of 256 characters.
    EXPECT_EQ(Run(10102, V_INT, "field", nullptr, {10, 20, 200, 24}), 0);
    HeadlessEditField field;
    ASSERT_EQ(PlatHeadlessGetEditField(&field), 0);
    EXPECT_EQ(field.owner, 0);
    EXPECT_EQ(field.rect.x, 10);
    EXPECT_EQ(field.rect.w, 200);
    EXPECT_EQ(field.text, "field");
    EXPECT_EQ(field.maxChars, 256);
    // 10104 sets the field text, and 10105 reads it back into R unchanged.
    Run(10104, V_INT, "\x82\xA9\x82\xC8");
    Run(10105, V_TEXT);
    EXPECT_EQ(Text(V_TEXT), "\x82\xA9\x82\xC8");
    // Text typed into the field replaces what 10104 set.
    PlatHeadlessQueueText("player");
    Run(10105, V_TEXT);
    EXPECT_EQ(Text(V_TEXT), "player");
    Run(20005);
    ASSERT_EQ(PlatHeadlessGetEditField(&field), 0);
    EXPECT_EQ(field.focused, 1);
    Run(20006);
    ASSERT_EQ(PlatHeadlessGetEditField(&field), 0);
    EXPECT_EQ(field.focused, 0);
    // Focus and unfocus each send one message, which makes two.
    EXPECT_EQ(field.focusMessages, 2);
    Run(10103);
    // After 10103 the backend reports no field at all.
    EXPECT_NE(PlatHeadlessGetEditField(&field), 0);
}

TEST_F(SystemUtilityTest, UserPauseMovesOnlyRunningTimersBack)
{
    StartScriptTimers(PlatClockMs());
    // Timer 1 is stopped, so the pause must leave its base time alone.
    gScriptTimers[1].running = 0;
    uint32_t base0 = gScriptTimers[0].baseTime, base1 = gScriptTimers[1].baseTime;
    Run(20013);
    PlatSleepMs(200);
    Run(20013);  // a second begin keeps the first start
    PlatSleepMs(300);
    Run(20014);
    // The 200 and 300 ms sleeps add up to 500 because the second begin did not restart the pause.
    // The exact equality needs the clock to advance by exactly the slept milliseconds.
    EXPECT_EQ(gScriptTimers[0].baseTime, base0 + 500);
    EXPECT_EQ(gScriptTimers[1].baseTime, base1);
    Run(20014);  // no pause: nothing moves
    EXPECT_EQ(gScriptTimers[0].baseTime, base0 + 500);
}

TEST_F(SystemUtilityTest, RegistryDeletesTakeTheValueThenTheKey)
{
    PosixTempDir config;
    std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    // Registry keys are stored under XDG_CONFIG_HOME, so pointing it at a temporary folder keeps
    // the test out of the real configuration; the old value is restored at the end.
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\game", "v", "1"), 0);
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\game\\sub", "w", "2"), 0);
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_LOCAL_MACHINE, "Software\\game", "v", "3"), 0);
    std::string data;
    // A key with a sub-key loses its value and stays.
    Run(33, V_INT, "Software/GAME", "V");
    EXPECT_NE(PlatRegistryRead(PLAT_HKEY_CURRENT_USER, "Software\\game", "v", &data), 0);
    EXPECT_EQ(PlatRegistryDeleteValue(PLAT_HKEY_CURRENT_USER, "Software\\game", "none"),
              PLAT_REG_ERR_NOT_FOUND);
    // Deleting the sub-key's only value also deletes the now-empty sub-key.
    Run(33, V_INT, "Software/game/sub", "w");
    EXPECT_EQ(PlatRegistryDeleteKey(PLAT_HKEY_CURRENT_USER, "Software\\game\\sub"), PLAT_REG_ERR_NOT_FOUND);
    // 36 and 37 act on the local-machine hive instead of the current user.
    Run(36, V_INT, "Software/game", "v");
    EXPECT_NE(PlatRegistryRead(PLAT_HKEY_LOCAL_MACHINE, "Software\\game", "v", &data), 0);
    Run(37, V_INT, "Software/game");
    EXPECT_EQ(PlatRegistryDeleteKey(PLAT_HKEY_LOCAL_MACHINE, "Software\\game"), PLAT_REG_ERR_NOT_FOUND);
    // An empty saved value is treated as unset, so the variable is removed instead of being set to
    // "".
    if (saved.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

// The debug log's text adds up over a run: the write that finds 10,485,760
// bytes written appends its line, then the warning, and shows the box.
TEST_F(SystemUtilityTest, TheDebugLogWarnsOnceARunsTextReachesTenMebibytes)
{
    PosixTempDir dir;
    char savedExeDir[sizeof gExeDir];
    memcpy(savedExeDir, gExeDir, sizeof gExeDir);
    // The engine folder is given in backslash form with a trailing separator before it is copied
    // into gExeDir.
    std::string engine = dir.path + "/";
    for (char &c : engine)
        if (c == '/')
            c = '\\';
    BoundedCopyCp932(gExeDir, sizeof gExeDir, engine.c_str());
    gDebugLogFirstLine = 0;
    // Six bytes below the limit: "12345" plus its newline fills it exactly, so the first write
    // shows no box.
    gDebugLogTextWritten = kDebugLogLimitBytes - 6;
    EXPECT_EQ(AppendDebugLogText("debuglog.txt", 0, "12345"), 6);
    EXPECT_TRUE(gCapturedErrors.boxes.empty());
    EXPECT_EQ(gDebugLogTextWritten, kDebugLogLimitBytes);
    // This write finds the limit already reached. It still appends "over" and then the warning,
    // and its count covers both: the file size minus the first 6 bytes.
    int appended = AppendDebugLogText("debuglog.txt", 0, "over");
    std::ifstream in(dir.Sub("debuglog.txt"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(appended, (int)text.size() - 6);
    // 17 bytes are "12345\n" (6), "over\n" (5), "log " (4) and the two-byte character after it.
    EXPECT_EQ(text.compare(0, 17, "12345\nover\nlog \x82\xAA"), 0) << text.substr(0, 17);
    ASSERT_EQ(gCapturedErrors.boxes.size(), 1u);
    EXPECT_EQ(gCapturedErrors.boxes[0].compare(0, 6, "log \x82\xAA"), 0);
    // gExeDir and the first-line flag are put back so later tests see their usual values.
    memcpy(gExeDir, savedExeDir, sizeof gExeDir);
    gDebugLogFirstLine = 1;
}

}  // namespace system_utility_test
