// The engine window procedure on the headless backend: closing by close mode,
// sizing, system commands, the drag region and dropped files.
#include "window_test_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "core/object_tree.h"
#include "graphics/back_buffer.h"
#include "graphics/layer_object.h"
#include "platform/dialogs.h"
#include "platform/display.h"

namespace window_proc_test {

using WindowProcTest = WindowFixture;

// The confirmation text, matched in UTF-8 against the boxes the headless backend recorded.
static const char kConfirmUtf8[] = "終了します。よろしいですか？";

// Expected outcome of one close: queued answer, boxes shown, quit flag, whether window 0 stays,
// whether Pump saw the quit message and whether a close-request event was raised.
struct CloseCase {
    uint8_t mode;
    int answer;  // queued box answer, 0 for none
    int boxes;   // confirmation boxes shown
    int quitRequested;
    int windowRemains;
    int quitMessage;
    int closeRequest;
};

// REPORT only raises a close-request event and keeps the window; CONFIRM asks and quits only on
// yes; QUIT closes at once; WINDOW destroys the window with no quit message; the unknown mode 7
// behaves as QUIT.
TEST_F(WindowProcTest, CloseBoxByCloseMode)
{
    const CloseCase cases[] = {
        {CLOSE_MODE_REPORT, 0, 0, 0, 1, 0, 1},          {CLOSE_MODE_CONFIRM, PLAT_IDYES, 1, 1, 0, 1, 0},
        {CLOSE_MODE_CONFIRM, PLAT_IDNO, 1, 0, 1, 0, 0}, {CLOSE_MODE_QUIT, 0, 0, 1, 0, 1, 0},
        {CLOSE_MODE_WINDOW, 0, 0, 0, 0, 0, 0},          {7, 0, 0, 1, 0, 1, 0},
    };
    for (const CloseCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mode << " answer " << c.answer);
        SetUp();
        // The box caption is checked against this title below.
        strcpy(gWindowTitle, "KT");
        ASSERT_EQ(MakeWindow(0, 320, 240), 1);
        gWindows[0]->closeMode = c.mode;
        if (c.answer)
            PlatHeadlessQueueAnswer(c.answer);
        PlatPostMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_CLOSE, 0);
        int quit = Pump();
        EXPECT_EQ(CountMessageBoxes(kConfirmUtf8), c.boxes);
        EXPECT_EQ(gQuitRequested, c.quitRequested);
        EXPECT_EQ(PlatWindowExists(0), c.windowRemains);
        EXPECT_EQ(gWindowStates[0], c.windowRemains ? WINDOW_STATE_CREATED : WINDOW_STATE_NONE);
        EXPECT_EQ(quit, c.quitMessage);
        EXPECT_EQ(gWindowEvents.closeRequest, c.closeRequest);
        // No close mode may halt the frame step.
        EXPECT_EQ(gFrameStepHalted, 0);
        if (c.boxes) {
            HeadlessBox b;
            PlatHeadlessGetBox(0, &b);
            EXPECT_EQ(b.caption, "KT");
            EXPECT_EQ(b.type, (uint32_t)(PLAT_MB_YESNO | PLAT_MB_ICONQUESTION));
            EXPECT_EQ(b.owner, 0);
        }
        TearDown();
    }
}

TEST_F(WindowProcTest, ConfirmationShowsAHiddenCursorFirst)
{
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    gCursorState.shown = 0;
    // The cursor is hidden both in the engine's state and on the backend, so the box must bring
    // back both.
    PlatCursorShow(0);
    PlatHeadlessQueueAnswer(PLAT_IDNO);
    PlatPostMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    Pump();
    EXPECT_EQ(gCursorState.shown, 1);
    EXPECT_EQ(PlatHeadlessCursorShown(), 1);
}

