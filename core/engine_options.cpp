// The engine option settings, with their start-of-run values.
#include "core/engine_options.h"

CommandLine gCommandLine;

uint8_t gMovieUseDirectShow = 1;
uint8_t gUseSse = 1;
uint8_t gUseSse2 = 1;
uint8_t gMultiThreadedDrawing = 1;
uint8_t gFullscreenChangesMode = 1;
TextureStageMode gTextureStageMode = {1};
uint32_t gOption10 = 0;
uint8_t gNoHardwareVertexProcessing = 0;
// The default 21 goes with the default of 32 bits per pixel on the next line.
uint32_t gTextureFormat = 21;
uint32_t gTextureBitsPerPixel = 32;
uint8_t gDitherTextures = 1;
uint8_t gDisableDesktopComposition = 0;
int32_t gTileBounds[2] = {0, 0};
// By default magnification and minification filtering are on and mip mapping is off.
uint8_t gSamplerFilters[3] = {1, 1, 0};

// The relative default keeps the trailing "\" that the declaration requires.
char gSaveFolder[kSaveFolderCap] = "save\\";
uint32_t gSaveFolderMode = 0;
