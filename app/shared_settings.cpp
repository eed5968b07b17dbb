// Start-of-run values of the settings read by the window code (see the header).
#include "app/shared_settings.h"

__attribute__((weak)) uint8_t gWindowFrameOptions[3] = {0, 1, 0};
__attribute__((weak)) char gWindowTitle[264] = " ";
__attribute__((weak)) uint8_t gCaptionDoubleClickOption = 0;
__attribute__((weak)) uint8_t gGpuDrawing = 0;
__attribute__((weak)) uint8_t gDeviceResetRequested = 0;
__attribute__((weak)) uint8_t gMenuStripOpen = 1;
__attribute__((weak)) DragRegion gDragRegion = {0, nullptr, nullptr};
