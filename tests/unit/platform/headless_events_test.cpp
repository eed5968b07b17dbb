// The engine's message queue, window procedures and default actions, on the
// headless backend.
#include "platform/events.h"
#include "platform/headless/headless.h"
#include "platform/sync.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace headless_events_test {

struct HeadlessEventsTest : ::testing::Test {
    // Resetting both before and after each test keeps windows, queued messages and procedures from
    // one test out of the next.
    void SetUp() override { PlatHeadlessReset(); }
    void TearDown() override { PlatHeadlessReset(); }
    static void Create(int index)
    {
        // Builds a 64 by 48 window at the origin with no flags. ASSERT_EQ in a void helper returns
        // only from the helper, so a failed create does not stop the calling test by itself.
        PlatWindowDesc d{index, "w", 64, 48, 0, 0, 0};
        ASSERT_EQ(PlatWindowCreate(&d), 0);
    }
};

// Records what a procedure saw and answers from a per-message table.
struct ProcLog {
    // Every message the procedure was called with, in call order. This includes messages that a
    // default action sends back into the same procedure.
    std::vector<uint32_t> seen;
    // Zero entries are skipped by the procedure, so zero can never be marked as handled and at
    // most four messages can be.
    uint32_t handled[4] = {0, 0, 0, 0};  // messages answered as handled
    // Written to *result for every handled message, so all handled messages answer with the same
    // value.
    int64_t result = 0;
};

static int RecordingProc(const PlatMessage *msg, int64_t *result, void *user)
{
    ProcLog *log = (ProcLog *)user;
    // Logged before the table is checked, so handled and defaulted messages both appear in the
    // log.
    log->seen.push_back(msg->message);
    for (uint32_t h : log->handled)
        if (h != 0 && h == msg->message) {
            *result = log->result;
            // Handled tells the queue to skip the default action and return *result to the sender.
            return PLAT_PROC_HANDLED;
        }
    // Asks for the default action, which may send further messages to this same procedure.
    return PLAT_PROC_DEFAULT;
}

TEST_F(HeadlessEventsTest, PostedMessagesArriveInOrderWithTheirWords)
{
    Create(0);
    Create(1);
    PlatMessage m;
    // Drains whatever window creation posted, so the pending count below holds only the five
    // posts.
    while (PlatPeekMessage(&m, 1)) {
    }
    // One post and the fields expected back for it. The quit is posted with window -1 because it
    // belongs to no window.
    struct Want {
        int window;
        uint32_t message;
        uint64_t w;
        int64_t l;
    } posts[] = {
        {0, PLAT_MSG_MOUSEMOVE, PLAT_MK_LBUTTON, PlatMakeLParam(-5, 300)},
        {1, PLAT_MSG_KEYDOWN, 0x41, 1},
        {0, PLAT_MSG_MOUSEWHEEL, (uint64_t)PlatMakeLParam(0, -120), PlatMakeLParam(10, 20)},
        {0, PLAT_MSG_COMMAND, 30001, 0},
        {-1, PLAT_MSG_QUIT, 3, 0},
    };
    for (const Want &p : posts) {
        // The quit goes through PlatPostQuit, which carries its exit code 3 in wParam.
        if (p.message == PLAT_MSG_QUIT)
            ASSERT_EQ(PlatPostQuit(3), 0);
        else
            ASSERT_EQ(PlatPostMessage(p.window, p.message, p.w, p.l), 0);
    }
    EXPECT_EQ(PlatPendingMessageCount(), 5);
    ASSERT_EQ(PlatPeekMessage(&m, 0), 1);  // a look leaves it queued
    // The count is still five after the look.
    EXPECT_EQ(PlatPendingMessageCount(), 5);
    // Messages come out in post order across both windows, with the quit last.
    for (const Want &p : posts) {
        ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
        EXPECT_EQ(m.window, p.window);
        EXPECT_EQ(m.message, p.message);
        EXPECT_EQ(m.wParam, p.w);
        EXPECT_EQ(m.lParam, p.l);
    }
    EXPECT_EQ(PlatPeekMessage(&m, 1), 0);
    // The words read back as the window procedures read them.
    EXPECT_EQ(PlatSignedLo((uint64_t)posts[0].l), -5);
    EXPECT_EQ(PlatSignedHi((uint64_t)posts[0].l), 300);
    // The wheel delta is packed into the high half of wParam, so -120 comes back only through the
    // signed reader.
    EXPECT_EQ(PlatSignedHi(posts[2].w), -120);
    // Posting to a window that was never created fails instead of queueing.
    EXPECT_EQ(PlatPostMessage(4, PLAT_MSG_CLOSE, 0, 0), PLAT_ERR_NO_WINDOW);
}

