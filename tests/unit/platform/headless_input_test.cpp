// Headless input and display: the values tests set, seen through the
// engine's polling functions.
#include "platform/display.h"
#include "platform/headless/headless.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <cstring>

namespace headless_input_test {

struct HeadlessInputTest : ::testing::Test {
    // Resets input, cursor, joystick and monitor values so each test starts from the defaults.
    void SetUp() override { PlatHeadlessReset(); }
    void TearDown() override { PlatHeadlessReset(); }
};

TEST_F(HeadlessInputTest, KeyboardSnapshotHoldsKeysAndMouseButtons)
{
    PlatHeadlessSetKey(0x41, 1);
    PlatHeadlessSetKey(0x0D, 1);
    // A key that is set and then released reads as up again.
    PlatHeadlessSetKey(0x0D, 0);
    PlatHeadlessSetMouseButtons(PLAT_MOUSE_LEFT | PLAT_MOUSE_MIDDLE);
    uint8_t keys[256];
    // Filled with 0x55 so that any entry the snapshot leaves unwritten fails the check below.
    memset(keys, 0x55, sizeof keys);
    ASSERT_EQ(PlatKeyboardSnapshot(keys), 0);
    for (int vk = 0; vk < 256; vk++) {
        // The left and middle mouse buttons appear at entries 1 and 4. Down entries read 0x80 and
        // all others read 0.
        bool down = vk == 0x41 || vk == 1 || vk == 4;
        EXPECT_EQ(keys[vk], down ? 0x80 : 0) << vk;
    }
    EXPECT_EQ(PlatMouseButtons(), (uint32_t)(PLAT_MOUSE_LEFT | PLAT_MOUSE_MIDDLE));
}

TEST_F(HeadlessInputTest, CursorClientPositionIsRelativeToTheClientArea)
{
    // A 200 by 100 client area placed at 300,400.
    PlatWindowDesc d{1, "w", 200, 100, 300, 400, 0};
    ASSERT_EQ(PlatWindowCreate(&d), 0);
    PlatWindowInfo info;
    ASSERT_EQ(PlatWindowGetInfo(1, &info), 0);
    // Puts the screen cursor 15 right of the client origin and 3 above it.
    PlatHeadlessSetCursorScreen(info.client.x + 15, info.client.y - 3);
    int x = 0, y = 0;
    ASSERT_EQ(PlatCursorClientPos(1, &x, &y), 0);
    EXPECT_EQ(x, 15);
    EXPECT_EQ(y, -3);  // above the client area, on the caption
    // Warping takes client coordinates, so the screen position is the client origin plus 7,9.
    ASSERT_EQ(PlatCursorWarpClient(1, 7, 9), 0);
    ASSERT_EQ(PlatCursorScreenPos(&x, &y), 0);
    EXPECT_EQ(x, info.client.x + 7);
    EXPECT_EQ(y, info.client.y + 9);
    // Window 2 does not exist, so reading the cursor relative to it fails.
    EXPECT_LT(PlatCursorClientPos(2, &x, &y), 0);
}

TEST_F(HeadlessInputTest, JoysticksAreCountedUpToSixteenAndFailedReadsKeepValues)
{
    PlatHeadlessSetJoystickCount(20);
    // Twenty sticks are asked for, and the count stops at 16.
    EXPECT_EQ(PlatJoystickCount(), 16);
    PlatJoystickState s{};
    s.axes[0] = 65535;
    s.axes[1] = 0;
    // Sets the top and bottom button bits to check that all 32 bits pass through.
    s.buttons = 0x80000001u;
    PlatHeadlessSetJoystick(3, &s);
    PlatJoystickState got{};
    ASSERT_EQ(PlatJoystickRead(3, &got), 0);
    EXPECT_EQ(got.axes[0], 65535u);
    EXPECT_EQ(got.buttons, 0x80000001u);
    ASSERT_EQ(PlatJoystickRead(0, &got), 0);  // an untouched stick rests at the centre
    EXPECT_EQ(got.axes[0], 32767u);
    EXPECT_EQ(got.pov, 0xFFFFu);
    // Passing nullptr unplugs stick 3. The read then fails and must leave got untouched.
    PlatHeadlessSetJoystick(3, nullptr);
    got.buttons = 5;
    EXPECT_LT(PlatJoystickRead(3, &got), 0);
    EXPECT_EQ(got.buttons, 5u);
    // Index 16 is one past the last stick.
    EXPECT_LT(PlatJoystickRead(16, &got), 0);
}

TEST_F(HeadlessInputTest, WindowsBelongToTheMonitorHoldingTheirCentre)
{
    PlatMonitor m[2] = {};
    // The primary monitor is 1920 by 1080, with a work area 40 rows shorter.
    m[0].rect = PlatRect{0, 0, 1920, 1080};
    m[0].work = PlatRect{0, 0, 1920, 1040};
    m[0].primary = 1;
    // The second monitor starts right where the primary ends. Rects are x, y, width, height.
    m[1].rect = PlatRect{1920, 0, 1280, 1024};
    m[1].work = m[1].rect;
    PlatHeadlessSetMonitors(m, 2);
    EXPECT_EQ(PlatMonitorCount(), 2);
    int w = 0, h = 0;
    // The desktop size is the primary's rect, not the union of both monitors.
    ASSERT_EQ(PlatDesktopSize(&w, &h), 0);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    struct Case {
        int x, y, monitor;
    } cases[] = {
        {100, 100, 0}, {2000, 10, 1}, {5000, 500, 1}, {-300, 2000, 0}, {1919, 1079, 0}, {1920, 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlatMonitorFromPoint(c.x, c.y), c.monitor) << c.x << "," << c.y;

    // The centre is at 1800+320 = 2120 across, which is past 1920.
    PlatWindowDesc d{0, "w", 640, 480, 1800, 100, 0};  // centre lies on the second monitor
    ASSERT_EQ(PlatWindowCreate(&d), 0);
    EXPECT_EQ(PlatMonitorOfWindow(0), 1);
    PlatDisplayMode mode;
    ASSERT_EQ(PlatDisplayModeCurrent(1, &mode), 0);
    // The current mode takes its width from the monitor rect.
    EXPECT_EQ(mode.width, 1280);
    EXPECT_EQ(mode.bitsPerPixel, 32);
    EXPECT_GT(PlatDisplayModeCount(0), 0);
}

}  // namespace headless_input_test
