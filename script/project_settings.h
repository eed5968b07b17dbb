// The project settings "ktbin\ktcfg.kbn": game size, show flag, title,
// default extension orders, logic thread, debug and sound modes, window-frame
// options and file-source order.
#pragma once
#include <cstdint>

struct RenderTextureSize {
    int32_t w;
    int32_t h;
};

extern uint8_t gDebugMode;
// The project's debug option: the error dialog offers its Edit button.
extern uint8_t gProjectDebugOption;
extern uint8_t gSoundMode;  // 0 no sound, 1 sound, 2 sound required
// The sound line of the settings as written: gSoundMode also falls to 0
// when no sound device opens.
extern uint8_t gSoundModeSetting;
extern RenderTextureSize gRenderTextureSize;

constexpr int kProjectTitleMax = 128;

// 0; 1 after a reported error in the contents (kErrProjectSettings, kErrProjectTitleTooLong); -1 after a
// reported lookup or read failure.
int LoadProjectSettings(void);

// What start-up reads after the load.
int32_t ProjectGameWidth(void);
int32_t ProjectGameHeight(void);
// A new game size (the display-settings command).
void SetProjectGameSize(int32_t width, int32_t height);
uint8_t ProjectShowFlag(void);
const char *ProjectTitle(void);
uint8_t ProjectLogicThreadMode(void);
uint8_t ProjectDebugMode(void);
uint8_t ProjectSoundMode(void);
// The smallest of 256, 512, 1024, 2048 not below size; 4096 above 2048.
int32_t RenderTextureSide(int32_t size);
