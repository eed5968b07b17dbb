// The run report and the release log, shared by both backends.
//
// KOTAVE_REPORT=file.json makes PlatShutdown (and, as a fall-back, process
// exit) write one JSON object:
//   {"windows": [{"index","title","width","height","shown"}...],
//    "messageBoxes": [{"caption","text"}...], "errors": [{"code","fatal","text"}...],
//    "frames": N, "exitCode": N, "placeholderSteps": [{"step","name"}...],
//    "releaseLog": ["..."...], "openFonts": N,
//    "tray": {"shown", "tip", "programIcon"}, "cursor": {"shown", "shape"}}
// A window with a menu bar also lists the labels of the bar's top items
// ("menuBar", a separator as "-"); the cursor's shape is the Windows IDC_*
// number of the system shape, or -2 for a picture.
// openFonts counts the fonts still open (platform/fonts.h): 0 once shutdown
// has released the glyph objects. Texts are UTF-8. Windows are listed as last seen (a window destroyed at
// shutdown keeps its title, size and shown state).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

void PlatReportError(uint32_t code, int fatal, const char *cp932Text);
void PlatReportMessageBox(const char *captionUtf8, const char *textUtf8);  // dialogs call it
void PlatReportSetFrames(uint64_t frames);
void PlatReportSetExitCode(int exitCode);
void PlatReportSetBackend(const char *name);  // the backend that ran
void PlatReportAddPlaceholderStep(int step, const char *name);
// The window table the report lists; the platform keeps it up to date.
// A window's entry: outer position, client size, shown, and the rectangles of
// its shape (-1: none).
void PlatReportWindow(int index, const char *titleUtf8, int x, int y, int width, int height, int shown,
                      int regionRects);
// The mode of the primary monitor when the platform shut down.
void PlatReportSetDisplayMode(int width, int height);

// The platform keeps these up to date too.
void PlatReportMenuBar(int index, int hasBar, const std::vector<std::string> &labelsUtf8);
void PlatReportTray(int shown, const char *tipUtf8, int programIcon);
void PlatReportCursorShown(int shown);
void PlatReportCursorShape(int shape);

std::string PlatReportJson(void);
int PlatReportWrite(const char *path);  // 0 or -1
int PlatReportWriteIfRequested(void);   // KOTAVE_REPORT; once per run; 0 when not set
void PlatReportReset(void);             // tests

// The release log: shutdown adds one line per thing it releases, in order.
void PlatReleaseLogAdd(const char *what);
int PlatReleaseLogCount(void);
std::string PlatReleaseLogAt(int i);
void PlatReleaseLogClear(void);

// Frame pictures: with KOTAVE_FRAMES=dir each present of window N saves
// (with KOTAVE_FRAMES=dir:1,60,540 only the presents of those frames)
// dir/wN-FFFFFF.png. PlatSavePng writes any BGRA picture (alpha kept).
int PlatSavePng(const char *path, const uint8_t *bgra, int width, int height, int stride);
int PlatFramesSaveIfRequested(int index, uint32_t frame, const uint8_t *bgra, int width, int height,
                              int stride);
void PlatFramesSetDir(const char *dir);  // tests; nullptr reads KOTAVE_FRAMES again
// A KOTAVE_FRAMES value: "dir" (every frame) or "dir:1,60,540" (only the
// frames named, into dir). 0, or -1 for a list that is not numbers.
int PlatParseFramesSetting(const char *value, std::string *dir, std::vector<uint32_t> *frames);
