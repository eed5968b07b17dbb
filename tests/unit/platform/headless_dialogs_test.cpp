// Headless boxes and dialogs: recorded, and answered from the queues.
#include "platform/dialogs.h"
#include "platform/headless/headless.h"
#include "platform/events.h"
#include "platform/report.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace headless_dialogs_test {

struct HeadlessDialogsTest : ::testing::Test {
    void SetUp() override
    {
        PlatHeadlessReset();
        PlatReportReset();
    }
    void TearDown() override
    {
        PlatHeadlessReset();
        PlatReportReset();
    }
};

// Each case queues an answer, or nothing when queued is 0, then shows one box; an answer the box
// type does not offer falls back to the same default as an empty queue.
TEST_F(HeadlessDialogsTest, MessageBoxesTakeQueuedAnswersTheyOffer)
{
    struct Case {
        uint32_t type;
        int queued;
        int want;
    } cases[] = {
        {PLAT_MB_OK, 0, PLAT_IDOK},      // nothing queued: OK
        {PLAT_MB_YESNO, 0, PLAT_IDYES},  // nothing queued: Yes
        {PLAT_MB_YESNOCANCEL, 0, PLAT_IDYES},
        {PLAT_MB_OKCANCEL, PLAT_IDCANCEL, PLAT_IDCANCEL},
        {PLAT_MB_YESNO | PLAT_MB_ICONQUESTION, PLAT_IDNO, PLAT_IDNO},
        {PLAT_MB_YESNOCANCEL, PLAT_IDCANCEL, PLAT_IDCANCEL},
        {PLAT_MB_OK, PLAT_IDNO, PLAT_IDOK},  // not offered: the default
        {PLAT_MB_YESNO, PLAT_IDCANCEL, PLAT_IDYES},
    };
    for (const Case &c : cases) {
        // Zero stands for an empty queue, so no answer is queued and the box's default is
        // expected.
        if (c.queued)
            PlatHeadlessQueueAnswer(c.queued);
        EXPECT_EQ(PlatMessageBox(-1, "c", "t", c.type), c.want)
            << "type " << c.type << " queued " << c.queued;
    }
    // Every box is recorded, including those that refused their queued answer, so eight cases give
    // eight boxes.
    EXPECT_EQ(PlatHeadlessBoxCount(), (int)(sizeof cases / sizeof cases[0]));
}

// The caption and text are given in code page 932 and read back in UTF-8; the report's JSON must
// hold the boxes in the order they were shown.
TEST_F(HeadlessDialogsTest, BoxesAreRecordedInUtf8InOrder)
{
    // "終了します。" in code page 932, and a box without a caption.
    PlatHeadlessQueueAnswer(PLAT_IDNO);
    PlatMessageBox(0, "\x8F\x49\x97\xB9", "\x8F\x49\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81\x42",
                   PLAT_MB_YESNO | PLAT_MB_ICONQUESTION);
    // A null caption is allowed; this second box is what the order check below looks for.
    PlatMessageBox(-1, nullptr, "Gesture.", PLAT_MB_OK);
    ASSERT_EQ(PlatHeadlessBoxCount(), 2);
    HeadlessBox b;
    ASSERT_EQ(PlatHeadlessGetBox(0, &b), 0);
    EXPECT_EQ(b.kind, HEADLESS_BOX_MESSAGE);
    EXPECT_EQ(b.caption, "\xE7\xB5\x82\xE4\xBA\x86");
    EXPECT_EQ(b.text, "\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82");
    EXPECT_EQ(b.type, (uint32_t)(PLAT_MB_YESNO | PLAT_MB_ICONQUESTION));
    EXPECT_EQ(b.answer, PLAT_IDNO);
    EXPECT_EQ(b.owner, -1);  // window 0 does not exist
    ASSERT_EQ(PlatHeadlessGetBox(1, &b), 0);
    EXPECT_EQ(b.text, "Gesture.");
    std::string json = PlatReportJson();
    size_t first = json.find("\"caption\": \"\xE7\xB5\x82\xE4\xBA\x86\"");
    size_t second = json.find("\"text\": \"Gesture.\"");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // The first box's caption must come before the second box's text in the report.
    EXPECT_LT(first, second);
}

