// Fullscreen and windowed for window 0, the display mode that fits the game,
// and the places of the other programs' windows around a mode change.
#include "app/display_mode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/menu_bar.h"
#include "app/window_proc.h"
#include "base/alloc.h"
#include "core/engine_options.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/shared_settings.h"
#include "core/system_info.h"
#include "core/window_records.h"
#include "graphics/back_buffer.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/window.h"

SavedWindowedSizes gSavedWindowedSizes;

namespace {

// "PC環境が %d x %d 解像度でのフルスクリーンに対応していません。"
const char kNoFullscreenModeText[] =
    "PC\x8a\xc2\x8b\xab\x82\xaa %d x %d \x89\xf0\x91\x9c\x93\x78\x82\xc5\x82\xcc\x83\x74\x83\x8b"
    "\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x82\xc9\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2"
    "\x82\xdc\x82\xb9\x82\xf1\x81\x42";

// The modes a device lists are looked at up to this many.
const int kModeScanMax = 9999;

struct SavedWindowPlacement {
    PlatOtherWindow place;
};
SavedWindowPlacement *sPlacements;  // kSavedPlacementMax entries, made on first use
int sPlacementCount;

// The monitor's centre, as a client position of window 0.
void CursorToMonitorCentre(int window)
{
    PlatWindowInfo info;
    if (PlatWindowGetInfo(window, &info) < 0 || !info.exists)
        return;
    int cx = gMonitorRect.left + gMonitorRect.width / 2;
    int cy = gMonitorRect.top + gMonitorRect.height / 2;
    PlatCursorWarpClient(window, cx - info.client.x, cy - info.client.y);
}

// The mode of the client size at the desktop depth; 0 when the device lists one.
int FindModeOfClient(int monitor, PlatDisplayMode *out)
{
    int count = PlatDisplayModeCount(monitor);
    for (int i = 0; i < count && i < kModeScanMax; i++) {
        PlatDisplayMode m;
        if (PlatDisplayModeGet(monitor, i, &m) < 0)
            break;
        if (m.width == gClientSize.w && m.height == gClientSize.h && m.bitsPerPixel == gDesktopBitsPerPixel) {
            *out = m;
            return 0;
        }
    }
    return -1;
}

// The windowed sizes saved when fullscreen began come back, and the picture
// buffer with them. The window's own place comes back after the display's
// mode (RestoreWindowPlace): a desktop may have taken the sizes it was given
// while fullscreen for its windowed ones.
void RestoreWindowedSizes(void)
{
    if (gSavedWindowedSizes.client.w > 0 && gSavedWindowedSizes.client.h > 0) {
        gClientSize = gSavedWindowedSizes.client;
        gBackBufferSize = gSavedWindowedSizes.picture;
    }
    gSavedWindowedSizes.client = gSavedWindowedSizes.picture = DisplaySize{0, 0};
    ReallocBackBuffer(gBackBufferSize.w, gBackBufferSize.h);
}

void RestoreWindowPlace(int window)
{
    PlatRect outer = gSavedWindowedSizes.outer;
    gSavedWindowedSizes.outer = PlatRect{0, 0, 0, 0};
    if (window >= 0 && outer.w > 0 && outer.h > 0)
        PlatWindowSetRect(window, &outer);
}

uint32_t WindowFlags(int window)
{
    PlatWindowInfo info;
    return PlatWindowGetInfo(window, &info) == 0 ? info.flags : 0;
}

}  // namespace

int GetWindowMonitorInfo(int window, char *name)
{
    PlatRect r;
    if (PlatWindowGetRect(window, &r) < 0)
        return -1;
    int m = PlatMonitorFromPoint(r.x + r.w / 2, r.y + r.h / 2);
    PlatMonitor mon;
    if (PlatMonitorGet(m, &mon) < 0)
        return -1;
    gMonitorRect = {mon.rect.x, mon.rect.y, mon.rect.w, mon.rect.h};
    gScreenSize = {mon.rect.w, mon.rect.h};
    // Device names as the system gives them may repeat (two monitors of one
    // make): the number in the platform's order names the device.
    if (name)
        snprintf(name, 32, "\\\\.\\DISPLAY%d", m + 1);
    return m;
}

