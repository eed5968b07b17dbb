// The system facts start-up gathers, with their start-of-run values.
#include "core/system_info.h"

SystemInfo gSystemInfo;
uint32_t gDirectXVersion;
uint8_t gWorkFolderReadOnly;
int32_t gDesktopBitsPerPixel = 32;
