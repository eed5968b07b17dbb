// The headless desktop around the engine's windows: other programs' windows,
// the display mode a fullscreen window set, a switch that makes mode changes
// fail, and the log of the calls a test cannot see in any window's state.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/report.h"

static std::mutex sDesktopMutex;
static std::vector<PlatOtherWindow> sOthers;
static std::vector<std::string> sCallLog;
static int sRefuseModeChanges;
static int sModeSet;  // a fullscreen window changed the mode of monitor 0
static PlatDisplayMode sMode;

void HeadlessDesktopReset(void)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    sOthers.clear();
    sCallLog.clear();
    sRefuseModeChanges = 0;
    sModeSet = 0;
}

void HeadlessLogCall(const char *fmt, ...)
{
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(sDesktopMutex);
    sCallLog.push_back(line);
}

void PlatHeadlessCallLog(std::vector<std::string> *out)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    *out = sCallLog;
}

void PlatHeadlessRefuseModeChanges(int on)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    sRefuseModeChanges = on;
}

void PlatHeadlessSetOtherWindows(const PlatOtherWindow *windows, int count)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    sOthers.assign(windows, windows + std::max(count, 0));
}

void PlatHeadlessGetOtherWindows(std::vector<PlatOtherWindow> *out)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    *out = sOthers;
}

int HeadlessOtherWindowsList(std::vector<PlatOtherWindow> *out)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    *out = sOthers;
    return 0;
}

int HeadlessOtherWindowPlace(const PlatOtherWindow *place)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    for (PlatOtherWindow &w : sOthers)
        if (w.id == place->id) {
            w.outer = place->outer;
            return 0;
        }
    return PLAT_ERR_ARG;
}

int HeadlessChangeMode(const PlatDisplayMode *mode)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    if (mode) {
        if (sRefuseModeChanges)
            return PLAT_ERR;
        sModeSet = 1;
        sMode = *mode;
        // A smaller desktop pushes the other windows inside it, as a
        // desktop does when its mode changes.
        for (PlatOtherWindow &w : sOthers) {
            w.outer.w = std::min(w.outer.w, mode->width);
            w.outer.h = std::min(w.outer.h, mode->height);
            w.outer.x = std::max(0, std::min(w.outer.x, mode->width - w.outer.w));
            w.outer.y = std::max(0, std::min(w.outer.y, mode->height - w.outer.h));
        }
    } else {
        sModeSet = 0;
    }
    return 0;
}

int HeadlessChangedMode(PlatDisplayMode *out)
{
    std::lock_guard<std::mutex> g(sDesktopMutex);
    if (sModeSet)
        *out = sMode;
    return sModeSet;
}