TEST_F(WindowProcTest, QuitFromTheFrameLoopClosesWithoutAsking)
{
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    EXPECT_EQ(gWindows[0]->closeMode, CLOSE_MODE_CONFIRM);
    // closeMode is CONFIRM, yet no box appears: this path closes window 0 directly and Pump sees
    // the quit message.
    CloseMainWindowForQuit();
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(PlatWindowExists(0), 0);
    EXPECT_EQ(PlatHeadlessBoxCount(), 0);
    // Without a window 0 the quit message is posted at once.
    CloseMainWindowForQuit();
    // The second call finds no window 0 and still yields the quit message.
    EXPECT_EQ(Pump(), 1);
}

TEST_F(WindowProcTest, SubWindowClosedInWindowModeLeavesTheEngineRunning)
{
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    ASSERT_EQ(MakeWindow(1, 100, 80), 1);
    gWindows[1]->closeMode = CLOSE_MODE_WINDOW;
    PlatPostMessage(1, PLAT_MSG_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(PlatWindowExists(1), 0);
    // The destroyed sub-window's handle is cleared, so WindowHandleIndex gives -1.
    EXPECT_EQ(WindowHandleIndex(gWindows[1]), -1);
    EXPECT_EQ(PlatWindowExists(0), 1);
}

TEST_F(WindowProcTest, DestroyingTheMainWindowReleasesItsParts)
{
    // The counters are static because the hooks are captureless lambdas.
    static int trayRemoved, menusDestroyed;
    trayRemoved = menusDestroyed = 0;
    gWindowProcHooks.removeTrayIcon = [] { trayRemoved++; };
    gWindowProcHooks.destroyMenuSet0 = [] { menusDestroyed++; };
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    ASSERT_EQ(MakeWindow(1, 100, 80), 1);
    gWindows[1]->closeMode = CLOSE_MODE_WINDOW;
    PlatPostMessage(1, PLAT_MSG_CLOSE, 0, 0);
    EXPECT_EQ(Pump(), 0);
    // Closing a sub-window runs neither hook; destroying window 0 runs each once and ends with the
    // quit message.
    EXPECT_EQ(trayRemoved, 0);
    EXPECT_EQ(menusDestroyed, 0);
    PlatPostMessage(0, PLAT_MSG_CLOSE, 0, 0);
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(trayRemoved, 1);
    EXPECT_EQ(menusDestroyed, 1);
}

struct SysCommandCase {
    int window;
    uint32_t command;
    uint8_t allowed;  // minimizeAllowed / maximizeAllowed as set
    int passed;
    uint8_t minimizeRequest, maximizeRequest;
};

// Minimise raises a request whether it passes or is swallowed, and the expected values are the
// window index plus one: 1 for window 0, 3 for window 2, 2 for window 1. Move passes with no
// request.
TEST_F(WindowProcTest, SystemCommandsPassOrAreSwallowed)
{
    const SysCommandCase cases[] = {
        {0, PLAT_SC_MINIMIZE, 1, 1, 1, 0},
        {2, PLAT_SC_MINIMIZE, 0, 0, 3, 0},
        {1, PLAT_SC_MAXIMIZE, 0, 0, 0, 2},
        {0, PLAT_SC_MOVE, 1, 1, 0, 0},
    };
    for (const SysCommandCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " command " << c.command);
        // Events are cleared for each case, so each request value comes only from this command.
        memset(&gWindowEvents, 0, sizeof(gWindowEvents));
        WindowRecord *rec = gWindows[c.window];
        rec->minimizeAllowed = c.allowed;
        rec->maximizeAllowed = c.allowed;
        EXPECT_EQ(OnSysCommand(rec, c.command), c.passed);
        EXPECT_EQ(gWindowEvents.minimizeRequest, c.minimizeRequest);
        EXPECT_EQ(gWindowEvents.maximizeRequest, c.maximizeRequest);
    }
    // The size-reset item is swallowed and reported as a command.
    gGpuDrawing = 1;
    EXPECT_EQ(OnSysCommand(gWindows[0], kSizeResetCommand), 0);
    EXPECT_EQ(gWindowEvents.lastCommandId, (uint64_t)kSizeResetCommand);
    EXPECT_EQ(gDeviceResetRequested, 1);
    // A running game keeps the screen saver off unless allowed.
    EXPECT_EQ(OnSysCommand(gWindows[0], PLAT_SC_SCREENSAVE), 0);
    gBlockScreensaver = 0;
    EXPECT_EQ(OnSysCommand(gWindows[0], PLAT_SC_SCREENSAVE), 1);
}

