// Chooses the backend at start and shuts the platform down.
#include "platform/backend.h"
#include "platform/font_ahead.h"
#include "platform/fonts.h"
#include "platform/overlay.h"

#include "platform/report.h"
#include "platform/settings.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

const PlatBackend *gPlatBackend = nullptr;

static std::recursive_mutex sInitMutex;
static int sAtExitRegistered;

static void WriteReportAtExit(void) { PlatReportWriteIfRequested(); }

static int WantSdl(void)
{
    const char *choice = getenv("KOTAVE_PLATFORM");
    if (choice && *choice)
        return strcmp(choice, "sdl") == 0;
    const char *x11 = getenv("DISPLAY");
    const char *wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

int PlatInitWith(const PlatBackend *backend)
{
    if (!backend)
        return PLAT_ERR_ARG;
    std::lock_guard<std::recursive_mutex> g(sInitMutex);
    if (gPlatBackend)
        PlatShutdown();
    if (backend->init && backend->init() < 0)
        return PLAT_ERR;
    gPlatBackend = backend;
    PlatReportSetBackend(backend->name);
    if (!sAtExitRegistered) {
        sAtExitRegistered = 1;
        atexit(WriteReportAtExit);
    }
    return 0;
}

int PlatInit(void)
{
    std::lock_guard<std::recursive_mutex> g(sInitMutex);
    if (gPlatBackend)
        return 0;
    int rc = PlatCheckSettings();
    const char *choice = getenv("KOTAVE_PLATFORM");
    bool asked = choice && strcmp(choice, "sdl") == 0;
    if (rc == 0 && WantSdl()) {
        const PlatBackend *sdl = PlatSdlBackend();
        if (sdl && PlatInitWith(sdl) == 0)
            return 0;
        // A player with a display expects a window: a run nobody sees (exit
        // 0, nothing printed) is worse than stopping with the reason.
        if (asked)
            PlatSayProblem("KOTAVE_PLATFORM=sdl, but no window can be opened: %s", PlatSdlInitError());
        else
            PlatSayProblem("no window can be opened: %s (KOTAVE_PLATFORM=headless runs without one)",
                           PlatSdlInitError());
        rc = PLAT_ERR;
    }
    // Whatever failed, the platform stands (headless), so that nothing that
    // follows finds none; the caller ends the run on a negative result.
    if (PlatInitWith(PlatHeadlessBackend()) < 0)
        return PLAT_ERR;
    return rc;
}

const PlatBackend *PlatCurrentBackend(void)
{
    if (!gPlatBackend)
        PlatInit();
    return gPlatBackend;
}

const char *PlatBackendName(void) { return PlatCurrentBackend()->name; }

void PlatShutdown(void)
{
    std::lock_guard<std::recursive_mutex> g(sInitMutex);
    if (!gPlatBackend)
        return;
    PlatDisplayMode mode;
    if (PlatDisplayModeCurrent(0, &mode) == 0)
        PlatReportSetDisplayMode(mode.width, mode.height);
    // The engine's procedures are gone by now: windows still standing are
    // destroyed without them.
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++) {
        PlatSetWindowProc(i, nullptr, nullptr);
        if (PlatWindowExists(i))
            PlatWindowDestroy(i);
    }
    if (gPlatBackend->shutdown)
        gPlatBackend->shutdown();
    gPlatBackend = nullptr;
    PlatOverlayReset();
    PlatFontEndPrefetch();
    PlatFontDropAhead();
    PlatClearMessages();
    PlatReportWriteIfRequested();
}