// The Edit callback: it counts its calls in the int that user points to.
static void CountEdit(void *user) { ++*(int *)user; }

// Edit presses reach the callback only when Edit is enabled; with Edit disabled or absent, presses
// call nothing and the recorded editPresses stays 0.
TEST_F(HeadlessDialogsTest, ErrorDialogEndsOnlyThroughExit)
{
    struct Case {
        int edit;
        int pressesOfEdit;
        int wantCalls;
    } cases[] = {
        {PLAT_EDIT_ENABLED, 2, 2},
        {PLAT_EDIT_DISABLED, 2, 0},
        {PLAT_EDIT_ABSENT, 1, 0},
        {PLAT_EDIT_ENABLED, 0, 0},
    };
    for (const Case &c : cases) {
        // Reset on each pass, so box 0 is always this case's error dialog.
        PlatHeadlessReset();
        for (int i = 0; i < c.pressesOfEdit; i++)
            PlatHeadlessQueueAnswer(PLAT_ERRDLG_EDIT);
        PlatHeadlessQueueAnswer(PLAT_ERRDLG_EXIT);
        // The dialog must stop taking answers at Exit, or this No would be gone and the next box
        // would answer Yes.
        PlatHeadlessQueueAnswer(PLAT_IDNO);  // belongs to the next box
        int calls = 0;
        PlatErrorDialogDesc d{-1, "cap", "line 1\nline 2", c.edit, CountEdit, &calls};
        EXPECT_EQ(PlatErrorDialog(&d), PLAT_ERRDLG_EXIT);
        EXPECT_EQ(calls, c.wantCalls);
        EXPECT_EQ(PlatMessageBox(-1, "", "next", PLAT_MB_YESNO), PLAT_IDNO);
        HeadlessBox b;
        ASSERT_EQ(PlatHeadlessGetBox(0, &b), 0);
        EXPECT_EQ(b.kind, HEADLESS_BOX_ERROR);
        EXPECT_EQ(b.text, "line 1\nline 2");
        EXPECT_EQ(b.editPresses, c.wantCalls);
        // The error box records the edit state in its type field.
        EXPECT_EQ(b.type, (uint32_t)c.edit);
    }
}

TEST_F(HeadlessDialogsTest, InputBoxAnswersTextCutToItsLimit)
{
    std::string answer = "untouched";
    // Nothing queued: OK with the initial text.
    EXPECT_EQ(PlatInputBox(-1, "c", "p", "init", 100, &answer), PLAT_IDOK);
    EXPECT_EQ(answer, "init");
    // The limit counts characters ("あいう" is three).
    PlatHeadlessQueueText("\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86");
    EXPECT_EQ(PlatInputBox(-1, "c", "p", "", 2, &answer), PLAT_IDOK);
    // Two of the three characters are kept, and the answer comes back as two double-byte
    // characters rather than UTF-8.
    EXPECT_EQ(answer, "\x82\xA0\x82\xA2");
    // Without a limit the answer still stops at 4,095 bytes, not inside a
    // double-byte character.
    std::string many = "a";
    for (int i = 0; i < 2100; i++)
        many += "\xE3\x81\x82";
    PlatHeadlessQueueText(many.c_str());
    EXPECT_EQ(PlatInputBox(-1, "c", "p", "", 0, &answer), PLAT_IDOK);
    // The queued text is 1 + 2100 × 3 bytes in UTF-8 and 1 + 2100 × 2 = 4201 bytes as double-byte
    // text; after the leading "a", 2047 characters take 4094 bytes, so the cut at 4095 falls
    // between characters.
    EXPECT_EQ(answer.size(), 4095u);
    // Escape does not close it: OK does, with the text.
    PlatHeadlessQueueAnswer(PLAT_IDCANCEL);
    PlatHeadlessQueueAnswer(PLAT_IDCANCEL);
    PlatHeadlessQueueText("typed");
    EXPECT_EQ(PlatInputBox(-1, "c", "p", "x", 10, &answer), PLAT_IDOK);
    EXPECT_EQ(answer, "typed");
    HeadlessBox b;
    ASSERT_EQ(PlatHeadlessGetBox(PlatHeadlessBoxCount() - 1, &b), 0);
    EXPECT_EQ(b.editPresses, 2);
}

