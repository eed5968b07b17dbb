// Headless monitors, display modes, keyboard, mouse and joysticks: values
// that tests set.
#include "platform/headless/headless.h"

#include <cstring>
#include <mutex>
#include <vector>

// This single mutex guards every device value below; each reader and setter takes it before
// touching them.
static std::mutex sDevicesMutex;
static std::vector<PlatMonitor> sMonitors;
static std::vector<PlatDisplayMode> sModes;
// Indexed by key code: 0x80 marks a key held down and 0 a key up.
static uint8_t sKeys[256];
static uint32_t sButtons;
static int sCursorX, sCursorY;
static int sCursorShown = 1;
static int sScreenSaverAllowed = 1;
static int sJoystickCount;
static PlatJoystickState sJoysticks[PLAT_JOYSTICK_MAX];
static int sJoystickReadable[PLAT_JOYSTICK_MAX];

// The caller must hold sDevicesMutex. This rebuilds the whole device set: one primary monitor at
// 1920x1080 whose work area is 40 rows shorter, eight modes from 640x480 to 1920x1080, no keys or
// buttons, the cursor shown at 0,0, the screen saver allowed, and zero joysticks.
static void DefaultsLocked(void)
{
    sMonitors.clear();
    PlatMonitor m{};
    m.rect = PlatRect{0, 0, 1920, 1080};
    m.work = PlatRect{0, 0, 1920, 1040};
    m.primary = 1;
    strcpy(m.name, "HEADLESS-1");
    sMonitors.push_back(m);
    sModes.clear();
    static const int kSizes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                                    {1280, 1024}, {1366, 768}, {1600, 900}, {1920, 1080}};
    for (const auto &s : kSizes)
        sModes.push_back(PlatDisplayMode{s[0], s[1], 32, 60});
    memset(sKeys, 0, sizeof sKeys);
    sButtons = 0;
    sCursorX = sCursorY = 0;
    sCursorShown = 1;
    sScreenSaverAllowed = 1;
    sJoystickCount = 0;
    for (int i = 0; i < PLAT_JOYSTICK_MAX; i++) {
        sJoysticks[i] = PlatJoystickState{};
        for (int a = 0; a < PLAT_JOYSTICK_AXES; a++)
            sJoysticks[i].axes[a] = 32767;
        sJoysticks[i].pov = 0xFFFF;
        // Every slot starts readable, so a read of a default slot fails only because of the
        // joystick count.
        sJoystickReadable[i] = 1;
    }
}

// Fills the defaults lazily if no reset has run yet. After that the list cannot become empty,
// because SetMonitors refuses an empty list, so the sMonitors[0] fallbacks below always have a
// monitor to read.
static void EnsureLocked(void)
{
    if (sMonitors.empty())
        DefaultsLocked();
}

void HeadlessDevicesReset(void)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    DefaultsLocked();
}

void PlatHeadlessSetMonitors(const PlatMonitor *monitors, int count)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    // Defaults come first; otherwise, with the list still empty, a later EnsureLocked would run
    // DefaultsLocked and overwrite the monitors set here.
    EnsureLocked();
    // A null or empty list is ignored and the current monitors stay.
    if (!monitors || count < 1)
        return;
    sMonitors.assign(monitors, monitors + count);
}

void PlatHeadlessSetDisplayModes(const PlatDisplayMode *modes, int count)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    // Without this, a later lazy default would replace the modes set here.
    EnsureLocked();
    sModes.clear();
    // A null list or a count of 0 leaves no modes at all, so DisplayModeCount returns 0.
    if (modes && count > 0)
        sModes.assign(modes, modes + count);
}

int HeadlessMonitorCount(void)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    return (int)sMonitors.size();
}

int HeadlessMonitorGet(int i, PlatMonitor *out)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    if (i < 0 || i >= (int)sMonitors.size())
        return PLAT_ERR_ARG;
    *out = sMonitors[i];
    return 0;
}

// Returns the first primary monitor's work area, or the first monitor's if none is marked primary.
PlatRect HeadlessPrimaryWorkArea(void)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    for (const PlatMonitor &m : sMonitors)
        if (m.primary)
            return m.work;
    return sMonitors[0].work;
}

// Rects are half-open. With the default 1920x1080 monitor, the point (1919,0) lies inside it and
// (1920,0) does not, so (1920,0) falls back to the primary monitor.
PlatRect HeadlessMonitorRectAt(int x, int y)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    for (const PlatMonitor &m : sMonitors)
        if (x >= m.rect.x && x < m.rect.x + m.rect.w && y >= m.rect.y && y < m.rect.y + m.rect.h)
            return m.rect;
    for (const PlatMonitor &m : sMonitors)
        if (m.primary)
            return m.rect;
    return sMonitors[0].rect;
}

