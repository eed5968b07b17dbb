// The input table, the mouse in game pixels, joysticks, cursor auto-hide and
// the pause clock, driven through the headless backend frame by frame.
#include "window_test_fixture.h"

#include "platform/input.h"

namespace input_test {

// Every input test starts with window 0 at 640 x 480, shown and pumped until active, so each case
// begins with gActiveWindow at 0.
struct InputTest : WindowFixture {
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_EQ(MakeWindow(0, 640, 480), 1);
        PlatWindowShow(0, PLAT_SHOW_NORMAL);
        Pump();
        ASSERT_EQ(gWindows[0]->active, 1);
    }

    // Puts the cursor at a point of window 0's client area.
    static void CursorAtClient(int x, int y)
    {
        // The headless cursor takes screen coordinates, so the client origin from the window info
        // is added to the client point.
        PlatWindowInfo info;
        PlatWindowGetInfo(0, &info);
        PlatHeadlessSetCursorScreen(info.client.x + x, info.client.y + y);
    }
};

// Keyboard key used throughout; the counter tests also check that KEY_ANY mirrors its hold count.
const int kA = 0x41;

// One way to press and release within a single frame: the message pair, its wParam and the table
// index that must latch.
struct LatchCase {
    const char *name;
    uint32_t down, up;  // messages posted in the same frame
    uint64_t wParam;
    int key;
};

// Both messages are queued before the same Frame(), yet the table must show one held frame (hold
// count 1, one press) and the release only on the next frame (hold count -1), with the press count
// still 1.
TEST_F(InputTest, PressAndReleaseWithinOneFrameStillLatches)
{
    const LatchCase cases[] = {
        {"key", PLAT_MSG_KEYDOWN, PLAT_MSG_KEYUP, (uint64_t)kA, kA},
        {"left", PLAT_MSG_LBUTTONDOWN, PLAT_MSG_LBUTTONUP, 0, KEY_MOUSE_LEFT},
        {"right", PLAT_MSG_RBUTTONDOWN, PLAT_MSG_RBUTTONUP, 0, KEY_MOUSE_RIGHT},
        {"middle", PLAT_MSG_MBUTTONDOWN, PLAT_MSG_MBUTTONUP, 0, KEY_MOUSE_MIDDLE},
    };
    for (const LatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // ResetInputState runs between cases so counts left by the previous button cannot carry
        // over; the first Frame() settles the cursor inside the client before the press.
        ResetInputState();
        CursorAtClient(10, 10);
        Frame();
        PlatPostMessage(0, c.down, c.wParam, PlatMakeLParam(10, 10));
        PlatPostMessage(0, c.up, c.wParam, PlatMakeLParam(10, 10));
        Frame();
        EXPECT_EQ(gKeyHoldCounts[c.key], 1);
        EXPECT_EQ(gKeyState[c.key], KEY_PRESSED);
        EXPECT_EQ(gKeyPressCounts[c.key], 1u);
        if (c.key == kA) {
            EXPECT_EQ(gKeyHoldCounts[KEY_ANY], 1);
        }
        Frame();
        EXPECT_EQ(gKeyHoldCounts[c.key], -1);
        EXPECT_EQ(gKeyState[c.key], KEY_RELEASED);
        EXPECT_EQ(gKeyPressCounts[c.key], 1u);
    }
}

// Two polls before one UpdateInputState: the first sees A down, the second sees it up, and the
// press must still count as one held frame.
TEST_F(InputTest, PressSeenByOnePollOfSeveralStillLatches)
{
    PlatHeadlessSetKey(kA, 1);
    PollKeyboardAndMouse();
    PlatHeadlessSetKey(kA, 0);
    PollKeyboardAndMouse();
    UpdateInputState();
    EXPECT_EQ(gKeyHoldCounts[kA], 1);
    EXPECT_EQ(gKeyPressCounts[kA], 1u);
}

// Hold counts run up while held and down while released, restarting at 1 or -1 at each change;
// presses count the up-to-down changes, so "DUDU" gives 1, -1, 1, -1 with two presses.
struct CounterCase {
    const char *downs;           // 'D' held during the frame, 'U' up
    std::vector<int64_t> holds;  // hold count after each frame
    uint64_t presses;
};