struct DispatchCase {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    uint8_t fullscreen;
    int answer;  // PLAT_PROC_*
};

// Erase is handled only outside fullscreen; F10 and a bare Alt are handled while Alt+F4 is left to
// the default; the tray message is handled only for the engine's own icon id.
TEST_F(WindowProcTest, MessagesAreHandledOrLeftToTheDefault)
{
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    const DispatchCase cases[] = {
        {PLAT_MSG_ERASEBKGND, 0, 0, 0, PLAT_PROC_HANDLED},
        {PLAT_MSG_ERASEBKGND, 0, 0, 1, PLAT_PROC_DEFAULT},
        {PLAT_MSG_SYSKEYDOWN, 0x79, 0, 0, PLAT_PROC_HANDLED},  // F10
        {PLAT_MSG_SYSKEYDOWN, 0x12, 0, 0, PLAT_PROC_HANDLED},  // Alt
        {PLAT_MSG_SYSKEYDOWN, 0x73, 0, 0, PLAT_PROC_DEFAULT},  // Alt+F4 closes
        {PLAT_MSG_MOUSEMOVE, 0, 0, 0, PLAT_PROC_HANDLED},
        {PLAT_MSG_ACTIVATEAPP, 1, 0, 0, PLAT_PROC_HANDLED},
        {PLAT_MSG_COMMAND, 0x10007, 0, 0, PLAT_PROC_DEFAULT},
        {PLAT_MSG_TRAY, kTrayIconId, PLAT_MSG_RBUTTONUP, 0, PLAT_PROC_HANDLED},
        {PLAT_MSG_TRAY, 5, PLAT_MSG_RBUTTONUP, 0, PLAT_PROC_DEFAULT},
        {PLAT_MSG_DISPLAYCHANGE, 0, 0, 0, PLAT_PROC_DEFAULT},
    };
    for (const DispatchCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.message << " wParam " << c.wParam);
        gFullscreen = c.fullscreen;
        PlatMessage m = {0, c.message, c.wParam, c.lParam, 0};
        // result starts at -1, so a handled message must write 0 itself.
        int64_t result = -1;
        EXPECT_EQ(EngineWindowProc(&m, &result, gWindows[0]), c.answer);
        if (c.answer == PLAT_PROC_HANDLED) {
            EXPECT_EQ(result, 0);
        }
    }
    gFullscreen = 0;
    // The command sent with wParam 0x10007 is recorded by its low 16 bits, 7, even though it goes
    // on to the default.
    EXPECT_EQ(gWindowEvents.lastCommandId, 7u);
    EXPECT_EQ(gMouseMoved, 0x80);
    // The re-entry counter is back to zero after every call returns.
    EXPECT_EQ(gInWindowProc, 0u);
    // The tray menu is asked for at the cursor, less the picture's offset.
    EXPECT_EQ(gPopupMenuRequest.menuSet, 2);
}

// With the option off the double-click is not taken. With it on, window 1 raises the event with
// value 2, its index plus one, while a maximised window 0 takes the click and raises no event.
TEST_F(WindowProcTest, TitleDoubleClickBecomesAnEventWithTheOption)
{
    EXPECT_EQ(OnTitleDoubleClick(gWindows[1]), 0);
    gCaptionDoubleClickOption = 1;
    EXPECT_EQ(OnTitleDoubleClick(gWindows[1]), 1);
    EXPECT_EQ(gWindowEvents.captionDoubleClick, 2);
    gWindowEvents.captionDoubleClick = 0;
    gWindowMaximized = 1;
    EXPECT_EQ(OnTitleDoubleClick(gWindows[0]), 1);
    EXPECT_EQ(gWindowEvents.captionDoubleClick, 0);
    gCaptionDoubleClickOption = 0;
}