TEST_F(HeadlessEventsTest, PaintMessagesForOneWindowAreMerged)
{
    Create(0);
    Create(2);
    // Clears the messages that creation posted, leaving only the invalidations to count.
    PlatClearMessages();
    ASSERT_EQ(PlatWindowInvalidate(0), 0);
    ASSERT_EQ(PlatWindowInvalidate(0), 0);
    ASSERT_EQ(PlatWindowInvalidate(2), 0);
    // Both invalidations of window 0 share one paint, and window 2 adds the second.
    EXPECT_EQ(PlatPendingMessageCount(), 2);
    PlatMessage m;
    // Takes one paint, so one paint is still pending.
    ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
    EXPECT_EQ(m.message, PLAT_MSG_PAINT);
    // Once taken, a new invalidation brings a new paint.
    ASSERT_EQ(PlatWindowInvalidate(0), 0);
    // The remaining paint plus a fresh one for window 0, because the merged paint was already
    // taken.
    EXPECT_EQ(PlatPendingMessageCount(), 2);

    // A paint asked for again comes after what was posted since: it draws
    // the window at the size the last size message gives, not the first.
    PlatClearMessages();
    ASSERT_EQ(PlatPostMessage(0, PLAT_MSG_SIZE, 0, PlatMakeLParam(1440, 1061)), 0);
    ASSERT_EQ(PlatWindowInvalidate(0), 0);
    ASSERT_EQ(PlatPostMessage(0, PLAT_MSG_SIZE, 0, PlatMakeLParam(1920, 1061)), 0);
    // This invalidation moves the pending paint behind the second size message instead of adding a
    // second paint.
    ASSERT_EQ(PlatWindowInvalidate(0), 0);
    const uint32_t order[] = {PLAT_MSG_SIZE, PLAT_MSG_SIZE, PLAT_MSG_PAINT};
    for (uint32_t want : order) {
        ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
        EXPECT_EQ(m.message, want);
    }
    EXPECT_EQ(PlatPeekMessage(&m, 1), 0);
}

TEST_F(HeadlessEventsTest, DefaultCloseDestroysTheWindowAfterItsDestroyMessage)
{
    Create(0);
    ProcLog log;
    ASSERT_EQ(PlatSetWindowProc(0, RecordingProc, &log), 0);
    PlatClearMessages();
    // The low four bits of a system command are the system's own.
    ASSERT_EQ(PlatPostMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_CLOSE | 0x2, 0), 0);
    PlatMessage m;
    ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
    // Dispatch calls the procedure. Each default action it triggers calls the procedure again
    // before returning, so all three messages are logged by the time Dispatch returns.
    PlatDispatchMessage(&m);
    // SC_CLOSE by default sends close, whose default destroys the window.
    ASSERT_EQ(log.seen.size(), 3u);
    EXPECT_EQ(log.seen[0], PLAT_MSG_SYSCOMMAND);
    EXPECT_EQ(log.seen[1], PLAT_MSG_CLOSE);
    EXPECT_EQ(log.seen[2], PLAT_MSG_DESTROY);
    // The window is gone only after its DESTROY has reached the procedure.
    EXPECT_EQ(PlatWindowExists(0), 0);

    // Alt+F4 closes the same way; other system keys do nothing.
    struct Case {
        uint64_t key;
        int exists;
    } cases[] = {{0x12, 1}, {0x73, 0}};
    for (const Case &c : cases) {
        Create(2);
        // The message is sent, not posted, so its default action has already run when
        // PlatSendMessage returns.
        PlatSendMessage(2, PLAT_MSG_SYSKEYDOWN, c.key, 0);
        EXPECT_EQ(PlatWindowExists(2), c.exists) << c.key;
    }
}