TEST_F(InputTest, HoldAndPressCountersOverFrames)
{
    const CounterCase cases[] = {
        {"DDDUU", {1, 2, 3, -1, -2}, 1},
        {"UUD", {-1, -2, 1}, 1},
        {"DUDU", {1, -1, 1, -1}, 2},
        {"DDUDD", {1, 2, -1, 1, 2}, 2},
    };
    for (const CounterCase &c : cases) {
        SCOPED_TRACE(c.downs);
        // ResetInputState clears the counts, so "UUD" starts at -1 instead of continuing the
        // previous case; A is let go after each case for the same reason.
        ResetInputState();
        for (size_t f = 0; c.downs[f]; f++) {
            PlatHeadlessSetKey(kA, c.downs[f] == 'D');
            Frame();
            EXPECT_EQ(gKeyHoldCounts[kA], c.holds[f]) << "frame " << f;
            // Key 0 follows any keyboard key.
            EXPECT_EQ(gKeyHoldCounts[KEY_ANY], c.holds[f]) << "frame " << f;
        }
        EXPECT_EQ(gKeyPressCounts[kA], c.presses);
        PlatHeadlessSetKey(kA, 0);
    }
    // Indexes nobody polls stay at 0.
    EXPECT_EQ(gKeyHoldCounts[0x0A], 0);
    EXPECT_EQ(gKeyHoldCounts[300], 0);
}

// Deactivation releases held keys in the frame the message arrives, while the mouse position stays
// at the last point read inside, (5, 6), even though the cursor moved to (50, 60).
TEST_F(InputTest, SwitchingAwayReleasesEveryKey)
{
    CursorAtClient(5, 6);
    PlatHeadlessSetKey(kA, 1);
    Frame();
    EXPECT_EQ(gKeyHoldCounts[kA], 1);
    EXPECT_EQ(gActiveWindow, 0);
    PlatPostMessage(0, PLAT_MSG_ACTIVATE, PLAT_WA_INACTIVE, 0);
    CursorAtClient(50, 60);
    Frame();
    EXPECT_EQ(gActiveWindow, -1);
    EXPECT_EQ(gKeyHoldCounts[kA], -1);
    EXPECT_EQ(gKeyState[kA], KEY_RELEASED);
    // Mouse positions keep their last values.
    EXPECT_EQ(gWindows[0]->mouseX, 5);
    EXPECT_EQ(gWindows[0]->mouseY, 6);
}

// A letterbox case: the client point, the expected game point and the two outside flags.
struct MouseCase {
    int cx, cy;  // client position
    int x, y;    // game position
    uint8_t outside, margin;
};

// The 640 x 480 picture is scaled by 1080 / 480 = 2.25 and shifted 240 right, so game x = (client
// x - 240) / 2.25 with the fraction dropped toward zero: 960 gives 320, 100 gives -62, -5 gives
// -108, 1679 gives 639, and y 1085 gives 482.
TEST_F(InputTest, MouseInGamePixelsWithLetterbox)
{
    // A 640 x 480 game shown as 1440 x 1080 at (240, 0).
    gBackBufferSize = {1440, 1080};
    gClientOffset = {240, 0};
    // -62 lies within the 240-pixel bar, which is 106 game pixels wide, so only the outside flag
    // is set; -108 is past it and sets the margin flag as well.
    const MouseCase cases[] = {
        {960, 540, 320, 240, 0, 0}, {100, 0, -62, 0, 1, 0},  // left bar: inside the margin (106)
        {-5, 0, -108, 0, 1, 1},     {960, 1085, 320, 482, 1, 1}, {1679, 1079, 639, 479, 0, 0},
    };
    for (const MouseCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cx << ", " << c.cy);
        CursorAtClient(c.cx, c.cy);
        PollKeyboardAndMouse();
        EXPECT_EQ(gWindows[0]->mouseX, c.x);
        EXPECT_EQ(gWindows[0]->mouseY, c.y);
        EXPECT_EQ(gWindows[0]->mouseOutside, c.outside);
        EXPECT_EQ(gWindows[0]->mouseOutsideMargin, c.margin);
    }
    // A window without a platform window reads outside.
    PollKeyboardAndMouse();
    EXPECT_EQ(gWindows[1]->mouseOutside, 1);
    EXPECT_EQ(gWindows[1]->mouseOutsideMargin, 1);
}

