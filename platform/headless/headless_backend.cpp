// The headless backend's table, start, stop and event wait.
#include "platform/headless/headless.h"

#include "platform/clock.h"
#include "platform/overlay.h"
#include "platform/sync.h"

static int HeadlessInit(void)
{
    HeadlessWindowsReset();
    HeadlessDevicesReset();
    HeadlessDesktopReset();
    return 0;
}

static void HeadlessShutdown(void)
{
    HeadlessAudioClose();
    HeadlessWindowsReset();
}

static void HeadlessPump(void) {}

// Nothing arrives from outside, but other threads may post: a finite wait
// on the real clock waits for them; on the virtual clock, or for ever, it
// returns at once so a headless run never hangs.
static void HeadlessWait(uint32_t timeoutMs)
{
    if (timeoutMs == PLAT_WAIT_INFINITE || PlatClockIsVirtual())
        return;
    PlatQueueWait(timeoutMs);
}

static const PlatBackend kHeadlessBackend = {
    "headless",
    HeadlessInit,
    HeadlessShutdown,
    HeadlessWindowCreate,
    HeadlessWindowDestroy,
    HeadlessWindowShow,
    HeadlessWindowGetInfo,
    HeadlessWindowSetTitle,
    HeadlessWindowSetClientSize,
    HeadlessWindowSetRect,
    HeadlessWindowGetFrameExtents,
    HeadlessFrameExtentsForStyle,
    HeadlessWindowSetStyle,
    HeadlessWindowSetOpacity,
    HeadlessWindowSetMinMaxClientSize,
    HeadlessWindowRaise,
    HeadlessWindowSetFullscreen,
    HeadlessWindowAcceptDrops,
    HeadlessWindowSetZOrder,
    HeadlessWindowFlash,
    HeadlessWindowSetRegion,
    HeadlessWindowBlit,
    HeadlessWindowStretchBlit,
    HeadlessWindowFillRect,
    HeadlessWindowPresent,
    HeadlessWindowSurface,
    nullptr,  // invalidate: the platform posts the paint message
    HeadlessPump,
    HeadlessWait,
    nullptr,  // wake: the queue's own signal is enough
    HeadlessFrameBegun,
    HeadlessMessageBox,
    HeadlessErrorDialog,
    HeadlessInputBox,
    HeadlessPopupMenu,
    HeadlessChooseFile,
    HeadlessChooseFolder,
    HeadlessMonitorCount,
    HeadlessMonitorGet,
    HeadlessDisplayModeCurrent,
    HeadlessDisplayModeCount,
    HeadlessDisplayModeGet,
    HeadlessScreenSaverAllow,
    HeadlessOtherWindowsList,
    HeadlessOtherWindowPlace,
    HeadlessKeyboardSnapshot,
    HeadlessMouseButtons,
    HeadlessCursorScreenPos,
    HeadlessCursorWarpScreen,
    HeadlessCursorShow,
    HeadlessCursorSetSystem,
    HeadlessCursorSetPicture,
    HeadlessJoystickCount,
    HeadlessJoystickRead,
    HeadlessAudioOpen,
    HeadlessAudioClose,
    HeadlessAudioDeviceCount,
    HeadlessAudioDeviceGet,
    HeadlessPreviewCreate,
    HeadlessPreviewDraw,
    HeadlessPreviewWait,
    HeadlessPreviewDestroy,
    HeadlessWindowDrawInto,
    nullptr,  // windowX11Id: no window system
    HeadlessWindowSetMenuBar,
    HeadlessMenuStripCreate,
    HeadlessMenuStripSetMenu,
    HeadlessMenuStripShow,
    HeadlessMenuStripDestroy,
    HeadlessTrayIconSet,
    HeadlessTrayIconRemove,
    HeadlessTraySetMenu,
    HeadlessClipboardSetText,
    HeadlessClipboardGetText,
    HeadlessEditFieldCreate,
    HeadlessEditFieldDestroy,
    HeadlessEditFieldSetText,
    HeadlessEditFieldGetText,
    HeadlessEditFieldFocus,
    HeadlessTextDialog,
    nullptr,  // glContextCreate: no window system; the card has EGL or nothing
    nullptr,
    nullptr,
};

const PlatBackend *PlatHeadlessBackend(void) { return &kHeadlessBackend; }

void PlatHeadlessReset(void)
{
    if (gPlatBackend != &kHeadlessBackend)
        PlatInitWith(&kHeadlessBackend);
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        PlatSetWindowProc(i, nullptr, nullptr);
    HeadlessWindowsReset();
    HeadlessDialogsReset();
    HeadlessAnswersReset();
    HeadlessMenusReset();
    HeadlessDevicesReset();
    HeadlessDesktopReset();
    HeadlessClipboardReset();
    HeadlessAudioReset();
    PlatOverlayReset();
    HeadlessPreviewReset();
    PlatClearMessages();
}
