// The system utility command (slot 116): a bundle of services chosen by a
// sub-function number (id 0) with three texts T1-T3 (ids 22-24, at most
// 1,023 bytes each), four numbers N1-N4 (ids 2-5) and a result element R
// (id 1): message boxes, writing and extracting files, folder lists into the
// dropped-file list, a tokenizer for script-like lines, save and folder
// choosers, registry deletes, free disk space, the administrator test, the
// debug log, opening an address, hiding and showing the main window, an
// edit field over it and a modal text dialog, and the switches for drawing
// during movies, card-drawn layers, the caption pause and a script-driven
// pause clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum { SLOT_SYSTEM_UTILITY = 116 };

// Sub-functions 27/28: the frame step draws while a window movie plays.
extern uint8_t gDrawDuringMovie;

// The script-driven pause clock of 20013/20014, beside the window's pause
// interval, acting on the same script timers. Under gEngineLock.
struct UserPauseClock {
    uint8_t paused;
    uint32_t start;  // ms
};
extern UserPauseClock gPauseClockB;

// The text dialog of 10201: its initial text, the result text of its last
// OK, and its last result flag (1 OK, 0 cancelled).
enum { kInputDialogTextSize = 4096, kConsoleEditReadSize = 261 };
struct InputDialogState {
    char initial[1024];
    char result[kInputDialogTextSize];
    uint8_t ok;
};
extern InputDialogState gInputDialog;

// Sub-function 52's bytes written to the debug log this run, against the
// 10 MiB budget.
extern int64_t gDebugLogTextWritten;

enum {
    kTokenComment = 0,  // CR ending a line or a "//" comment
    kTokenWord = 32,
    kTokenString = 31,
    kTokenOther = 16,
};

// Splits text into tokens: token k goes into the text array at
// (textVar, textFirst + k) and its kind into the number array at (kindVar,
// kindFirst + k); the block-comment state starts from the number at
// (stateVar, stateElement) and is written back there. Returns the count.
int64_t TokenizeScriptText(const char *text, uint32_t textVar, int64_t textFirst, uint32_t kindVar,
                           int64_t kindFirst, uint32_t stateVar, int64_t stateElement);

enum { kListDirectoryMax = 8192 };
// Lists the folder (an engine name from the current folder) into *out:
// files whose name ends in "." and extension (any case; every file when it
// is empty), and folders with "/" appended when includeFolders is set;
// names code page 932 cannot hold are passed over; sorted without regard
// to ASCII case. At kListDirectoryMax entries the limit message is shown
// and the list ends. 0, or -1 when the folder cannot be listed.
int ListDirectory(const char *folder, const char *extension, int relative, int includeFolders,
                  std::vector<std::string> *out);

// Reads the resource name (normal form taken) through the file sources and
// writes it to outputPath (an engine name), made anew. 0, or -1 after the
// lookup's report or when the file cannot be written.
int ExtractResourceFile(const char *name, const char *outputPath);

// Writes text as one line of the debug log fileName with the budget left of
// this run's 10 MiB, counting the bytes written. The bytes written.
int AppendDebugLogText(const char *fileName, int firstWrite, const char *text);

void BeginUserPause(void);
void EndUserPause(void);

// 1 when the program runs as the administrator (root), else 0.
int IsUserAdmin(void);

int8_t CmdSystemUtility(void);
// The same on arguments already in gDecodedArgs (tests).
int8_t SystemUtilityFromArgs(void);

// Slot 116 into the command table (start-up).
void RegisterSystemUtilityCommand(void);
// The frame step's draw-during-movie switch (start-up).
int DrawDuringMovie(void);
// Start-of-run values of the state above (start-up and tests).
void ResetSystemUtilityState(void);