// With no letterbox the picture fills the 640-wide client, so x 700 is outside: a click there
// counts no press, but a button pressed inside keeps counting while dragged out (hold 2) and
// releases normally.
TEST_F(InputTest, ClickOutsideTheMarginIsIgnoredButAHeldButtonStays)
{
    CursorAtClient(700, 10);  // right of the 640 x 480 picture, no margin
    PlatHeadlessSetMouseButtons(PLAT_MOUSE_LEFT);
    PlatPostMessage(0, PLAT_MSG_LBUTTONDOWN, 0, PlatMakeLParam(700, 10));
    Frame();
    EXPECT_LE(gKeyHoldCounts[KEY_MOUSE_LEFT], 0);
    EXPECT_EQ(gKeyPressCounts[KEY_MOUSE_LEFT], 0u);
    PlatHeadlessSetMouseButtons(0);
    Frame();

    CursorAtClient(10, 10);
    PlatHeadlessSetMouseButtons(PLAT_MOUSE_LEFT);
    Frame();
    EXPECT_EQ(gKeyHoldCounts[KEY_MOUSE_LEFT], 1);
    CursorAtClient(700, 10);
    Frame();
    EXPECT_EQ(gKeyHoldCounts[KEY_MOUSE_LEFT], 2);
    PlatHeadlessSetMouseButtons(0);
    Frame();
    EXPECT_EQ(gKeyHoldCounts[KEY_MOUSE_LEFT], -1);
}

// Wheel deltas of +120 and -120 map to the away and towards keys; these and KEY_MOUSE_MOVED hold
// for exactly one frame and read -1 on the next frame without any new message.
TEST_F(InputTest, WheelAndMovementLastOneFrame)
{
    CursorAtClient(10, 10);
    struct {
        int delta;
        int key;
    } cases[] = {{120, KEY_WHEEL_AWAY}, {-120, KEY_WHEEL_TOWARDS}};
    for (auto c : cases) {
        PlatPostMessage(0, PLAT_MSG_MOUSEWHEEL, (uint64_t)PlatMakeLParam(0, c.delta), 0);
        PlatPostMessage(0, PLAT_MSG_MOUSEMOVE, 0, PlatMakeLParam(10, 10));
        Frame();
        EXPECT_EQ(gKeyHoldCounts[c.key], 1);
        EXPECT_EQ(gKeyHoldCounts[KEY_MOUSE_MOVED], 1);
        Frame();
        EXPECT_EQ(gKeyHoldCounts[c.key], -1);
        EXPECT_EQ(gKeyHoldCounts[KEY_MOUSE_MOVED], -1);
    }
    // Outside the picture and its margin the wheel is ignored.
    CursorAtClient(700, 10);
    PlatPostMessage(0, PLAT_MSG_MOUSEWHEEL, (uint64_t)PlatMakeLParam(0, 120), 0);
    Frame();
    EXPECT_LT(gKeyHoldCounts[KEY_WHEEL_AWAY], 0);
}

// Builds a joystick reading with every axis at 32767, the value these tests use for rest, then
// sets the first two axes and the buttons.
static PlatJoystickState Stick(uint32_t x, uint32_t y, uint32_t buttons)
{
    PlatJoystickState s = {};
    for (int a = 0; a < PLAT_JOYSTICK_AXES; a++)
        s.axes[a] = 32767;
    s.axes[0] = x;
    s.axes[1] = y;
    s.buttons = buttons;
    s.pov = 0xFFFF;
    return s;
}

