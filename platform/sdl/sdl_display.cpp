// Monitors, display modes and the screen saver through SDL's video displays.
#include "platform/sdl/sdl_internal.h"

#include <cstdio>

int SdlMonitorCount(void)
{
    int n = 0;
    SdlOnMain([&] { n = SDL_GetNumVideoDisplays(); });
    // SDL gives a negative count on failure, so zero or an error is raised to one and callers
    // always see at least one monitor.
    return n < 1 ? 1 : n;
}

int SdlMonitorGet(int i, PlatMonitor *out)
{
    // The result stays PLAT_ERR_ARG when SDL has no bounds for this index, and out is then left
    // untouched.
    int rc = PLAT_ERR_ARG;
    SdlOnMain([&] {
        SDL_Rect r, work;
        if (SDL_GetDisplayBounds(i, &r) < 0)
            return;
        if (SDL_GetDisplayUsableBounds(i, &work) < 0)
            work = r;
        out->rect = PlatRect{r.x, r.y, r.w, r.h};
        out->work = PlatRect{work.x, work.y, work.w, work.h};
        // Only display index 0 is reported as primary.
        out->primary = i == 0;
        const char *name = SDL_GetDisplayName(i);
        if (name && *name)
            snprintf(out->name, sizeof out->name, "%s", name);
        else
            snprintf(out->name, sizeof out->name, "DISPLAY%d", i + 1);
        rc = 0;
    });
    return rc;
}

static void ModeFromSdl(const SDL_DisplayMode &m, PlatDisplayMode *out)
{
    out->width = m.w;
    out->height = m.h;
    // A 32-bit pixel with 24 bits of colour counts as 32 bits, as on Windows.
    int bytes = SDL_BYTESPERPIXEL(m.format);
    // A 3-byte format reports 24 bits and a 4-byte one 32; a 2-byte format falls through to SDL's
    // own bit count, such as 16.
    out->bitsPerPixel = bytes >= 3 ? bytes * 8 : (int)SDL_BITSPERPIXEL(m.format);
    out->refreshHz = m.refresh_rate;
}

int SdlDisplayModeCurrent(int monitor, PlatDisplayMode *out)
{
    int rc = PLAT_ERR_ARG;
    SdlOnMain([&] {
        SDL_DisplayMode m;
        if (SDL_GetCurrentDisplayMode(monitor, &m) < 0)
            return;
        ModeFromSdl(m, out);
        rc = 0;
    });
    return rc;
}

int SdlDisplayModeCount(int monitor)
{
    int n = 0;
    SdlOnMain([&] { n = SDL_GetNumDisplayModes(monitor); });
    // A negative error count becomes zero, so a loop over the modes runs no times.
    return n < 0 ? 0 : n;
}

int SdlDisplayModeGet(int monitor, int i, PlatDisplayMode *out)
{
    int rc = PLAT_ERR_ARG;
    SdlOnMain([&] {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(monitor, i, &m) < 0)
            return;
        ModeFromSdl(m, out);
        rc = 0;
    });
    return rc;
}

int SdlScreenSaverAllow(int on)
{
    SdlOnMain([&] {
        if (on)
            SDL_EnableScreenSaver();
        else
            SDL_DisableScreenSaver();
    });
    return 0;
}