struct SizingCase {
    int edge;
    PlatRect in;
    PlatRect out;
};

TEST_F(WindowProcTest, SizingKeepsTheAspect)
{
    gWindowFrameOptions[0] = 1;  // sizing frame: extras 16 x 39 on this backend
    ASSERT_EQ(MakeWindow(0, 800, 600), 1);
    int32_t ew, eh;
    ASSERT_EQ(GetWindowFrameSize(0, &ew, &eh), 0);
    ASSERT_EQ(ew, 16);
    ASSERT_EQ(eh, 39);
    // The game is 4:3. Right edge to 1016 x 639 means client 1000 x 600; the height follows the
    // width, 1000*3/4 = 750, so the window is 750 + 39 = 789 high.
    const SizingCase cases[] = {
        // Right edge to a client width of 1000: the client becomes 1000 x 750.
        {PLAT_WMSZ_RIGHT, {0, 0, 1016, 639}, {0, 0, 1016, 789}},
        {PLAT_WMSZ_BOTTOM, {0, 0, 816, 789}, {0, 0, 1016, 789}},
        // Height implies a wider client: the right edge moves.
        {PLAT_WMSZ_BOTTOMRIGHT, {0, 0, 816, 789}, {0, 0, 1016, 789}},
        // Width implies a taller client: the bottom edge moves.
        {PLAT_WMSZ_BOTTOMRIGHT, {0, 0, 1016, 639}, {0, 0, 1016, 789}},
        {PLAT_WMSZ_TOPLEFT, {100, 100, 816, 789}, {-100, 100, 1016, 789}},
        {PLAT_WMSZ_TOPLEFT, {100, 100, 1016, 639}, {100, -50, 1016, 789}},
    };
    // For the top-left edge the opposite corner stays put: 800 wide becomes 1000, so x moves 200
    // left, 100 to -100; 600 high becomes 750, so y moves 150 up, 100 to -50.
    for (const SizingCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.edge);
        PlatRect r = c.in;
        // The rect goes by address in lParam and the sizing handler changes it in place.
        PlatSendMessage(0, PLAT_MSG_SIZING, (uint64_t)c.edge, (int64_t)(intptr_t)&r);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.w, c.out.w);
        EXPECT_EQ(r.h, c.out.h);
    }
}

// The largest 2:1 client on the 1920-wide screen is 1920 x 960, plus the 16 x 39 frame 1936 x 999.
// The smallest is 200 x 100, a quarter of the 800 x 400 game on each side, which becomes 216 x
// 139.
TEST_F(WindowProcTest, TrackingLimitsFitTheScreen)
{
    gWindowFrameOptions[0] = 1;
    ASSERT_EQ(MakeWindow(0, 800, 400), 1);
    gBackBufferSize = {800, 400};
    PlatMinMaxInfo info = {};
    PlatSendMessage(0, PLAT_MSG_GETMINMAXINFO, 0, (int64_t)(intptr_t)&info);
    EXPECT_EQ(info.maxTrackSize.x, 1936);
    EXPECT_EQ(info.maxTrackSize.y, 999);
    EXPECT_EQ(info.minTrackSize.x, 216);
    EXPECT_EQ(info.minTrackSize.y, 139);
    // The min-max message leaves the back buffer allocated and 800 wide.
    EXPECT_NE(gBackBuffer, nullptr);
    EXPECT_EQ(gBackBufferSize.w, 800);
    // The same limits reach the platform as client sizes.
    HeadlessWindow hw;
    PlatHeadlessGetWindow(0, &hw);
    EXPECT_EQ(hw.maxW, 1920);
    EXPECT_EQ(hw.maxH, 960);
    EXPECT_EQ(hw.minW, 200);
    EXPECT_EQ(hw.minH, 100);
}