// InitJoysticks returns 0 when none are present; with 20 reported it returns 1 but keeps only 16.
TEST_F(InputTest, JoysticksAbsentOrUnreadableReadAsReleased)
{
    PlatHeadlessSetJoystickCount(0);
    EXPECT_EQ(InitJoysticks(), 0);
    EXPECT_EQ(gJoysticks.count, 0);

    PlatHeadlessSetJoystickCount(20);
    EXPECT_EQ(InitJoysticks(), 1);
    EXPECT_EQ(gJoysticks.count, 16);

    PlatHeadlessSetJoystickCount(3);
    gJoysticksPresent = (uint8_t)InitJoysticks();
    gJoystickInputEnabled = 1;
    // 32768 on both axes, one above rest, already reads as down and right (directions 1 and 3),
    // while 0, 0 reads as up and left (0 and 2); 0x80000001 sets buttons 0 and 31.
    PlatJoystickState rest = Stick(32767, 32767, 0);
    PlatJoystickState pushed = Stick(32768, 32768, 0x80000001u);
    PlatJoystickState upLeft = Stick(0, 0, 0);
    PlatHeadlessSetJoystick(0, &rest);
    PlatHeadlessSetJoystick(1, &pushed);
    PlatHeadlessSetJoystick(2, nullptr);  // counted but never readable
    Frame();
    // Joystick 0 at rest and unreadable joystick 2 must show each of their kJoystickKeyStride keys
    // released.
    for (int d = 0; d < kJoystickKeyStride; d++) {
        EXPECT_EQ(gKeyHoldCounts[kJoystickKeyBase + d], -1) << "joystick 0 key " << d;
        EXPECT_EQ(gKeyHoldCounts[kJoystickKeyBase + 2 * kJoystickKeyStride + d], -1)
            << "joystick 2 key " << d;
    }
    const int64_t j1Down = JoystickDirectionKey(1, 1), j1Right = JoystickDirectionKey(1, 3);
    EXPECT_EQ(gKeyHoldCounts[j1Down], 1);
    EXPECT_EQ(gKeyHoldCounts[j1Right], 1);
    EXPECT_EQ(gKeyHoldCounts[JoystickDirectionKey(1, 0)], -1);
    EXPECT_EQ(gKeyHoldCounts[JoystickButtonKey(1, 0)], 1);
    EXPECT_EQ(gKeyHoldCounts[JoystickButtonKey(1, 31)], 1);
    // The expected value spells out the layout: base 384, 36 keys per joystick, four direction
    // keys and then the buttons, so button 31 of joystick 1 is 384 + 36 + 4 + 31.
    EXPECT_EQ(JoystickButtonKey(1, 31), 384 + 36 + 35);

    PlatHeadlessSetJoystick(0, &upLeft);
    PlatHeadlessSetJoystick(1, nullptr);  // unplugged while pushed
    Frame();
    EXPECT_EQ(gKeyHoldCounts[JoystickDirectionKey(0, 0)], 1);
    EXPECT_EQ(gKeyHoldCounts[JoystickDirectionKey(0, 2)], 1);
    // A joystick that stops reading releases the keys it held on the next frame.
    EXPECT_EQ(gKeyHoldCounts[j1Down], -1);
    EXPECT_EQ(gKeyHoldCounts[j1Right], -1);
    EXPECT_EQ(gKeyHoldCounts[JoystickButtonKey(1, 31)], -1);
}

// Timers 0, 1 and 3 run while timer 2 is stopped; the 5000 ms spent inactive are taken out of the
// running ones so they still read 1000 ms, the stopped one keeps its baseTime, and gPauseStart is
// cleared on return.
TEST_F(InputTest, PauseClockStandsTimersStillWhileInactive)
{
    // gRunWhileInactive at 0 lets deactivation pause; the next test leaves it unset and sees no
    // pause, so its 700 ms count fully.
    gRunWhileInactive = 0;
    StartScriptTimers(PlatClockMs());
    gScriptTimers[2].running = 0;
    gScriptTimers[2].stopStamp = PlatClockMs();
    uint32_t base2 = gScriptTimers[2].baseTime;
    Frame();
    PlatClockAdvance(1000);
    EXPECT_EQ(ScriptTimerElapsed(0), 1000u);

    PlatPostMessage(0, PLAT_MSG_ACTIVATE, PLAT_WA_INACTIVE, 0);
    Frame();
    EXPECT_EQ(gInactivePause, 1);
    PlatClockAdvance(5000);
    PlatPostMessage(0, PLAT_MSG_ACTIVATE, PLAT_WA_ACTIVE, 0);
    Frame();
    EXPECT_EQ(gInactivePause, 0);
    for (int i : {0, 1, 3})
        EXPECT_EQ(ScriptTimerElapsed(i), 1000u) << "timer " << i;
    EXPECT_EQ(gScriptTimers[2].baseTime, base2);
    EXPECT_EQ(gPauseStart, 0u);
}