TEST_F(HeadlessEventsTest, HandledMessagesSkipTheDefault)
{
    Create(0);
    ProcLog log;
    // Close and system commands are answered as handled with 77, so neither default action runs.
    log.handled[0] = PLAT_MSG_CLOSE;
    log.handled[1] = PLAT_MSG_SYSCOMMAND;
    log.result = 77;
    ASSERT_EQ(PlatSetWindowProc(0, RecordingProc, &log), 0);
    // A handled send returns the procedure's *result.
    EXPECT_EQ(PlatSendMessage(0, PLAT_MSG_CLOSE, 0, 0), 77);
    EXPECT_EQ(PlatSendMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_MINIMIZE, 0), 77);
    // Close did not destroy the window, and the handled minimise did not change the show state.
    EXPECT_EQ(PlatWindowExists(0), 1);
    EXPECT_EQ(PlatWindowIsMinimized(0), 0);
    // Answered by default instead, the same command minimises.
    log.handled[1] = 0;
    // With the table entry cleared, the procedure returns the default, and the same command now
    // minimises.
    PlatSendMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_MINIMIZE, 0);
    EXPECT_EQ(PlatWindowIsMinimized(0), 1);
}

TEST_F(HeadlessEventsTest, DefaultSystemCommandsChangeTheShowState)
{
    struct Case {
        uint64_t wParam;
        int maximized, minimized;
    } cases[] = {
        {PLAT_SC_MAXIMIZE, 1, 0},
        {PLAT_SC_MINIMIZE, 0, 1},
        {PLAT_SC_SCREENSAVE, 0, 0},
    };
    for (const Case &c : cases) {
        // Resetting per case makes each command start from a freshly shown normal window.
        PlatHeadlessReset();
        Create(1);
        PlatWindowShow(1, PLAT_SHOW_NORMAL);
        // The screensave command leaves the window neither maximised nor minimised.
        PlatSendMessage(1, PLAT_MSG_SYSCOMMAND, c.wParam, 0);
        PlatWindowInfo info;
        ASSERT_EQ(PlatWindowGetInfo(1, &info), 0);
        EXPECT_EQ(info.maximized, c.maximized) << c.wParam;
        EXPECT_EQ(info.minimized, c.minimized) << c.wParam;
    }
    // A caption double-click maximises, then restores, through system commands.
    Create(0);
    ProcLog log;
    // The return value is not checked here. A failure would show up in the count at the end.
    PlatSetWindowProc(0, RecordingProc, &log);
    PlatSendMessage(0, PLAT_MSG_NCLBUTTONDBLCLK, PLAT_HT_CAPTION, 0);
    PlatWindowInfo info;
    ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
    EXPECT_EQ(info.maximized, 1);
    PlatSendMessage(0, PLAT_MSG_NCLBUTTONDBLCLK, PLAT_HT_CAPTION, 0);
    ASSERT_EQ(PlatWindowGetInfo(0, &info), 0);
    EXPECT_EQ(info.maximized, 0);
    // Four calls: each double-click, plus the system command its default action sends. The size
    // and activation messages from the show change are posted and never dispatched here.
    EXPECT_EQ(log.seen.size(), 4u);
}

// Destroys the window again from inside its own DESTROY message and counts how often it saw that
// message.
static int DestroyAgainProc(const PlatMessage *msg, int64_t *, void *user)
{
    if (msg->message == PLAT_MSG_DESTROY) {
        ++*(int *)user;
        // This nested destroy must not send a second DESTROY or recurse.
        PlatWindowDestroy(msg->window);
    }
    return PLAT_PROC_DEFAULT;
}

TEST_F(HeadlessEventsTest, DestroyingAgainFromTheDestroyMessageDoesNotRecurse)
{
    Create(3);
    int destroys = 0;
    PlatSetWindowProc(3, DestroyAgainProc, &destroys);
    // A queued message, to check that destruction removes it from the queue.
    PlatPostMessage(3, PLAT_MSG_KEYDOWN, 0x20, 0);
    EXPECT_EQ(PlatWindowDestroy(3), 0);
    // Only one DESTROY arrives despite the nested call.
    EXPECT_EQ(destroys, 1);
    EXPECT_EQ(PlatWindowExists(3), 0);
    EXPECT_EQ(PlatPendingMessageCount(), 0);  // its queued messages went with it
}