// The 2500 x 1500 client is cut to the 1920 x 1080 screen and fitted to 4:3: height 1080 gives
// width 1080*4/3 = 1440. Client size and back buffer follow.
TEST_F(WindowProcTest, DraggedLargerThanTheScreenIsClampedThenFitted)
{
    gWindowFrameOptions[0] = 1;
    ASSERT_EQ(MakeWindow(0, 640, 480), 1);
    Pump();
    PlatRect r = {0, 0, 2500 + 16, 1500 + 39};
    PlatWindowSetRect(0, &r);
    Pump();
    HeadlessWindow hw;
    PlatHeadlessGetWindow(0, &hw);
    EXPECT_EQ(hw.clientW, 1440);
    EXPECT_EQ(hw.clientH, 1080);
    EXPECT_EQ(gClientSize.w, 1440);
    EXPECT_EQ(gClientSize.h, 1080);
    EXPECT_EQ(gBackBufferSize.w, 1440);
    EXPECT_EQ(gBackBufferSize.h, 1080);
    EXPECT_NE(gBackBuffer, nullptr);
}

// With a 0 x 0 game the aspect is taken as 1.0. Client width 300 - 16 = 284 gives client height
// 284, so the window is 284 + 39 = 323 high.
TEST_F(WindowProcTest, ZeroGameSizeNeverDivides)
{
    gWindowFrameOptions[0] = 1;
    ASSERT_EQ(MakeWindow(0, 0, 0), 1);
    Pump();
    PlatRect r = {0, 0, 300, 200};
    PlatWindowSetRect(0, &r);
    Pump();
    PlatSendMessage(0, PLAT_MSG_SIZING, PLAT_WMSZ_RIGHT, (int64_t)(intptr_t)&r);
    EXPECT_EQ(r.h, 200 + (300 - 16) - (200 - 39));  // aspect 1.0
    EXPECT_EQ(gQuitRequested, 0);
}

// Window 1 keeps the set position (50, 60), but its client returns to the 160 x 120 game size.
TEST_F(WindowProcTest, SubWindowSnapsBackToItsGameSize)
{
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    ASSERT_EQ(MakeWindow(1, 160, 120), 1);
    Pump();
    PlatRect r = {50, 60, 400, 400};
    PlatWindowSetRect(1, &r);
    Pump();
    HeadlessWindow hw;
    PlatHeadlessGetWindow(1, &hw);
    EXPECT_EQ(hw.clientW, 160);
    EXPECT_EQ(hw.clientH, 120);
    EXPECT_EQ(hw.x, 50);
    EXPECT_EQ(hw.y, 60);
}

TEST_F(WindowProcTest, MaximiseAndRestoreKeepTheWindowedSizes)
{
    ASSERT_EQ(MakeWindow(0, 640, 480), 1);
    gClientSize = {640, 480};
    // The 640 x 480 screen buffer is set up before maximising.
    ASSERT_EQ(ResizeScreenBuffer(640, 480, 640, 480), 0);
    PlatWindowShow(0, PLAT_SHOW_NORMAL);
    Pump();
    PlatPostMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_MAXIMIZE, 0);
    Pump();
    EXPECT_EQ(gWindowMaximized, 1);
    HeadlessWindow hw;
    PlatHeadlessGetWindow(0, &hw);
    EXPECT_EQ(hw.maximized, 1);
    EXPECT_NE(hw.flags & PLAT_WINDOW_RESIZABLE, 0u);  // frame added for maximising
    EXPECT_EQ(hw.maxW, 0);                            // no tracking limit while maximised
    EXPECT_EQ(gClientSize.w, hw.clientW);
    EXPECT_EQ(gClientSize.h, hw.clientH);
    // Fitted into the maximised client: 4:3 inside 1904 x 1001.
    EXPECT_EQ(gBackBufferSize.h, hw.clientH);
    // The back buffer takes the whole client height and a width of 640 * height / 480.
    EXPECT_EQ(gBackBufferSize.w, 640 * hw.clientH / 480);

    PlatPostMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_RESTORE, 0);
    Pump();
    PlatHeadlessGetWindow(0, &hw);
    EXPECT_EQ(gWindowMaximized, 0);
    EXPECT_EQ(hw.maximized, 0);
    // Restoring removes the frame added for maximising and brings back 640 x 480 with the 1440 x
    // 1080 limits.
    EXPECT_EQ(hw.flags & PLAT_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(gClientSize.w, 640);
    EXPECT_EQ(gClientSize.h, 480);
    EXPECT_EQ(gBackBufferSize.w, 640);
    EXPECT_EQ(gBackBufferSize.h, 480);
    EXPECT_EQ(hw.clientW, 640);
    EXPECT_EQ(hw.clientH, 480);
    EXPECT_EQ(hw.maxW, 1440);
    EXPECT_EQ(hw.maxH, 1080);
}

