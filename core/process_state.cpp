// The process entry's findings, with their start-of-run values.
#include "core/process_state.h"

char gExePath[kPathCap];
char gExeDir[kPathCap];
char gExePathKey[kPathCap];
char gExeDirKey[kPathCap];
char gAppDataDir[kPathCap];
char gDocumentsDir[kPathCap];
char gWorkFolder[kPathCap];
char gExePathNative[kPathCap];
char gExeDirNative[kPathCap];

// Zero-initialised like the globals around it: present stays 0, so a run counts as carrying no
// appended data until the process entry finds some.
AppendedDataInfo gAppendedData;
uint8_t gReleaseData;
uint8_t gScreensaverMode;
uint8_t gRestartRequested;
int gExitCode;
int gShowCommand = 1;