TEST_F(HeadlessDialogsTest, PopupMenuReturnsOnlyEnabledItems)
{
    // The fields are the label, the returned id, the flags, and a depth: depth 1 is recorded
    // indented by two spaces under the submenu.
    PlatMenuItem items[] = {
        {"open", 10, 0, 0},
        {"", 0, PLAT_MENU_SEPARATOR, 0},
        {"gone", 11, PLAT_MENU_DISABLED, 0},
        {"sub", 12, PLAT_MENU_SUBMENU, 0},
        {"inner", 13, 0, 1},
    };
    struct Case {
        int queued;
        int want;
    } cases[] = {{10, 10}, {13, 13}, {11, 0}, {12, 0}, {99, 0}, {-1, 0}};
    for (const Case &c : cases) {
        if (c.queued >= 0)
            PlatHeadlessQueueAnswer(c.queued);
        EXPECT_EQ(PlatPopupMenu(-1, items, 5, 0, 0), c.want) << c.queued;
    }
    HeadlessBox b;
    // Box 0 records every item, separators and disabled ones included, one per line.
    ASSERT_EQ(PlatHeadlessGetBox(0, &b), 0);
    EXPECT_EQ(b.text, "open\n\ngone\nsub\n  inner\n");
}

TEST_F(HeadlessDialogsTest, ChoosersCancelUnlessAPathIsQueued)
{
    std::string path = "keep";
    // The filter holds embedded NULs; with nothing queued the chooser cancels and leaves path as
    // it was.
    EXPECT_EQ(PlatChooseFile(-1, 0, "t", "All\0*.*\0", "", &path), PLAT_IDCANCEL);
    EXPECT_EQ(path, "keep");
    PlatHeadlessQueueText("/tmp/\xE3\x81\x82.sav");
    EXPECT_EQ(PlatChooseFile(-1, 1, "t", nullptr, "", &path), PLAT_IDOK);
    // The queued UTF-8 path is stored in the double-byte form.
    EXPECT_EQ(path, "/tmp/\x82\xA0.sav");
    PlatHeadlessQueueText("/tmp/dir");
    PlatHeadlessQueueAnswer(PLAT_IDCANCEL);
    // With both a text and a cancel answer queued, the folder chooser still returns cancel.
    EXPECT_EQ(PlatChooseFolder(-1, "t", "", &path), PLAT_IDCANCEL);
}