TEST_F(WindowProcTest, MinimisingKeepsThePictureAndDeactivates)
{
    gWindowFrameOptions[0] = 1;
    ASSERT_EQ(MakeWindow(0, 640, 480), 1);
    gClientSize = {640, 480};
    gBackBufferSize = {640, 480};
    PlatWindowShow(0, PLAT_SHOW_NORMAL);
    Pump();
    PlatPostMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_MINIMIZE, 0);
    Pump();
    // Minimising keeps the client and back buffer sizes; the input step then marks the window
    // inactive.
    EXPECT_EQ(PlatWindowIsMinimized(0), 1);
    EXPECT_EQ(gClientSize.w, 640);
    EXPECT_EQ(gBackBufferSize.h, 480);
    gWindows[0]->active = 1;
    UpdateInputState();
    EXPECT_EQ(gWindows[0]->active, 0);
}

TEST_F(WindowProcTest, MovingToAnotherMonitorFollowsIt)
{
    // Monitor one sits at the origin and is primary; monitor two lies to its right from x 1920.
    PlatMonitor mons[2] = {};
    mons[0].rect = {0, 0, 1920, 1080};
    mons[0].work = {0, 0, 1920, 1040};
    mons[0].primary = 1;
    strcpy(mons[0].name, "one");
    mons[1].rect = {1920, 0, 1280, 1024};
    mons[1].work = {1920, 0, 1280, 1000};
    strcpy(mons[1].name, "two");
    PlatHeadlessSetMonitors(mons, 2);
    gGpuDrawing = 1;
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    Pump();
    // x 2200 lies inside monitor two (1920 to 3200), so the display state takes its index and its
    // 1280 x 1024 size and, with GPU drawing on, requests a device reset.
    PlatWindowSetPosition(0, 2200, 100);
    Pump();
    EXPECT_EQ(gMonitorDeviceIndex, 1);
    EXPECT_EQ(gScreenSize.w, 1280);
    EXPECT_EQ(gScreenSize.h, 1024);
    EXPECT_EQ(gMonitorRect.left, 1920);
    EXPECT_EQ(gDeviceResetRequested, 1);
    gDeviceResetRequested = 0;
    PlatWindowSetPosition(0, 2300, 100);
    Pump();
    EXPECT_EQ(gDeviceResetRequested, 0);  // same monitor: no second reset
}

// A drag layer node with a 2 x 1 image (black, then not black) under a group
// node that carries a layer at (0, 0).
struct DragLayers {
    // Both layers and nodes live in this struct, and pixels points into its own array, so it must
    // outlive any drag region that refers to it.
    LayerObject parentLayer = {};
    LayerObject layer = {};
    ObjectNode parent = {};
    ObjectNode node = {};
    uint32_t pixels[2] = {0xFF000000u, 0xFF000001u};