void ClearWindowToBlack(WindowRecord *rec)
{
    int win = WindowHandleIndex(rec);
    if (win < 0 || !PlatWindowExists(win))
        return;
    // The presentation header shows one black pixel stretched over the client.
    rec->bitmapHeader.width = 1;
    rec->bitmapHeader.height = 1;
    static const uint8_t kBlack[4] = {0, 0, 0, 0xFF};
    PlatPicture pixel = {kBlack, 1, 1, 4};
    int cw = 0, ch = 0;
    PlatWindowGetClientSize(win, &cw, &ch);
    PlatRect all = {0, 0, cw, ch};
    PlatWindowStretchBlit(win, &pixel, nullptr, &all);
    PlatWindowPresent(win, (uint32_t)gFrameCount);
}

void RefreshWindowFrame(int window) { PlatWindowSetStyle(window, WindowFlags(window)); }

DisplaySize ChooseFullscreenClientSize(int monitor, int32_t gameWidth, int32_t gameHeight)
{
    DisplaySize screen = gScreenSize;
    if (!gFullscreenChangesMode || screen.h <= 0)
        return screen;
    int64_t aspect = (int64_t)screen.w * 1000 / screen.h;
    DisplaySize choice = {0, 0};
    int count = PlatDisplayModeCount(monitor);
    for (int i = 0; i < count && i < kModeScanMax; i++) {
        PlatDisplayMode m;
        if (PlatDisplayModeGet(monitor, i, &m) < 0)
            break;
        if (m.height <= 0 || (int64_t)m.width * 1000 / m.height != aspect || m.width < gameWidth ||
            m.height < gameHeight || m.bitsPerPixel != gDesktopBitsPerPixel)
            continue;
        if (choice.w == 0 || (m.width < choice.w && m.height < choice.h))
            choice = {m.width, m.height};
    }
    return choice.w ? choice : screen;
}

int ChangeToFullscreenMode(WindowRecord *rec, int monitor)
{
    int win = WindowHandleIndex(rec);
    uint8_t resetBefore = gDeviceResetRequested;
    if (gGpuDrawing)
        gDeviceResetRequested = 1;
    PlatDisplayMode mode;
    int failure = 0;
    if (FindModeOfClient(monitor, &mode) < 0)
        failure = 1;
    else if (PlatWindowSetFullscreen(
                 win, gFullscreenChangesMode ? PLAT_FULLSCREEN_EXCLUSIVE : PLAT_FULLSCREEN_DESKTOP, &mode) <
             0)
        failure = 2;
    if (!failure)
        return 0;
    gDeviceResetRequested = resetBefore;
    gFullscreen = 0;
    int32_t cw = gClientSize.w, ch = gClientSize.h;
    // Back in a window the window has its windowed sizes again, not only
    // the desktop's mode.
    RestoreWindowedSizes();
    RestoreDisplayMode(rec);
    RestoreWindowPlace(win);
    if (failure == 1)
        ShowMessageF("", kNoFullscreenModeText, cw, ch);
    else
        ReportError(kErrDisplayChangeRefused, kNotFatal);
    return -1;
}

void RestoreDisplayMode(WindowRecord *rec)
{
    int win = WindowHandleIndex(rec);
    PlatWindowSetFullscreen(win, PLAT_FULLSCREEN_OFF, nullptr);
    if (!gQuitRequested) {
        uint32_t flags = WindowFlags(win) & ~(uint32_t)(PLAT_WINDOW_BORDERLESS | PLAT_WINDOW_RESIZABLE);
        if (gWindowFrameOptions[0])
            flags |= PLAT_WINDOW_RESIZABLE;
        PlatWindowSetStyle(win, flags);
    }
    RestoreWindowPlacements();
    if (gWindowMaximized) {
        PlatMonitor primary;
        int x = 0, y = 0;
        if (PlatMonitorGet(0, &primary) == 0 && primary.work.w > 0) {
            x = primary.work.x + (primary.work.w - rec->width) / 2;
            y = primary.work.y + (primary.work.h - rec->height) / 2;
        }
        PlatWindowSetPosition(win, x, y);
        PlatPostMessage(win, PLAT_MSG_SYSCOMMAND, PLAT_SC_RESTORE, 0);
    }
    if (!gQuitRequested)
        BuildWindowMenuBar(rec->menuSetName, rec);
}