// Reports the monitor's own size, except that monitor 0 reports the mode a fullscreen window set.
// HeadlessChangedMode takes the desktop mutex while this one is held, so these two locks are
// always taken in this order.
int HeadlessDisplayModeCurrent(int monitor, PlatDisplayMode *out)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    if (monitor < 0 || monitor >= (int)sMonitors.size())
        return PLAT_ERR_ARG;
    *out = PlatDisplayMode{sMonitors[monitor].rect.w, sMonitors[monitor].rect.h, 32, 60};
    PlatDisplayMode changed;
    if (monitor == 0 && HeadlessChangedMode(&changed))
        *out = changed;
    return 0;
}

// Every valid monitor shares the same mode list; a bad monitor index reports no modes instead of
// an error.
int HeadlessDisplayModeCount(int monitor)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    if (monitor < 0 || monitor >= (int)sMonitors.size())
        return 0;
    return (int)sModes.size();
}

int HeadlessDisplayModeGet(int monitor, int i, PlatDisplayMode *out)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    if (monitor < 0 || monitor >= (int)sMonitors.size() || i < 0 || i >= (int)sModes.size())
        return PLAT_ERR_ARG;
    *out = sModes[i];
    return 0;
}

int HeadlessScreenSaverAllow(int on)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    sScreenSaverAllowed = on;
    return 0;
}

int PlatHeadlessScreenSaverAllowed(void)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    return sScreenSaverAllowed;
}

// Codes outside 0 to 255 are ignored, so the 256-byte table is never overrun.
void PlatHeadlessSetKey(int vk, int down)
{
    if (vk < 0 || vk > 255)
        return;
    std::lock_guard<std::mutex> g(sDevicesMutex);
    sKeys[vk] = down ? 0x80 : 0;
}

void PlatHeadlessSetMouseButtons(uint32_t buttons)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    // Bits other than the three buttons are dropped. The buttons are also mirrored into key slots
    // 1, 2 and 4, so a keyboard snapshot shows them as held keys.
    sButtons = buttons & (PLAT_MOUSE_LEFT | PLAT_MOUSE_RIGHT | PLAT_MOUSE_MIDDLE);
    sKeys[1] = (sButtons & PLAT_MOUSE_LEFT) ? 0x80 : 0;
    sKeys[2] = (sButtons & PLAT_MOUSE_RIGHT) ? 0x80 : 0;
    sKeys[4] = (sButtons & PLAT_MOUSE_MIDDLE) ? 0x80 : 0;
}

void PlatHeadlessSetCursorScreen(int x, int y)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    sCursorX = x;
    sCursorY = y;
}

int PlatHeadlessCursorShown(void)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    return sCursorShown;
}

// The count is clamped at 0 but has no upper cap; JoystickRead checks both the count and
// PLAT_JOYSTICK_MAX.
void PlatHeadlessSetJoystickCount(int count)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    sJoystickCount = count < 0 ? 0 : count;
}

void PlatHeadlessSetJoystick(int i, const PlatJoystickState *state)
{
    if (i < 0 || i >= PLAT_JOYSTICK_MAX)
        return;
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    // A null state makes the slot unreadable while keeping its last stored values, so reads of it
    // fail until a real state is set again.
    sJoystickReadable[i] = state != nullptr;
    if (state)
        sJoysticks[i] = *state;
}

// The caller's buffer must hold 256 bytes.
int HeadlessKeyboardSnapshot(uint8_t keys[256])
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    memcpy(keys, sKeys, 256);
    return 0;
}

uint32_t HeadlessMouseButtons(void)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    return sButtons;
}

int HeadlessCursorScreenPos(int *x, int *y)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    *x = sCursorX;
    *y = sCursorY;
    return 0;
}

// Goes through the public setter, which takes the lock itself; taking it here as well would
// deadlock on the non-recursive mutex.
int HeadlessCursorWarpScreen(int x, int y)
{
    PlatHeadlessSetCursorScreen(x, y);
    return 0;
}

int HeadlessCursorShow(int on)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    sCursorShown = on;
    return 0;
}

int HeadlessJoystickCount(void)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    return sJoystickCount;
}

int HeadlessJoystickRead(int i, PlatJoystickState *out)
{
    std::lock_guard<std::mutex> g(sDevicesMutex);
    EnsureLocked();
    // A read fails past the count, past the slot array, or on a slot made unreadable by
    // SetJoystick with null.
    if (i < 0 || i >= sJoystickCount || i >= PLAT_JOYSTICK_MAX || !sJoystickReadable[i])
        return PLAT_ERR;
    *out = sJoysticks[i];
    return 0;
}