    DragLayers()
    {
        layer.width = 2;
        layer.height = 1;
        layer.bufferWidth = 2;
        layer.bufferHeight = 1;
        layer.pixels = (uint8_t *)pixels;
        parent.payload = &parentLayer;
        node.payload = &layer;
        node.parent = &parent;
    }
};

TEST_F(WindowProcTest, DragStartsOnlyOnANonBlackPixel)
{
    DragLayers d;
    gDragRegion = {1, &d.layer, &d.node};
    WindowRecord *rec = gWindows[0];
    struct {
        int x;
        int expectDrag;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}};
    for (auto c : cases) {
        gDragRequest = {0, 0};
        rec->mouseX = c.x;
        rec->mouseY = 0;
        OnLeftButtonDown(rec, PlatMakeLParam(c.x, 0));
        EXPECT_EQ(gDragRequest.window, c.expectDrag ? 1 : 0) << "x " << c.x;
    }
    // The click is reported as button 1 whether or not a drag starts.
    EXPECT_EQ(gWindowEvents.lastMouseButton, 1u);

    // A layer without pixels is never read.
    d.layer.pixels = nullptr;
    gDragRequest = {0, 0};
    rec->mouseX = 1;
    OnLeftButtonDown(rec, 0);
    EXPECT_EQ(gDragRequest.window, 0);
}

// The input step turns a pending request into a caption-hit non-client button-down on window 0's
// queue, carrying the same packed position, and clears the request.
TEST_F(WindowProcTest, DragRequestIsPostedByTheInputStep)
{
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    Pump();
    gDragRequest = {1, PlatMakeLParam(3, 4)};
    UpdateInputState();
    EXPECT_EQ(gDragRequest.window, 0);
    PlatMessage m;
    ASSERT_EQ(PlatPeekMessage(&m, 1), 1);
    EXPECT_EQ(m.message, (uint32_t)PLAT_MSG_NCLBUTTONDOWN);
    EXPECT_EQ(m.wParam, (uint64_t)PLAT_HT_CAPTION);
    EXPECT_EQ(m.lParam, PlatMakeLParam(3, 4));
}

TEST_F(WindowProcTest, DroppedFoldersEndInABackslash)
{
    char dir[] = "/tmp/kotave-drop-XXXXXX";
    // mkdtemp fills in the Xs of dir in place.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/a.txt";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::string missing = std::string(dir) + "/gone";
    // A file, a folder and a path that does not exist, in that order.
    const char *paths[] = {file.c_str(), dir, missing.c_str()};
    ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    PlatPostMessage(0, PLAT_MSG_DROPFILES, PlatDropCreate(paths, 3), 0);
    Pump();
    ASSERT_EQ(gDroppedFiles.count, 3u);
    std::string n0 = gDroppedFiles.names[0], n1 = gDroppedFiles.names[1], n2 = gDroppedFiles.names[2];
    EXPECT_NE(n0.back(), '\\');
    EXPECT_EQ(n1.back(), '\\');
    EXPECT_EQ(n2.back(), '\\');  // unreadable attributes count as a folder
    // The folder's name is its path plus one added backslash.
    EXPECT_EQ(n1.substr(0, n1.size() - 1).size(), strlen(dir));

    // An empty drop leaves an empty list.
    PlatPostMessage(0, PLAT_MSG_DROPFILES, PlatDropCreate(nullptr, 0), 0);
    Pump();
    EXPECT_EQ(gDroppedFiles.count, 0u);
    unlink(file.c_str());
    rmdir(dir);
}

TEST_F(WindowProcTest, AtMost65536DroppedFiles)
{
    // There are 70000 paths under a folder that does not exist, and only the first 65536 are kept.
    std::vector<std::string> names(70000);
    std::vector<const char *> paths(70000);
    for (size_t i = 0; i < names.size(); i++) {
        names[i] = "/nonexistent/kotave/" + std::to_string(i);
        paths[i] = names[i].c_str();
    }
    OnDropFiles(PlatDropCreate(paths.data(), (int)paths.size()));
    EXPECT_EQ(gDroppedFiles.count, 65536u);
    // Frees the list so later tests start empty.
    ClearDroppedFiles();
}

