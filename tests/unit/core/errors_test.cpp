// The error reporter: texts, location prefix, quit request, the dialog once
// per run, its Edit button, and hostile formats from the error-text file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/process_state.h"
#include "platform/dialogs.h"
#include "platform/headless/headless.h"
#include "platform/report.h"
#include "platform/sync.h"
#include "tests/support/run_engine.h"

namespace errors_test {

// "[%s]ファイルを\n読み込めませんでした。" with "a.png"
const char kBuiltIn104010WithName[] = "[a.png]\x83t\x83@\x83"
                                      "C\x83\x8B\x82\xF0\n\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC"
                                      "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
                                      "B";
// "[内部エラー]" at the start of the internal-error text
const char kInternalErrorStart[] = "[\x93\xE0\x95\x94\x83G\x83\x89\x81[]";

// Each test starts with no boxes, reports, error state or quit request, and with gExeDir set to
// "\\game\\". owned keeps alive the texts that AddText places in the table until TearDown frees
// them.
struct ErrorsTest : ::testing::Test {
    std::vector<char *> owned;

    void SetUp() override
    {
        PlatHeadlessReset();
        PlatReportReset();
        ResetErrorState();
        gQuitRequested = 0;
        BoundedCopyCp932(gExeDir, sizeof gExeDir, "\\game\\");
    }
    void TearDown() override
    {
        ResetErrorState();
        for (char *p : owned) {
            delete[] p;
        }
        gQuitRequested = 0;
        PlatHeadlessReset();
        PlatReportReset();
    }
    // The table keeps only the pointer, so the copy has to outlive every lookup. Entries are
    // written at gErrorTextCount, and duplicate codes are allowed.
    void AddText(uint32_t code, const char *text)
    {
        char *copy = new char[strlen(text) + 1];
        strcpy(copy, text);
        owned.push_back(copy);
        gErrorTextTable[gErrorTextCount].code = code;
        gErrorTextTable[gErrorTextCount].text = copy;
        gErrorTextCount++;
    }
    // Only error-kind boxes are counted, because message boxes land in the same headless list.
    static int ErrorDialogCount()
    {
        int n = 0;
        for (int i = 0; i < PlatHeadlessBoxCount(); i++) {
            HeadlessBox b;
            PlatHeadlessGetBox(i, &b);
            n += b.kind == HEADLESS_BOX_ERROR;
        }
        return n;
    }
};

TEST_F(ErrorsTest, TextLookupBuiltInThenTableThenInternal)
{
    // A built-in text wins over a table text for the same code. Among duplicate table entries the
    // first wins. An unknown code gets the internal-error text.
    AddText(104010, "table text for a built-in code");
    AddText(555001, "first");
    AddText(555001, "second");
    EXPECT_STRNE(GetErrorText(104010), "table text for a built-in code");
    EXPECT_STREQ(GetErrorText(555001), "first");
    EXPECT_EQ(strncmp(GetErrorText(555002), kInternalErrorStart, strlen(kInternalErrorStart)), 0);

    // The name is formatted into the built-in text, not into the table text added above.
    ReportError(104010, 0, "a.png");
    EXPECT_STREQ(gErrorText, kBuiltIn104010WithName);
}

// The project settings are checked before the error-text file is loaded:
// their codes have texts of the engine's own until the file gives others.
TEST_F(ErrorsTest, CodesRaisedBeforeTheTextsLoadHaveTextsOfTheirOwn)
{
    for (int code : {901000, 901020}) {
        const char *text = GetErrorText(code);
        // Over 10 bytes and not the internal-error text, so each code has a real text of its own.
        EXPECT_NE(strncmp(text, kInternalErrorStart, strlen(kInternalErrorStart)), 0) << code;
        EXPECT_GT(strlen(text), 10u) << code;
    }
    AddText(901020, "the game's own text");
    EXPECT_STREQ(GetErrorText(901020), "the game's own text");
}

TEST_F(ErrorsTest, DialogOncePerRunAndQuitRequestFollowsFatalFlag)
{
    AddText(555001, "boom %d");
    // Fatal flag 1 sets gQuitRequested and shows the error dialog.
    ReportError(555001, 1, 7);
    EXPECT_STREQ(gErrorText, "boom 7");
    EXPECT_EQ(gQuitRequested.load(), 1);
    EXPECT_EQ(ErrorDialogCount(), 1);

    // A second fatal error after the dialog shows nothing but sets the request again.
    gQuitRequested = 0;
    ReportError(555001, 1, 8);
    EXPECT_EQ(gQuitRequested.load(), 1);
    EXPECT_STREQ(gErrorText, "boom 8");
    EXPECT_EQ(ErrorDialogCount(), 1);

    // A non-fatal report clears a pending request; the run no longer ends
    // on an error.
    EXPECT_EQ(gFatalErrorPending, 1);
    ReportErrorNoArgs(555001, 0);
    EXPECT_EQ(gQuitRequested.load(), 0);
    EXPECT_EQ(gFatalErrorPending, 0);

    // The report record includes the error code.
    std::string json = PlatReportJson();
    EXPECT_NE(json.find("\"code\": 555001"), std::string::npos) << json;
}

TEST_F(ErrorsTest, HostileFormatsNeverCrashOrReadPastTheValues)
{
    // These formats do not match the values passed. The test only checks that the result stays
    // inside gErrorText and that no call crashes.
    const char *hostile[] = {"%s%s%s%n", "%n%n%n", "%*.*s%*d",   "%9999999999d",
                             "%",        "%%%",    "%ls %S %lc", "%.*f %I64d %lld"};
    for (const char *f : hostile) {
        // Setting the count to 0 makes AddText reuse slot 0, so the table holds one entry per
        // round.
        gErrorTextCount = 0;
        AddText(555002, f);
        ReportError(555002, 0);
        EXPECT_LT(strlen(gErrorText), sizeof gErrorText) << f;
        ReportError(555002, 0, 12, "x");
        EXPECT_LT(strlen(gErrorText), sizeof gErrorText) << f;
        ReportErrorNoArgs(555002, 0);
        ReportScriptErrorNoArgs(555002, 0);
    }
    // "%%" still becomes "%" without values.
    gErrorTextCount = 0;
    // The no-values reporter still formats, so "%%" collapses to "%".
    AddText(555003, "100%% done");
    ReportErrorNoArgs(555003, 0);
    EXPECT_STREQ(gErrorText, "100% done");
}

TEST_F(ErrorsTest, LongOutputIsCutWithoutSplittingACharacter)
{
    AddText(555004, "%s");
    std::string longText;
    // 700 characters are 1,400 bytes, past the 1,023-byte limit checked below. Every trail byte
    // equals '\\', so the cut has to follow characters, not byte values.
    for (int i = 0; i < 700; i++) {
        longText += "\x95\x5C";  // "表", trail byte 0x5C
    }
    ReportError(555004, 0, longText.c_str());
    size_t n = strlen(gErrorText);
    EXPECT_LE(n, 1023u);
    // The cut must not leave a lead byte without its trail.
    EXPECT_FALSE(EndsInsideDbcs(gErrorText, n));
}

const char *gHookFile;
int gHookLine;
// This returns 1 with the file and line the test sets, which the reporter takes as a known
// location; compare the case without the hook below.
int LocationHook(const char **file, int *line)
{
    *file = gHookFile;
    *line = gHookLine;
    return 1;
}
// Debug-run hook that always reports a debug run.
int DebugOn() { return 1; }

TEST_F(ErrorsTest, ScriptErrorsCarryTheLocationAndPercentSignsStayLiteral)
{
    AddText(555005, "bad value %d");
    // "%d" in the file name must appear as written, never be used as a format.
    gHookFile = "scene\\s%d.txt";
    gHookLine = 12;
    gErrorLocationHook = LocationHook;
    ReportScriptError(555005, 0, 3);
    // "[対象ファイル]\n" file "\n\n[場所]\n12 行目\n\n[内容]\n\n" text
    std::string want = "[\x91\xCE\x8F\xDB\x83t\x83@\x83"
                       "C\x83\x8B]\nscene\\s%d.txt\n\n"
                       "[\x8F\xEA\x8F\x8A]\n12 \x8Ds\x96\xDA\n\n[\x93\xE0\x97"
                       "e]\n\nbad value 3";
    // The text has three sections: target file, location with the line number, and content.
    EXPECT_EQ(std::string(gErrorText), want);
    EXPECT_STREQ(gErrorLocation.file, "scene\\s%d.txt");
    EXPECT_EQ(gErrorLocation.line, 12);

    // The reporters without location ignore the script position.
    ReportError(555005, 0, 4);
    EXPECT_STREQ(gErrorText, "bad value 4");
    EXPECT_EQ(gErrorLocation.file[0], 0);
    EXPECT_EQ(gErrorLocation.line, 1);
}

TEST_F(ErrorsTest, EditButtonStateByDebugOptionAndLocation)
{
    // Edit is enabled only with both a debug run and a location. It is disabled in a debug run
    // with no location, and absent outside a debug run.
    struct Case {
        int debug;
        int location;
        int want;
    } cases[] = {
        {1, 1, PLAT_EDIT_ENABLED},
        {1, 0, PLAT_EDIT_DISABLED},
        {0, 1, PLAT_EDIT_ABSENT},
    };
    gHookFile = "a.txt";
    gHookLine = 5;
    for (const Case &c : cases) {
        // The dialog shows once per run, so the error state is reset to let each case show it
        // again.
        ResetErrorState();
        PlatHeadlessReset();
        gErrorDebugRunHook = c.debug ? DebugOn : nullptr;
        gErrorLocationHook = c.location ? LocationHook : nullptr;
        ReportScriptErrorNoArgs(555006, 0);
        ASSERT_EQ(PlatHeadlessBoxCount(), 1);
        HeadlessBox box;
        PlatHeadlessGetBox(0, &box);
        EXPECT_EQ(box.kind, HEADLESS_BOX_ERROR);
        EXPECT_EQ((int)box.type, c.want) << c.debug << c.location;
    }
}

std::string gStartedProgram;
std::vector<std::string> gStartedArgs;
const char *gAssociated;
// The association lookup returns -1 when none is set. Otherwise it copies the program name into a
// buffer of cap bytes.
int FakeAssociation(const char *path, char *program, size_t cap)
{
    (void)path;
    if (!gAssociated) {
        return -1;
    }
    BoundedCopyCp932(program, cap, gAssociated);
    return 0;
}
// This records the program and its arguments instead of starting a process.
int FakeStart(const char *program, const EditorArgs *args)
{
    gStartedProgram = program;
    gStartedArgs.clear();
    for (int i = 0; i < args->count; i++) {
        gStartedArgs.push_back(args->arg[i]);
    }
    return 0;
}

TEST_F(ErrorsTest, EditButtonStartsTheAssociatedEditorAtTheLine)
{
    gHookFile = "scene\\a b.txt";
    gHookLine = 120;
    gErrorLocationHook = LocationHook;
    gErrorDebugRunHook = DebugOn;
    gErrorDialogBackend.findAssociatedProgram = FakeAssociation;
    gErrorDialogBackend.startProgram = FakeStart;
    gAssociated = "\\usr\\bin\\TERAPAD.EXE";
    gStartedProgram.clear();
    // The dialog takes Edit first and then Exit to close.
    PlatHeadlessQueueAnswer(PLAT_ERRDLG_EDIT);
    PlatHeadlessQueueAnswer(PLAT_ERRDLG_EXIT);
    ReportScriptErrorNoArgs(555007, 1);
    EXPECT_EQ(gStartedProgram, "\\usr\\bin\\TERAPAD.EXE");
    // The path is gExeDir plus the script file, with backslashes turned into slashes. "a b.txt"
    // stays one argument, including its space.
    std::vector<std::string> want = {"/jl=120", "/game/scene/a b.txt"};
    EXPECT_EQ(gStartedArgs, want);

    // No associated program: Edit does nothing.
    gAssociated = nullptr;
    gStartedProgram.clear();
    // With no associated program, Edit returns nonzero and starts nothing.
    EXPECT_NE(RunErrorDialogEdit(), 0);
    EXPECT_TRUE(gStartedProgram.empty());
}

TEST_F(ErrorsTest, EditorTableGivesArgumentVectors)
{
    struct Case {
        const char *exe;
        const char *format;
        std::vector<std::string> args;
    } cases[] = {
        {"TERAPAD.EXE", " /jl=%d %s", {"/jl=120", "p q.txt"}},
        {"emeditor.exe", " %c%s%c /l %d", {"p q.txt", "/l", "120"}},
        {"MIW.exe", " %c%s+%d%c", {"p q.txt+120"}},
        {"whinny.exe", " %c%s/%d%c", {"p q.txt/120"}},
        {"QXW32.EXE", " -J%d %c%s%c", {"-J120", "p q.txt"}},
        {"sakura.exe", " %c%s%c -Y=%d", {"p q.txt", "-Y=120"}},
        {"notepad.exe", " %s", {"p q.txt"}},
        {nullptr, " %s", {"p q.txt"}},
    };
    for (const Case &c : cases) {
        // The %c quote marks only group text. Each quoted part becomes a single argument, and the
        // line number is placed where each editor's format puts it. An unknown editor or null
        // falls back to " %s".
        EXPECT_STREQ(FindEditorEntry(c.exe)->params, c.format) << (c.exe ? c.exe : "null");
        EditorArgs args;
        ASSERT_EQ(BuildEditorArgs(c.exe, "p q.txt", 120, &args), 0);
        std::vector<std::string> got(args.arg, args.arg + args.count);
        EXPECT_EQ(got, c.args) << (c.exe ? c.exe : "null");
    }
}

TEST_F(ErrorsTest, FileNamePart)
{
    struct Case {
        const char *path;
        int ok;
        const char *name;
    } cases[] = {
        {"c:\\tools\\TeraPad.exe", 1, "TeraPad.exe"},
        {"/usr/bin/editor", 1, "editor"},
        {"dir\\", 0, ""},
        {"", 0, ""},
        {"editor.exe", 0, ""},
        {"x\\\x95\x5C.exe", 1, "\x95\x5C.exe"},  // "表.exe": the trail 0x5C is no separator
        {"\x95\x5C", 0, ""},
    };
    for (const Case &c : cases) {
        char out[64];
        // A name is found only after a '\\' or '/' separator. No separator, or nothing after it,
        // gives 0 and an empty result.
        EXPECT_EQ(GetFileNamePart(c.path, out, sizeof out), c.ok) << c.path;
        EXPECT_STREQ(out, c.name) << c.path;
    }
}

TEST_F(ErrorsTest, MessageBoxFormatsTypedValues)
{
    ShowMessageF("cap", "X=%d, Y=%d %s", 9000, 600, "z");
    ASSERT_EQ(PlatHeadlessBoxCount(), 1);
    HeadlessBox box;
    PlatHeadlessGetBox(0, &box);
    EXPECT_EQ(box.kind, HEADLESS_BOX_MESSAGE);
    EXPECT_EQ(box.caption, "cap");
    EXPECT_EQ(box.text, "X=9000, Y=600 z");
    // The message box is system-modal.
    EXPECT_NE(box.type & PLAT_MB_SYSTEMMODAL, 0u);
}

TEST_F(ErrorsTest, EditButtonStartsTheUsersEditorWithAnArgumentVector)
{
    GameFolder folder;
    ASSERT_EQ(MakeGameFolder(&folder), 0);
    std::string marker = folder.dir + "/editor-args.txt";
    std::string editor = folder.dir + "/TeraPad.exe";
    // A shell script named TeraPad.exe writes each argument followed by '|', so the TeraPad format
    // is used for a real started process.
    ASSERT_EQ(WriteRecorderProgram(editor, marker, "printf '%s|' \"$@\""), 0);
    const char *old = getenv("VISUAL");
    // VISUAL is restored right after the report, so later tests see its earlier value.
    std::string saved = old ? old : "";
    setenv("VISUAL", editor.c_str(), 1);
    std::string dir = folder.dir + "/";
    for (char &c : dir) {
        c = c == '/' ? '\\' : c;
    }
    BoundedCopyCp932(gExeDir, sizeof gExeDir, dir.c_str());
    gHookFile = "s p.txt";
    gHookLine = 120;
    gErrorLocationHook = LocationHook;
    gErrorDebugRunHook = DebugOn;
    PlatHeadlessQueueAnswer(PLAT_ERRDLG_EDIT);
    PlatHeadlessQueueAnswer(PLAT_ERRDLG_EXIT);
    ReportScriptErrorNoArgs(555008, 0);
    if (old) {
        setenv("VISUAL", saved.c_str(), 1);
    } else {
        unsetenv("VISUAL");
    }
    std::string text;
    // The editor runs as a separate process, so the test polls about every millisecond, up to
    // 10,000 times, for the marker file.
    for (int i = 0; i < 10000 && ReadTextFile(marker, &text) != 0; i++) {
        struct timespec ts = {0, 1000000};
        nanosleep(&ts, nullptr);
    }
    EXPECT_EQ(text, "/jl=120|" + folder.dir + "/s p.txt|");
}

// The sound thread reports beside the thread that runs scripts: every
// report comes through whole, with its own values, and the dialog shows
// once.
struct TwoThreadReports {
    std::vector<std::string> texts;  // written under the reporter's lock
};
TwoThreadReports gTwoThreadReports;

// This hook replaces the dialog backend's record step. sayError is cleared so nothing is spoken.
void RecordReportText(int, int, const char *text) { gTwoThreadReports.texts.push_back(text); }

void ReportMany(void *arg)
{
    // Each thread sends 300 reports with its own base. Only the report at i == 150 is fatal.
    int base = *(int *)arg;
    for (int i = 0; i < 300; i++)
        ReportError(555001, i == 150 ? 1 : 0, base + i);
}

TEST_F(ErrorsTest, ReportsFromTwoThreadsComeThroughWhole)
{
    AddText(555001, "value %d of its thread");
    gErrorDialogBackend.recordError = RecordReportText;
    gErrorDialogBackend.sayError = nullptr;
    gTwoThreadReports = TwoThreadReports{};
    int bases[2] = {10000, 20000};
    PlatThread *other = PlatThreadStart(ReportMany, &bases[1]);
    ASSERT_NE(other, nullptr);
    ReportMany(&bases[0]);
    PlatThreadJoin(other);
    // All 600 texts arrive. After sorting, each thread's exact values appear, so no report took
    // another's values.
    ASSERT_EQ(gTwoThreadReports.texts.size(), 600u);
    std::vector<int> seen;
    for (const std::string &t : gTwoThreadReports.texts) {
        int v = 0;
        ASSERT_EQ(std::sscanf(t.c_str(), "value %d of its thread", &v), 1) << t;
        seen.push_back(v);
    }
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < 300; i++) {
        EXPECT_EQ(seen[(size_t)i], 10000 + i);
        EXPECT_EQ(seen[(size_t)i + 300], 20000 + i);
    }
    // Both threads report a fatal error, but the dialog shows only once.
    EXPECT_EQ(ErrorDialogCount(), 1);
}

}  // namespace errors_test
