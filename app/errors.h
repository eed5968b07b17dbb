// Numbered error reports and the error dialog, the message box for start-up
// and device messages, and the trace entry.
//
// Every reporter takes its values typed (see base/format.h), because error
// texts come from a data file and are formats nobody can trust.
#pragma once
#include <cstdint>

#include "base/format.h"

struct ErrorTextEntry {
    uint32_t code;
    char *text;
};

extern ErrorTextEntry gErrorTextTable[256];
extern int gErrorTextCount;
extern char gErrorTemplate[1024];
extern char gErrorText[1024];
extern char gErrorCaption[256];
extern unsigned char gErrorDialogShown;

struct ErrorLocation {
    char file[288];      // empty: no location
    int line;            // 1 when there is no location
};
extern ErrorLocation gErrorLocation;

const char *GetErrorText(int code);
const char *FormatErrorText(int code, int fatal);
const char *FormatErrorWithLocation(int code, int fatal);
void ShowErrorDialog(const char *text);

void ReportErrorArgs(int code, int fatal, const FmtArg *args, int nargs);
void ReportScriptErrorArgs(int code, int fatal, const FmtArg *args, int nargs);
void ReportErrorNoArgs(int code, int fatal);
void ReportScriptErrorNoArgs(int code, int fatal);
void ShowMessageArgs(const char *caption, const char *fmt, const FmtArg *args, int nargs);

template <typename... A>
inline void ReportError(int code, int fatal, A... a)
{
    if constexpr (sizeof...(A) == 0) {
        ReportErrorArgs(code, fatal, nullptr, 0);
    } else {
        const FmtArg args[] = {FmtArg(a)...};
        ReportErrorArgs(code, fatal, args, (int)sizeof...(A));
    }
}

template <typename... A>
inline void ReportScriptError(int code, int fatal, A... a)
{
    if constexpr (sizeof...(A) == 0) {
        ReportScriptErrorArgs(code, fatal, nullptr, 0);
    } else {
        const FmtArg args[] = {FmtArg(a)...};
        ReportScriptErrorArgs(code, fatal, args, (int)sizeof...(A));
    }
}

// The system-modal message box for every engine message outside the reporter.
template <typename... A>
inline void ShowMessageF(const char *caption, const char *fmt, A... a)
{
    if constexpr (sizeof...(A) == 0) {
        ShowMessageArgs(caption, fmt, nullptr, 0);
    } else {
        const FmtArg args[] = {FmtArg(a)...};
        ShowMessageArgs(caption, fmt, args, (int)sizeof...(A));
    }
}

// Diagnostic lines: this build writes none of them.
template <typename... A>
inline void DebugTrace(const char *, const char *, A...) {}