TEST_F(WindowProcTest, PaintWithNothingToDrawIsBlack)
{
    ASSERT_EQ(MakeWindow(0, 4, 3), 1);
    // The white fill comes first, so zero bytes show the paint wrote black; 4 x 3 pixels of 4
    // bytes give 48 presented bytes.
    PlatWindowFillRect(0, nullptr, 0xFFFFFFFFu);
    PlatPostMessage(0, PLAT_MSG_PAINT, 0, 0);
    Pump();
    HeadlessWindow hw;
    PlatHeadlessGetWindow(0, &hw);
    ASSERT_EQ(hw.presented.size(), 4u * 3 * 4);
    EXPECT_EQ(hw.presented[0], 0);
    EXPECT_EQ(hw.presented[1], 0);
    EXPECT_EQ(hw.presented[2], 0);

    // Once presentation is there, painting goes through it.
    static int redraws;
    redraws = 0;
    // Once the redraw hook is set, a paint calls it once.
    gWindowProcHooks.redrawWindow = [](WindowRecord *) { redraws++; };
    PlatPostMessage(0, PLAT_MSG_PAINT, 0, 0);
    Pump();
    EXPECT_EQ(redraws, 1);
}

// The real main loop around the window procedure: it must end, not hang.
struct MainLoopTest : WindowFixture {
    // Frame hooks are global, so the originals are saved here and restored in TearDown.
    FrameStepHooks savedHooks;
    void SetUp() override
    {
        WindowFixture::SetUp();
        savedHooks = gFrameHooks;
        // Only input polling and update run, so the loop pumps messages and input without drawing.
        gFrameHooks = FrameStepHooks{};
        gFrameHooks.pollInput = PollKeyboardAndMouse;
        gFrameHooks.updateInput = UpdateInputState;
        ResetFrameLoopState();
        ASSERT_EQ(MakeWindow(0, 320, 240), 1);
    }
    void TearDown() override
    {
        gFrameHooks = savedHooks;
        ResetFrameLoopState();
        WindowFixture::TearDown();
    }
};

TEST_F(MainLoopTest, AnsweringYesToTheCloseBoxEndsTheLoop)
{
    PlatHeadlessQueueAnswer(PLAT_IDYES);
    PlatPostMessage(0, PLAT_MSG_SYSCOMMAND, PLAT_SC_CLOSE, 0);
    // RunMainLoop returns 0 and clears gRunning once the yes answer destroys window 0, within at
    // most two frames.
    EXPECT_EQ(RunMainLoop(), 0);
    EXPECT_EQ(gRunning, 0);
    EXPECT_EQ(PlatWindowExists(0), 0);
    EXPECT_LE(gFrameCount, 2u);
}

TEST_F(MainLoopTest, FatalErrorInAWindowMessageEndsTheLoop)
{
    // A close box that only reports would keep the window; the quit request
    // raised by the message must still end the run.
    gWindows[0]->closeMode = CLOSE_MODE_REPORT;
    // The 20000 x 10000 screen is past the 8192 side limit the size tests use, and the min-max
    // message must raise the fatal 100010 report and a quit request.
    gScreenSize = {20000, 10000};
    gBackBufferSize = {320, 240};
    PlatMinMaxInfo info = {};
    PlatPostMessage(0, PLAT_MSG_GETMINMAXINFO, 0, (int64_t)(intptr_t)&info);
    EXPECT_EQ(RunMainLoop(), 0);
    EXPECT_EQ(gQuitRequested, 1);
    EXPECT_EQ(PlatWindowExists(0), 0);
    EXPECT_NE(ReportJson().find("{\"code\": 100010, \"fatal\": true"), std::string::npos);
}

}  // namespace window_proc_test
