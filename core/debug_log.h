// The debug log: dated lines that scripts append to a text file in the
// program folder ("debuglog.txt" unless they name another). The first write
// of a run may delete the old file, then writes a header with the local date
// and time; every message is one line ending in a single line feed.
#pragma once
#include <cstdint>

#include "base/format.h"

extern uint8_t gDebugLogFirstLine;  // 1 at start: the next write is the run's first

enum {
    kDebugLogMessageCap = 2048,      // a longer message is cut at a character boundary
    kDebugLogLimitBytes = 10485760,  // past this the caller passes a budget of 0 or less
};

// "debuglog.txt"
extern const char kDebugLogFileName[];

// Appends the formatted message as one line to fileName in the program
// folder; on the run's first write the header goes first, after deleting the
// file when deleteFirst is set. When the caller's remaining budget is 0 or
// less the 10 MB warning is appended too and shown in a message box.
// Returns the bytes appended (header, line and warning; lines that could not
// be written count nothing), so the caller can keep its budget.
int WriteDebugLogArgs(const char *fileName, int deleteFirst, int32_t remaining, const char *fmt,
                      const FmtArg *args, int nargs);

template <typename... A>
inline int WriteDebugLog(const char *fileName, int deleteFirst, int32_t remaining, const char *fmt, A... a)
{
    if constexpr (sizeof...(A) == 0) {
        return WriteDebugLogArgs(fileName, deleteFirst, remaining, fmt, nullptr, 0);
    } else {
        const FmtArg args[] = {FmtArg(a)...};
        return WriteDebugLogArgs(fileName, deleteFirst, remaining, fmt, args, (int)sizeof...(A));
    }
}

// Appends text and one line feed (0x0A) to the file at the engine path,
// creating it when missing, under gEngineLock. Returns the bytes appended,
// or a negative PLAT_FS_ERR_* when the file cannot be opened or written.
int AppendLineToFile(const char *path, const char *text);

// Deletes "debuglog.txt" in the program folder, under gEngineLock. 0, or a
// negative PLAT_FS_ERR_* (PLAT_FS_ERR_NOT_FOUND when there was none).
int DeleteDebugLog(void);