int SwitchToFullscreen(WindowRecord *rec)
{
    int win = WindowHandleIndex(rec);
    if (win < 0)
        return 0;
    char device[32];
    int monitor = GetWindowMonitorInfo(win, device);
    if (monitor < 0)
        monitor = 0;
    SaveWindowPlacements();
    gSavedWindowedSizes = {gClientSize, gBackBufferSize, PlatRect{0, 0, 0, 0}};
    PlatWindowGetRect(win, &gSavedWindowedSizes.outer);
    RemoveMenuBar(rec);
    gClientSize = ChooseFullscreenClientSize(monitor, rec->width, rec->height);
    ResizeScreenBuffer(rec->width, rec->height, gClientSize.w, gClientSize.h);
    uint32_t flags = WindowFlags(win) & ~(uint32_t)PLAT_WINDOW_RESIZABLE;
    PlatWindowSetStyle(win, flags | PLAT_WINDOW_BORDERLESS);
    if (ChangeToFullscreenMode(rec, monitor) < 0)
        return 0;
    PlatWindowSetPosition(win, gMonitorRect.left, gMonitorRect.top);
    RefreshWindowFrame(win);
    CursorToMonitorCentre(win);
    BuildWindowMenuBar(rec->menuSetName, rec);
    return 0;
}

int SwitchToWindowed(WindowRecord *rec)
{
    int win = WindowHandleIndex(rec);
    RemoveMenuBar(rec);
    RestoreWindowedSizes();
    RestoreDisplayMode(rec);
    RestoreWindowPlace(win);
    if (gGpuDrawing)
        gDeviceResetRequested = 1;
    if (win >= 0) {
        GetWindowMonitorInfo(win, nullptr);  // keeps the old values when it cannot be had
        CursorToMonitorCentre(win);
    }
    return 0;
}

int SetFullscreenMode(int on)
{
    on = on ? 1 : 0;
    if (gFullscreen == on)
        return 0;
    if (on) {
        gFullscreen = 1;
        SwitchToFullscreen(gWindows[0]);
    } else {
        SwitchToWindowed(gWindows[0]);
        gFullscreen = 0;
        gWindowMaximized = 0;
    }
    return 1;
}

// ---- Other programs' windows ------------------------------------------------------

void SaveWindowPlacements(void)
{
    sPlacementCount = 0;
    std::vector<PlatOtherWindow> windows;
    if (PlatOtherWindowsList(&windows) < 0)
        return;
    if (!sPlacements) {
        sPlacements = (SavedWindowPlacement *)KtCalloc(kSavedPlacementMax, sizeof(SavedWindowPlacement));
        if (!sPlacements)
            return;
    }
    for (const PlatOtherWindow &w : windows) {
        if (sPlacementCount >= kSavedPlacementMax)
            break;
        // Hidden, hung and untitled windows and the desktop itself stay
        // where they are.
        if (!w.shown || w.hung || w.titleLength <= 0 || w.desktop)
            continue;
        sPlacements[sPlacementCount++].place = w;
    }
}

void RestoreWindowPlacements(void)
{
    std::vector<PlatOtherWindow> windows;
    if (!sPlacements || PlatOtherWindowsList(&windows) < 0)
        return;
    for (const PlatOtherWindow &w : windows)
        for (int i = 0; i < sPlacementCount; i++)
            if (sPlacements[i].place.id == w.id) {
                PlatOtherWindowPlace(&sPlacements[i].place);
                break;
            }
}

int SavedWindowPlacementCount(void) { return sPlacementCount; }

void ResetDisplayModeState(void)
{
    gSavedWindowedSizes = SavedWindowedSizes{};
    free(sPlacements);
    sPlacements = nullptr;
    sPlacementCount = 0;
}
