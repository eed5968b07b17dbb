// Monitors and display modes.
#pragma once
#include <cstdint>
#include "platform/window.h"

struct PlatDisplayMode {
    int width, height;
    int bitsPerPixel;
    int refreshHz;  // 0 when unknown
};

struct PlatMonitor {
    PlatRect rect;  // the whole monitor on the virtual screen
    PlatRect work;  // without panels and task bars
    int primary;
    char name[64];  // device name (UTF-8), never empty for a real monitor
};

int PlatDesktopSize(int *w, int *h);  // the primary monitor
int PlatMonitorCount(void);           // at least 1
int PlatMonitorGet(int i, PlatMonitor *out);
int PlatMonitorFromPoint(int x, int y);  // nearest monitor's number
int PlatMonitorOfWindow(int index);      // monitor holding the window's centre
int PlatDisplayModeCurrent(int monitor, PlatDisplayMode *out);
int PlatDisplayModeCount(int monitor);
int PlatDisplayModeGet(int monitor, int i, PlatDisplayMode *out);
int PlatScreenSaverAllow(int on);
