// Display state of the main window.
#include "core/display_state.h"

#include <cstdlib>

#include "platform/pixel_share.h"

uint8_t gFullscreen = 0;
uint8_t gWindowMaximized = 0;
uint8_t gScaleMode = 1;
DisplaySize gScreenSize = {0, 0};
MonitorRect gMonitorRect = {0, 0, 0, 0};
DisplaySize gClientSize = {0, 0};
DisplaySize gBackBufferSize = {0, 0};
uint8_t *gBackBuffer = nullptr;
DisplayPoint gClientOffset = {0, 0};
uint8_t gBlockScreensaver = 1;

double GameAspect(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 1.0;
    return (double)width / (double)height;
}

int64_t MulDivOr(int64_t value, int64_t num, int64_t den, int64_t fallback)
{
    if (den == 0)
        return fallback;
    // The multiply comes before the divide, so MulDivOr(7, 3, 2, 0) is 21 / 2 = 10, where dividing
    // first would give 7 / 2 * 3 = 9.
    return value * num / den;
}

void ResetDisplayState(void)
{
    gFullscreen = 0;
    gWindowMaximized = 0;
    gScaleMode = 1;
    gScreenSize = {0, 0};
    gMonitorRect = {0, 0, 0, 0};
    gClientSize = {0, 0};
    gBackBufferSize = {0, 0};
    // A picture buffer (graphics/image_buffer.h): heap memory or a view.
    if (!PlatReleasePixelView(gBackBuffer))
        free(gBackBuffer);
    // Setting the pointer to null lets a second reset neither release nor free the same buffer
    // again.
    gBackBuffer = nullptr;
    gClientOffset = {0, 0};
    gBlockScreensaver = 1;
}