// The answers file feeds the same queues in its order, and schedules its
// posts by frame; a bad line queues nothing.
struct HeadlessAnswersFileTest : HeadlessDialogsTest {
    // Writes answers.txt in the test folder, overwriting it each call, and returns its path.
    std::string Write(const std::string &text)
    {
        std::string path = dir.Sub("answers.txt");
        FILE *f = fopen(path.c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
        return path;
    }
    PosixTempDir dir;
};

// Comment lines, CRLF endings and blank lines are skipped; numbers may be hex; only the single
// space after "text" is dropped, and a bare "text" queues an empty string.
TEST_F(HeadlessAnswersFileTest, AnswersAndTextsAreTakenInOrder)
{
    std::string problem;
    ASSERT_EQ(PlatHeadlessLoadAnswers(
                  Write("# a comment\r\nanswer 7\n\ntext  two spaces\ntext\nanswer 0x6\n").c_str(), &problem),
              0)
        << problem;
    // Answers and texts sit in separate queues: 7 goes to this box, and the text lines wait for
    // the input boxes.
    EXPECT_EQ(PlatMessageBox(-1, "c", "t", PLAT_MB_YESNO), PLAT_IDNO);
    std::string answer;
    EXPECT_EQ(PlatInputBox(-1, "c", "p", "initial", 64, &answer), PLAT_IDOK);
    EXPECT_EQ(answer, " two spaces");
    EXPECT_EQ(PlatMessageBox(-1, "c", "t", PLAT_MB_YESNO), PLAT_IDYES);
    EXPECT_EQ(PlatInputBox(-1, "c", "p", "initial", 64, &answer), PLAT_IDOK);
    EXPECT_EQ(answer, "") << "a bare text line is an empty text";
}

// A post line reads frame, window, message, wParam, lParam; a post is delivered once the frame
// reached is its frame or any later one.
TEST_F(HeadlessAnswersFileTest, PostsArriveWhenTheirFrameIsReached)
{
    std::string problem;
    ASSERT_EQ(PlatHeadlessLoadAnswers(Write("post 3 1 0x111 9 -2\n"
                                            "post 2 0 0x100 0x41 0\n"
                                            "post 3 2 0x101 0xFFFFFFFFFFFFFFFF 0x7fffffffffffffff\n")
                                          .c_str(),
                                      &problem),
              0)
        << problem;
    PlatFrameBegun(1);
    // Frame 1 is before every post, so nothing is pending.
    EXPECT_EQ(PlatPendingMessageCount(), 0);
    PlatFrameBegun(2);
    PlatMessage m;
    // Each call with 1 takes one message; once the frame-2 post is taken the queue is empty.
    ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
    EXPECT_EQ(m.window, 0);
    EXPECT_EQ(m.message, PLAT_MSG_KEYDOWN);
    EXPECT_EQ(m.wParam, 0x41u);
    EXPECT_EQ(PlatPeekMessage(&m, 1), 0);
    // Both frame-3 posts come out together at frame 5, in the order they appear in the file.
    PlatFrameBegun(5);  // a frame passed over still delivers, in file order
    ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
    EXPECT_EQ(m.window, 1);
    EXPECT_EQ(m.message, PLAT_MSG_COMMAND);
    EXPECT_EQ(m.wParam, 9u);
    EXPECT_EQ(m.lParam, -2);
    ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
    EXPECT_EQ(m.window, 2);
    // wParam carries a full unsigned 64-bit value and lParam a signed 64-bit one.
    EXPECT_EQ(m.wParam, UINT64_MAX);
    EXPECT_EQ(m.lParam, INT64_MAX);
    PlatFrameBegun(6);
    EXPECT_EQ(PlatPendingMessageCount(), 0) << "each post is made once";
}

// Any bad line fails the whole load: in the first case the valid "answer 6" before the bad line is
// not queued either.
TEST_F(HeadlessAnswersFileTest, ABadLineIsNamedAndNothingIsQueued)
{
    struct Case {
        const char *text;
        const char *says;
    } cases[] = {
        {"answer 6\nanswr 7\n", "line 2: unknown instruction \"answr\""},
        {"answer\n", "line 1: answer wants one number"},
        {"answer 6x\n", "line 1: answer wants one number"},
        {"answer 6 7\n", "line 1: more on the line than answer takes"},
        {"post 1 4 16 0 0\n", "line 1: post wants"},  // no window 4
        {"post 1 0 16 0\n", "line 1: post wants"},
        {"post -1 0 16 0 0\n", "line 1: post wants"},
        {"post 1 0 0x1FFFFFFFF 0 0\n", "line 1: post wants"},
        {"choose 1 -2 5\n", "line 1: choose wants"},  // -1 is the strip, no further
        {"choose 1 0\n", "line 1: choose wants"},
    };
    // Each case checks the -1 result, the line number and wording in problem, and that neither a
    // post nor an answer was queued.
    for (const Case &c : cases) {
        std::string problem;
        EXPECT_EQ(PlatHeadlessLoadAnswers(Write(c.text).c_str(), &problem), -1) << c.text;
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.text << ": " << problem;
        // Frame 10 is past every frame used in the cases, so any post that had been queued would
        // show up now.
        PlatFrameBegun(10);
        EXPECT_EQ(PlatPendingMessageCount(), 0) << c.text;
        // Yes is the empty-queue default, so getting it shows no answer was queued.
        EXPECT_EQ(PlatMessageBox(-1, "c", "t", PLAT_MB_YESNO), PLAT_IDYES) << c.text << ": nothing queued";
    }
    std::string problem;
    // A file that cannot be opened also fails, with its own message.
    EXPECT_EQ(PlatHeadlessLoadAnswers(dir.Sub("missing.txt").c_str(), &problem), -1);
    EXPECT_NE(problem.find("cannot be read"), std::string::npos) << problem;
}

}  // namespace headless_dialogs_test