TEST_F(InputTest, NoPauseWhenRunningWhileInactive)
{
    StartScriptTimers(PlatClockMs());
    PlatPostMessage(0, PLAT_MSG_ACTIVATE, PLAT_WA_INACTIVE, 0);
    Frame();
    EXPECT_EQ(gInactivePause, 0);
    PlatClockAdvance(700);
    PlatPostMessage(0, PLAT_MSG_ACTIVATE, PLAT_WA_ACTIVE, 0);
    Frame();
    EXPECT_EQ(ScriptTimerElapsed(0), 700u);
}

// With gCaptionPauseEnabled set, pressing the caption pauses until release, so 300 ms spent
// holding it leave timer 0 at 0.
TEST_F(InputTest, HoldingTheCaptionPausesWhenAsked)
{
    StartScriptTimers(PlatClockMs());
    gCaptionPauseEnabled = 1;
    PlatPostMessage(0, PLAT_MSG_NCLBUTTONDOWN, PLAT_HT_CAPTION, 0);
    Pump();
    EXPECT_EQ(gInactivePause, 1);
    PlatClockAdvance(300);
    PlatPostMessage(0, PLAT_MSG_NCLBUTTONUP, PLAT_HT_CAPTION, 0);
    Pump();
    EXPECT_EQ(gInactivePause, 0);
    EXPECT_EQ(ScriptTimerElapsed(0), 0u);
}

// The cursor is still shown 2500 ms after the hide timer starts and hides one millisecond later,
// in the platform too; a held key does not keep it shown, while a mouse move shows it and stops
// the timer.
TEST_F(InputTest, CursorHidesAfterTheDelayAndMovementShowsIt)
{
    CursorAtClient(10, 10);
    PlatHeadlessSetKey(kA, 1);
    Frame();
    EXPECT_EQ(gWindows[0]->cursorHideRunning, 1);
    PlatClockAdvance(2500);
    Frame();
    EXPECT_EQ(gCursorState.shown, 1);
    PlatClockAdvance(1);
    Frame();
    EXPECT_EQ(gCursorState.shown, 0);
    EXPECT_EQ(PlatHeadlessCursorShown(), 0);

    PlatHeadlessSetKey(kA, 0);
    PlatPostMessage(0, PLAT_MSG_MOUSEMOVE, 0, PlatMakeLParam(11, 10));
    Frame();
    EXPECT_EQ(gCursorState.shown, 1);
    EXPECT_EQ(PlatHeadlessCursorShown(), 1);
    EXPECT_EQ(gWindows[0]->cursorHideRunning, 0);
}

// Script-facing accessors check indexes: 0 to 1023 for the key table, joysticks 0 to 15 with
// directions 0 to 3 and buttons 0 to 31, timer 4 reads 0; reads outside give 0 and writes give -1.
TEST_F(InputTest, KeyIndexesFromScriptsAreChecked)
{
    gKeyHoldCounts[1023] = 5;
    EXPECT_EQ(KeyHoldCountAt(1023), 5);
    EXPECT_EQ(KeyHoldCountAt(1024), 0);
    EXPECT_EQ(KeyHoldCountAt(-1), 0);
    EXPECT_EQ(KeyPressCountAt(INT64_MAX), 0u);
    EXPECT_EQ(SetKeyHoldCountAt(1024, 1), -1);
    EXPECT_EQ(SetKeyPressCountAt(-5, 1), -1);
    EXPECT_EQ(SetKeyHoldCountAt(2, 9), 0);
    EXPECT_EQ(gKeyHoldCounts[2], 9);
    EXPECT_EQ(JoystickDirectionKey(16, 0), -1);
    EXPECT_EQ(JoystickDirectionKey(0, 4), -1);
    EXPECT_EQ(JoystickButtonKey(15, 32), -1);
    EXPECT_EQ(JoystickButtonKey(15, 31), 384 + 36 * 15 + 35);
    EXPECT_EQ(ScriptTimerElapsed(4), 0u);
}

}  // namespace input_test
