// The public display functions.
#include "platform/display.h"

#include "platform/backend.h"

#include <climits>

// A backend without monitorCount, or one that reports none, still counts as one monitor, so index
// 0 is always in range for the functions below.
int PlatMonitorCount(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    int n = b->monitorCount ? b->monitorCount() : 0;
    return n < 1 ? 1 : n;
}

// The output is zeroed before the index is checked, so a caller that ignores the result reads an
// all-zero monitor on a bad index or an unsupported backend.
int PlatMonitorGet(int i, PlatMonitor *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    *out = PlatMonitor{};
    if (i < 0 || i >= PlatMonitorCount())
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    return b->monitorGet ? b->monitorGet(i, out) : PLAT_ERR_UNSUPPORTED;
}

int PlatDesktopSize(int *w, int *h)
{
    PlatMonitor m;
    // Monitor 0 is the fallback when no monitor is flagged primary; if it cannot be read, m stays
    // zeroed (PlatMonitorGet clears it), the search is skipped, and both sizes come back as 0
    // along with the error.
    int rc = PlatMonitorGet(0, &m);
    for (int i = 0, n = PlatMonitorCount(); rc == 0 && i < n; i++) {
        PlatMonitor c;
        if (PlatMonitorGet(i, &c) == 0 && c.primary) {
            m = c;
            break;
        }
    }
    if (w)
        *w = m.rect.w;
    if (h)
        *h = m.rect.h;
    return rc;
}

// Squared distance from a point to a rectangle (0 inside).
static long long DistanceToRect(int x, int y, const PlatRect &r)
{
    // The far edges are exclusive: for r.x = 0 and r.w = 100, x = 105 gives dx = 105 - 99 = 6. The
    // 64-bit sums and squares keep large coordinates from overflowing.
    long long dx = 0, dy = 0;
    if (x < r.x)
        dx = (long long)r.x - x;
    else if (x >= (long long)r.x + r.w)
        dx = (long long)x - ((long long)r.x + r.w - 1);
    if (y < r.y)
        dy = (long long)r.y - y;
    else if (y >= (long long)r.y + r.h)
        dy = (long long)y - ((long long)r.y + r.h - 1);
    return dx * dx + dy * dy;
}

int PlatMonitorFromPoint(int x, int y)
{
    int best = 0;
    long long bestDistance = LLONG_MAX;
    for (int i = 0, n = PlatMonitorCount(); i < n; i++) {
        PlatMonitor m;
        if (PlatMonitorGet(i, &m) < 0)
            continue;
        long long d = DistanceToRect(x, y, m.rect);
        // Strict less-than keeps the lower index on a tie, and when no monitor can be read the
        // answer falls back to monitor 0.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int PlatMonitorOfWindow(int index)
{
    PlatRect r;
    if (PlatWindowGetRect(index, &r) < 0)
        return PLAT_ERR_NO_WINDOW;
    return PlatMonitorFromPoint(r.x + r.w / 2, r.y + r.h / 2);
}

int PlatDisplayModeCurrent(int monitor, PlatDisplayMode *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    *out = PlatDisplayMode{};
    const PlatBackend *b = PlatCurrentBackend();
    return b->displayModeCurrent ? b->displayModeCurrent(monitor, out) : PLAT_ERR_UNSUPPORTED;
}

int PlatDisplayModeCount(int monitor)
{
    const PlatBackend *b = PlatCurrentBackend();
    return b->displayModeCount ? b->displayModeCount(monitor) : 0;
}

int PlatDisplayModeGet(int monitor, int i, PlatDisplayMode *out)
{
    if (!out)
        return PLAT_ERR_ARG;
    *out = PlatDisplayMode{};
    const PlatBackend *b = PlatCurrentBackend();
    return b->displayModeGet ? b->displayModeGet(monitor, i, out) : PLAT_ERR_UNSUPPORTED;
}

int PlatScreenSaverAllow(int on)
{
    const PlatBackend *b = PlatCurrentBackend();
    return b->screenSaverAllow ? b->screenSaverAllow(on ? 1 : 0) : PLAT_ERR_UNSUPPORTED;
}
