// The engine option settings (the values of "ktcfg.dat"), the copy of the
// command line that scripts read, and the save folder: filled at start-up by
// app/options.cpp, read by every subsystem.
#pragma once
#include <cstdint>

enum { kCommandLineSlots = 9, kCommandLineMaxArgs = 8 };

struct CommandLine {
    char *slot[kCommandLineSlots];  // [0] the program, [1..8] arguments; never null after the copy
    int count;                      // arguments, at most 8
};
extern CommandLine gCommandLine;

enum { kOptionValueCount = 32, kOptionFileBytes = 128 };

// Settings the option file changes (their readers are named beside them).
extern uint8_t gMovieUseDirectShow;     // window movies: 1 DirectShow, 0 MCI
extern uint8_t gUseSse;                 // the SSE span kernels may be chosen
extern uint8_t gUseSse2;                // the SSE2 span kernels may be chosen
extern uint8_t gMultiThreadedDrawing;   // 0: one worker at most
extern uint8_t gFullscreenChangesMode;  // 1: fullscreen switches the display mode
struct TextureStageMode {
    uint8_t cpuFallback;  // 1 bilinear, 0 nearest-neighbour presentation
};
extern TextureStageMode gTextureStageMode;
extern uint32_t gOption10;  // stored for the scripts
extern uint8_t gNoHardwareVertexProcessing;
extern uint32_t gTextureFormat;        // 21 A8R8G8B8, 26 A4R4G4B4
extern uint32_t gTextureBitsPerPixel;  // 32 or 16
extern uint8_t gDitherTextures;
extern uint8_t gDisableDesktopComposition;
extern int32_t gTileBounds[2];      // texture tile width/height bound; 0 no limit
extern uint8_t gSamplerFilters[3];  // magnification, minification, mip mapping

enum { kSaveFolderCap = 1100 };
extern char gSaveFolder[kSaveFolderCap];  // code page 932, "\"-separated, ends with "\"
extern uint32_t gSaveFolderMode;
