// Start-of-run values of the settings read by the window code (see the header).
#include "core/shared_settings.h"

uint8_t gWindowFrameOptions[3] = {0, 1, 0};
char gWindowTitle[264] = " ";
uint8_t gCaptionDoubleClickOption = 0;
uint8_t gGpuDrawing = 0;
uint8_t gDeviceResetRequested = 0;
uint8_t gMenuStripOpen = 1;
DragRegion gDragRegion = {0, nullptr, nullptr};
