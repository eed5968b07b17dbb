// Numbered error reports and the error dialog, the message box for start-up
// and device messages, and the trace entry.
//
// Every reporter takes its values typed (see base/format.h), because error
// texts come from a data file and are formats nobody can trust.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/format.h"
#include "core/error_codes.h"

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
// Set by a fatal report, cleared by one that is not fatal (as the quit
// request is): a run that ends while it is set ended through a fatal error,
// and the process exits with status 1.
extern unsigned char gFatalErrorPending;

struct ErrorLocation {
    char file[288];  // empty: no location
    int line;        // 1 when there is no location
};
extern ErrorLocation gErrorLocation;

// Set by the script machine: when the script list is loaded and a script task
// is current, gives the source file of its script and the line of its current
// instruction and returns 1; else returns 0. Null until the script machine
// exists: reports then carry no location.
typedef int (*ErrorLocationHook)(const char **file, int *line);
extern ErrorLocationHook gErrorLocationHook;

// Set by the project settings: 1 when the project's debug option is on.
typedef int (*ErrorFlagHook)(void);
extern ErrorFlagHook gErrorDebugRunHook;

// The state of the dialog's Edit button.
enum { ERROR_EDIT_ABSENT = 0, ERROR_EDIT_DISABLED = 1, ERROR_EDIT_ENABLED = 2 };

// The editors known to the Edit button. params is the parameter format; kinds
// names its conversions in order: P the script path, L the line, Q a quote.
struct EditorEntry {
    const char *exe;
    const char *params;
    const char *kinds;
};
extern const EditorEntry gEditorTable[17];
extern const EditorEntry gEditorDefault;  // any other editor: " %s" with P

// The editor's arguments as a vector (never a command line for a shell).
enum { kEditorMaxArgs = 8 };
struct EditorArgs {
    int count;
    char arg[kEditorMaxArgs][1100];
};

// What the reporter needs from outside: the dialog, the message box, the
// report of the headless backend, and the shell's file association. Filled
// with the platform's functions at start; tests may replace any of them.
struct ErrorDialogBackend {
    // Runs the error dialog modally; returns when the user presses the exit
    // button. The Edit button calls RunErrorDialogEdit.
    void (*runDialog)(const char *caption, const char *text, int editMode);
    void (*messageBox)(const char *caption, const char *text);  // caption may be null
    void (*recordError)(int code, int fatal, const char *text);
    void (*forceCursorVisible)(void);
    int (*findAssociatedProgram)(const char *path, char *program, size_t cap);
    int (*startProgram)(const char *program, const EditorArgs *args);
    // Says every report on standard error as one line: the code, the text
    // (without the location prefix), and the script file and line when the
    // report has them (file null otherwise). Texts are code page 932.
    void (*sayError)(int code, int fatal, const char *text, const char *file, int line);
    // The same for a message box of ShowMessageF: its caption (may be null)
    // and text.
    void (*sayMessage)(const char *caption, const char *text);
};
extern ErrorDialogBackend gErrorDialogBackend;

// The text of a code: its built-in text, else the error-text file's, else
// for the codes raised before that file is loaded a text of the engine's
// own, else the internal-error text.
const char *GetErrorText(int code);
const char *FormatErrorText(int code, int fatal);
const char *FormatErrorWithLocation(int code, int fatal);
void ShowErrorDialog(const char *text);
int GetErrorEditMode(void);
const EditorEntry *FindEditorEntry(const char *exeFileName);  // case ignored
int BuildEditorArgs(const char *exeFileName, const char *scriptPath, int line, EditorArgs *out);
// The part after the last "\" or "/"; 0 and an empty text when there is none,
// the separator ends the path, or the path is empty; else 1.
int GetFileNamePart(const char *path, char *out, size_t cap);
// The Edit button: opens the script of gErrorLocation at its line in the
// program associated with it. 0 when a program was started.
int RunErrorDialogEdit(void);
// Start-of-run state: no texts, no location, dialog not shown, the default
// caption, the platform's dialog functions (tests).
void ResetErrorState(void);

// Ends the run after a failure that has no numbered error (a message box
// said it, or nothing could): the quit request as a fatal report sets it, and
// the process exits with status 1. Standard error says why the run ends
// (what, plain ASCII).
void EndRunAfterFailure(const char *what);

void ReportErrorArgs(int code, int fatal, const FmtArg *args, int nargs);
void ReportScriptErrorArgs(int code, int fatal, const FmtArg *args, int nargs);
void ReportErrorNoArgs(int code, int fatal);
void ReportScriptErrorNoArgs(int code, int fatal);

// For the game's author, beside what the engine shows: one line on standard
// error ("kotave: TEXT (main.kts line 3)"), with the running script's file
// and line when there is one. Called on the thread that runs scripts.
void SayToAuthor(const char *cp932Text);
// The file a loader of this thread is reading (code page 932; nullptr or ""
// ends it), with the script line that asked for it: the standard-error line
// of every report made meanwhile names both, where the report's own
// arguments leave them out. Set it on the thread that runs scripts.
void SetReportSubject(const char *cp932Name);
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

// Diagnostic lines: one UTF-8 line each ("caption: text", or the text alone
// when the caption is empty) in the file KOTAVE_TRACE names, else nowhere;
// the values are formatted only when a file takes them.
void DebugTraceArgs(const char *caption, const char *fmt, const FmtArg *args, int nargs);
int DebugTraceEnabled(void);

template <typename... A>
inline void DebugTrace(const char *caption, const char *fmt, A... a)
{
    if (!DebugTraceEnabled())
        return;
    if constexpr (sizeof...(A) == 0) {
        DebugTraceArgs(caption, fmt, nullptr, 0);
    } else {
        const FmtArg args[] = {FmtArg(a)...};
        DebugTraceArgs(caption, fmt, args, (int)sizeof...(A));
    }
}