TEST_F(HeadlessEventsTest, CreatingOverALiveWindowReplacesItQuietly)
{
    Create(1);
    ProcLog log;
    PlatSetWindowProc(1, RecordingProc, &log);
    // Queued for the old window.
    PlatPostMessage(1, PLAT_MSG_KEYDOWN, 0x20, 0);
    PlatWindowDesc d{1, "again", 32, 16, 0, 0, 0};
    // Creating over a live index replaces the window without sending the old procedure anything,
    // and purges its queue.
    ASSERT_EQ(PlatWindowCreate(&d), 0);
    EXPECT_TRUE(log.seen.empty());
    EXPECT_EQ(PlatPendingMessageCount(), 0);  // the old window's messages went with it
    int w = 0, h = 0;
    // The new window's 32 by 16 size is in effect.
    ASSERT_EQ(PlatWindowGetClientSize(1, &w, &h), 0);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
}

TEST_F(HeadlessEventsTest, MessagesFromManyThreadsKeepEachThreadsOrder)
{
    Create(0);
    PlatClearMessages();
    // Four threads post 500 messages each, 2000 in all.
    const int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; i++)
                PlatPostMessage(0, PLAT_MSG_USER, (uint64_t)t, i);
        });
    for (std::thread &t : threads)
        t.join();
    // Holds the next sequence number expected from each thread. Messages from different threads
    // may interleave, but each thread's own order must hold.
    int next[kThreads] = {0, 0, 0, 0};
    PlatMessage m;
    int total = 0;
    while (PlatPeekMessage(&m, 1)) {
        // Checked before wParam is used to index next.
        ASSERT_LT(m.wParam, (uint64_t)kThreads);
        ASSERT_EQ(m.lParam, next[m.wParam]);
        next[m.wParam]++;
        total++;
    }
    EXPECT_EQ(total, kThreads * kEach);
}

TEST_F(HeadlessEventsTest, WaitReturnsForAMessagePostedByAnotherThread)
{
    std::thread poster([] { PlatPostQuit(0); });
    // Joined before waiting, so the quit is already in the shared queue when the wait starts.
    poster.join();
    EXPECT_EQ(PlatWaitMessage(PLAT_WAIT_INFINITE), 1);
    // Waiting leaves the quit queued, so it is cleared before the empty wait.
    PlatClearMessages();
    // Headless: nothing can come from outside, so waiting for ever returns.
    EXPECT_EQ(PlatWaitMessage(PLAT_WAIT_INFINITE), 0);
}

TEST_F(HeadlessEventsTest, DroppedFileNamesArriveInCodePage932)
{
    Create(0);
    // The names are given as UTF-8. The second one checks that a space passes through unchanged.
    const char *names[] = {"/home/u/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt", "/tmp/a b"};
    // The drop handle travels in wParam like the native drop message.
    uint64_t drop = PlatDropCreate(names, 2);
    ASSERT_EQ(PlatPostMessage(0, PLAT_MSG_DROPFILES, drop, 0), 0);
    PlatMessage m;
    // Skips any other messages until the drop arrives.
    while (PlatPeekMessage(&m, 1) && m.message != PLAT_MSG_DROPFILES) {
    }
    ASSERT_EQ(m.message, PLAT_MSG_DROPFILES);
    ASSERT_EQ(PlatDropCount(m.wParam), 2);
    std::string name;
    // PlatDropName returns code page 932 bytes. PlatDropNativeName returns the bytes as they were
    // given.
    ASSERT_EQ(PlatDropName(m.wParam, 0, &name), 0);
    EXPECT_EQ(name, "/home/u/\x83\x65\x83\x58\x83\x67.txt");
    ASSERT_EQ(PlatDropNativeName(m.wParam, 1, &name), 0);
    EXPECT_EQ(name, "/tmp/a b");
    // Index 2 is past the two names, so the call fails with a negative result.
    EXPECT_LT(PlatDropName(m.wParam, 2, &name), 0);
    PlatDropFinish(m.wParam);
    // After finishing, the handle reports no names.
    EXPECT_EQ(PlatDropCount(m.wParam), 0);
}

}  // namespace headless_events_test
