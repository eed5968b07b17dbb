// The copy of the command line that scripts read, the engine option file
// "ktcfg.dat" written by the settings tool, the save-folder file "ktsfs.dat",
// and the command-line actions "/ktcfg" and "/info".
//
// The engine only reads the two files. A missing file leaves the defaults.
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

// Fills gCommandLine from the process arguments (code page 932).
int CopyCommandLine(int argc, char **argv);
void FreeCommandLine(void);
// Reads "ktcfg.dat" in the program folder; 0 also when it is missing.
int ReadEngineOptions(void);
// Applies option values (the file's 32 values, zero-filled) to the settings.
void ApplyEngineOptions(const uint32_t *values);
// Reads "ktsfs.dat" and builds gSaveFolder; 0.
int ChooseSaveFolder(void);
// Reads up to 32 little-endian values of a file in the program folder into
// values (zero-filled). 0 when read, -1 when the file cannot be opened.
int ReadOptionValues(const char *fileName, uint32_t *values);
// Default values of every option setting (tests).
void ResetEngineOptions(void);

// The first argument's action: 1 when it is "/ktcfg" or "/info" (any case)
// and the action was carried out (start-up then ends), else 0.
int RunCommandLineAction(void);
// "/ktcfg": starts the settings tool beside the program.
int StartSettingsTool(void);
// "/info": the licence notice of the libraries the engine uses.
extern const char kLicenceText[];
