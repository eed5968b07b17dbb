// What start-up learns about the system it runs on (the probe, the DirectX
// check, the desktop depth, the working folder), read by the system values.
#pragma once
#include <cstdint>

#include "platform/clock.h"

struct SystemInfo {
    uint8_t osCode;  // 1..19 refused, 65+ composition switch and E-mote, 80+ touch
    uint32_t processorCount;
    int32_t screenBitsPerPixel;
    int32_t screenRefreshHz;  // -1 below 60 (the system's "default")
    PlatLocalTime startTime;  // when start-up reached the input devices
};
extern SystemInfo gSystemInfo;
extern uint32_t gDirectXVersion;
extern uint8_t gWorkFolderReadOnly;
extern int32_t gDesktopBitsPerPixel;  // the desktop colour depth for the display-mode switch
