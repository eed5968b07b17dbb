// Numbered error reports, the error dialog and its Edit button, the message
// box for start-up and device messages.
#include "core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mutex>
#include <string>

#include "base/cp932.h"
#include "core/cursor.h"
#include "core/frame_state.h"
#include "core/process_state.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/report.h"
#include "platform/settings.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/trace.h"
#include "platform/window.h"

// Texts loaded from the error-text file. GetErrorText scans only the first gErrorTextCount
// entries, capped at 256, and skips any entry whose text is null. Built-in texts are searched
// first, so a code that has a built-in text is never taken from this table.
ErrorTextEntry gErrorTextTable[256];
int gErrorTextCount;
// BuildTemplate fills this shared buffer with the code's text, possibly behind the location
// prefix, and returns it. Report then formats the typed values from it into gErrorText.
char gErrorTemplate[1024];
char gErrorText[1024];
// "エラー"
char gErrorCaption[256] = "\x83G\x83\x89\x81[";
// ShowErrorDialog sets this the first time it is called. Every later dialog is skipped until
// ResetErrorState lowers it again.
unsigned char gErrorDialogShown;
unsigned char gFatalErrorPending;
ErrorLocation gErrorLocation = {{0}, 1};

ErrorLocationHook gErrorLocationHook;
ErrorFlagHook gErrorDebugRunHook;

namespace {

// Adapts the dialog's callback signature to RunErrorDialogEdit. The user pointer and the result
// are dropped.
void OnErrorDialogEdit(void *) { RunErrorDialogEdit(); }

void PlatformErrorDialog(const char *caption, const char *text, int editMode)
{
    PlatErrorDialogDesc d = {};
    // The dialog is owned by window 0 only while that window exists; otherwise -1 is passed as the
    // owner.
    d.owner = PlatWindowExists(0) ? 0 : -1;
    d.caption = caption;
    d.text = text;
    // Maps the three engine edit modes onto the platform's values. Any other value becomes the
    // absent button.
    d.editButton = editMode == ERROR_EDIT_ENABLED ? PLAT_EDIT_ENABLED
        : editMode == ERROR_EDIT_DISABLED         ? PLAT_EDIT_DISABLED
                                                  : PLAT_EDIT_ABSENT;
    d.onEdit = OnErrorDialogEdit;
    d.user = nullptr;
    PlatErrorDialog(&d);
}

void PlatformMessageBox(const char *caption, const char *text)
{
    // Unlike the error dialog, the message box gets owner -1 whether or not window 0 exists, and
    // is system-modal.
    PlatMessageBox(-1, caption, text, PLAT_MB_OK | PLAT_MB_SYSTEMMODAL);
}

void PlatformRecordError(int code, int fatal, const char *text)
{
    // The cast is modular, so a negative code arrives as a large unsigned value (-1 becomes
    // 0xFFFFFFFF).
    PlatReportError((uint32_t)code, fatal, text);
}

// A code page 932 text as one UTF-8 line: its line ends become spaces.
std::string OneLine(const char *cp932)
{
    // Example: "a\r\nb\n" gives 'a'. The '\r' then adds a space, and the '\n' adds nothing because
    // a space is already last. After 'b', the final '\n' adds a space, which the trim removes,
    // leaving "a b". Line ends before any text add nothing, and a null input gives "".
    std::string utf8, flat;
    PlatCp932ToUtf8(cp932 ? cp932 : "", &utf8);
    for (char c : utf8) {
        if (c == '\n' || c == '\r') {
            if (!flat.empty() && flat.back() != ' ')
                flat.push_back(' ');
        } else {
            flat.push_back(c);
        }
    }
    while (!flat.empty() && flat.back() == ' ')
        flat.pop_back();
    return flat;
}

// The file a loader reads and the script line that asked for it.
struct ReportSubject {
    std::string name;      // UTF-8; empty: none
    std::string location;  // "main.kts line 3", or empty
};
// thread_local: a subject set on the thread that runs scripts labels only that thread's reports.
// Reports of the sound thread keep their own, normally empty, subject.
thread_local ReportSubject tSubject;

// "main.kts line 3" of the running script, or "".
std::string ScriptLocationText(void)
{
    const char *file = nullptr;
    int line = 1;
    // Gives "" when there is no hook, when the hook returns 0, or when it leaves the file null.
    // The line is used only together with a file.
    if (!gErrorLocationHook || !gErrorLocationHook(&file, &line) || !file)
        return "";
    return OneLine(file) + " line " + std::to_string(line);
}

// "kotave: error CODE: TEXT (SUBJECT; FILE line N)".
void PlatformSayError(int code, int fatal, const char *text, const char *file, int line)
{
    std::string location = file ? OneLine(file) + " line " + std::to_string(line) : tSubject.location;
    std::string where = tSubject.name;
    if (!location.empty())
        where += (where.empty() ? "" : "; ") + location;
    if (!where.empty())
        where = " (" + where + ")";
    PlatSayProblem("error %d%s: %s%s", code, fatal ? "" : " (not fatal)", OneLine(text).c_str(),
                   where.c_str());
}

// "kotave: CAPTION: TEXT".
void PlatformSayMessage(const char *caption, const char *text)
{
    // A null or empty caption adds no "CAPTION: " head.
    std::string head = caption && caption[0] ? OneLine(caption) + ": " : "";
    PlatSayProblem("%s%s", head.c_str(), OneLine(text).c_str());
}

// The cursor is made visible before the modal dialog, and shown at once.
void ShowCursorForDialog(void)
{
    ForceCursorVisible();
    ApplyCursorVisibility();
}

// The program this system associates with a text file: the user's editor.
int PlatformFindEditor(const char *path, char *program, size_t cap)
{
    (void)path;
    // The path is not used, because the shell lookup does not depend on it: the same program is
    // returned for every script. An empty result after conversion counts as a failure, as does a
    // failed lookup.
    std::string word;
    if (PlatShellFindEditor(&word) != 0)
        return -1;
    std::string cp932;
    PlatUtf8ToCp932(word.c_str(), &cp932);
    BoundedCopyCp932(program, cap, cp932.c_str());
    return program[0] ? 0 : -1;
}

// The editor is started with an argument vector; no shell parses anything.
// A bare program name is looked up in the search path.
int PlatformStartProgram(const char *program, const EditorArgs *args)
{
    int flags = 0;
    std::string nativeProgram;
    // A name without a separator is converted straight to UTF-8, and the spawn searches the path
    // for it. A path with a separator is converted to the native form; if that fails, the plain
    // UTF-8 conversion is used.
    if (!Cp932FindLastSeparator(program)) {
        PlatCp932ToUtf8(program, &nativeProgram);
        flags = PLAT_SPAWN_SEARCH_PATH;
    } else if (PlatNativePath(program, &nativeProgram) != 0) {
        PlatCp932ToUtf8(program, &nativeProgram);
    }
    // argv holds the program, at most kEditorMaxArgs arguments and the terminating null, hence the
    // +2. Any arguments beyond that are dropped. argv points into these strings, so they must live
    // until PlatSpawn returns.
    std::string native[kEditorMaxArgs];
    const char *argv[kEditorMaxArgs + 2];
    int n = 0;
    argv[n++] = nativeProgram.c_str();
    for (int i = 0; i < args->count && i < kEditorMaxArgs; i++) {
        PlatCp932ToUtf8(args->arg[i], &native[i]);
        argv[n++] = native[i].c_str();
    }
    argv[n] = nullptr;
    return PlatSpawn(nativeProgram.c_str(), argv, flags, nullptr) == 0 ? 0 : -1;
}

// Aggregate initialization is positional. This order must match the member order of
// ErrorDialogBackend, from runDialog through sayMessage.
const ErrorDialogBackend kPlatformErrorBackend = {
    PlatformErrorDialog, PlatformMessageBox,   PlatformRecordError, ShowCursorForDialog,
    PlatformFindEditor,  PlatformStartProgram, PlatformSayError,    PlatformSayMessage,
};

}  // namespace

// A copy, so that tests may replace single members. ResetErrorState copies the platform set back.
ErrorDialogBackend gErrorDialogBackend = kPlatformErrorBackend;

void ResetErrorState(void)
{
    // Zeroes every entry's code and text pointer. With the count at 0, GetErrorText falls through
    // to the early texts and then the internal-error text.
    memset(gErrorTextTable, 0, sizeof gErrorTextTable);
    gErrorTextCount = 0;
    gErrorTemplate[0] = 0;
    gErrorText[0] = 0;
    BoundedCopyCp932(gErrorCaption, sizeof gErrorCaption, "\x83G\x83\x89\x81[");  // "エラー"
    gErrorDialogShown = 0;
    gFatalErrorPending = 0;
    gErrorLocation.file[0] = 0;
    gErrorLocation.line = 1;
    // Without the hooks, reports carry no location and the Edit button is absent until the script
    // machine and project settings set them again.
    gErrorLocationHook = nullptr;
    gErrorDebugRunHook = nullptr;
    gErrorDialogBackend = kPlatformErrorBackend;
}

namespace {

struct BuiltInText {
    int code;
    const char *text;
};

// Searched before the error-text file, so the file cannot replace these texts. They are formats
// whose conversions take the report's typed values.
const BuiltInText kBuiltInTexts[] = {
    // メモリ不足です。
    {kErrOutOfMemory,
     "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xC5\x82\xB7\x81"
     "B"},
    // [%s]ファイルを\n読み込めませんでした。
    {kErrFileRead,
     "[%s]\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0\n\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC"
     "\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
     "B"},
    // メモリ不足のため[%s]ファイルを\n読み込めませんでした。
    {kErrFileNoMemory,
     "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xCC\x82\xBD\x82\xDF[%s]\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0\n\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
     "\x82\xB5\x82\xBD\x81"
     "B"},
    // [%s]ファイルが\n存在しません。
    {kErrFileMissing,
     "[%s]\x83t\x83@\x83"
     "C\x83\x8B\x82\xAA\n\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9"
     "\x82\xF1\x81"
     "B"},
    // パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s
    {kErrPackEntryDamaged,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8B\x92\x86\x82\xC9\x94j\x91\xB9\x83t"
     "\x83@\x83"
     "C\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB5\x82\xBD"
     "\x81"
     "B\n\nPacFile = %s\nFile = %s"},
    // フォルダの数が多すぎます。
    {kErrPackTooManyFolders,
     "\x83t\x83H\x83\x8B\x83_\x82\xCC\x90\x94\x82\xAA\x91\xBD\x82\xB7\x82\xAC\x82\xDC"
     "\x82\xB7\x81"
     "B"},
    // フォルダの階層が深すぎます。
    {kErrPackFoldersTooDeep,
     "\x83t\x83H\x83\x8B\x83_\x82\xCC\x8AK\x91w\x82\xAA\x90[\x82\xB7\x82\xAC\x82\xDC"
     "\x82\xB7\x81"
     "B"},
    // パックファイル仕様が現在の仕様と一致しません。\n\n[%s]
    {kErrPackVersion,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8B\x8E"
     "d\x97l\x82\xAA\x8C\xBB\x8D\xDD"
     "\x82\xCC\x8E"
     "d\x97l\x82\xC6\x88\xEA\x92v\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81"
     "B\n\n[%s]"},
    // パックファイルを同時に扱えるのは %d 個までです。
    {kErrPackTooManyPacks,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0\x93\xAF\x8E\x9E\x82\xC9\x88"
     "\xB5\x82\xA6\x82\xE9\x82\xCC\x82\xCD %d \x8C\xC2\x82\xDC\x82\xC5\x82\xC5\x82\xB7\x81"
     "B"},
    // パックファイル内に含まれるファイルが、合計 %d 個を超えました。
    {kErrPackTooManyEntries,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8B\x93\xE0\x82\xC9\x8A\xDC\x82\xDC\x82"
     "\xEA\x82\xE9\x83t\x83@\x83"
     "C\x83\x8B\x82\xAA\x81"
     "A\x8D\x87\x8Cv %d \x8C\xC2\x82"
     "\xF0\x92\xB4\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81"
     "B"},
    // パックファイル内のファイル\n[%s]が\n重複しています。
    {kErrPackDuplicateName,
     "\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83\x8B\x93\xE0\x82\xCC\x83t\x83@\x83"
     "C"
     "\x83\x8B\n[%s]\x82\xAA\n\x8F"
     "d\x95\xA1\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81"
     "B"},
    // メモリ不足により\n[%s]ファイルを展開出来ませんでした。
    {kErrInflateFailed,
     "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xC9\x82\xE6\x82\xE8\n[%s]\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0\x93W\x8AJ\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82"
     "\xBD\x81"
     "B"},
    // [内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。
    {kErrInflateNoRoom,
     "[\x93\xE0\x95\x94\x83G\x83\x89\x81[]\n\n\x83o\x83"
     "b\x83t\x83@\x95s\x91\xAB\x82"
     "\xC9\x82\xE6\x82\xE8\n[%s]\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0\x93W\x8AJ\x8Fo\x97\x88"
     "\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
     "B"},
    // [内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。
    {kErrPackOpen,
     "[\x93\xE0\x95\x94\x83G\x83\x89\x81[]\n\n\x83p\x83"
     "b\x83N\x83t\x83@\x83"
     "C\x83"
     "\x8B[%s]\x82\xAA\n\x83I\x81[\x83v\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82"
     "\xC5\x82\xB5\x82\xBD\x81"
     "B"},
};

// Errors raised before the game's error texts are loaded (the project
// settings are checked first) would otherwise show the internal-error text.
// These texts serve when the error-text file does not give one.
const BuiltInText kEarlyTexts[] = {
    // プロジェクト設定のタイトルが長すぎます。
    {kErrProjectTitleTooLong,
     "\x83v\x83\x8D\x83W\x83"
     "F\x83N\x83g\x90\xDD\x92\xE8\x82\xCC\x83^\x83"
     "C\x83g\x83\x8B\x82\xAA\x92\xB7\x82\xB7\x82\xAC\x82\xDC\x82\xB7\x81"
     "B"},
    // プロジェクト設定の画面サイズまたはロジックスレッドの指定が正しくありません。
    {kErrProjectSettings,
     "\x83v\x83\x8D\x83W\x83"
     "F\x83N\x83g\x90\xDD\x92\xE8\x82\xCC\x89\xE6\x96\xCA\x83T\x83"
     "C\x83Y\x82\xDC\x82\xBD\x82\xCD\x83\x8D\x83W\x83"
     "b\x83N\x83X\x83\x8C\x83"
     "b\x83h\x82\xCC\x8Ew\x92\xE8\x82\xAA\x90\xB3\x82\xB5\x82\xAD\x82\xA0\x82\xE8\x82\xDC\x82\xB9"
     "\x82\xF1\x81"
     "B"},
};

// [内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。
const char kInternalErrorText[] =
    "[\x93\xE0\x95\x94\x83G\x83\x89\x81[]\n\n\x83G\x83\x89\x81[\x95\xB6\x8E\x9A\x97\xF1\x82\xCC"
    "\x8Ew\x92\xE8\x83~\x83X\x82\xC5\x82\xB7\x81"
    "B\n\x83V\x83X\x83"
    "e\x83\x80\x8AJ\x94\xAD"
    "\x8E\xD2\x82\xDC\x82\xC5\x82\xA8\x96\xE2\x82\xA2\x8D\x87\x82\xED\x82\xB9\x82\xAD\x82\xBE"
    "\x82\xB3\x82\xA2\x81"
    "B";

// [対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n
const char kLocationPrefix[] = "[\x91\xCE\x8F\xDB\x83t\x83@\x83"
                               "C\x83\x8B]\n%s\n\n[\x8F\xEA\x8F\x8A]\n%d \x8Ds\x96\xDA\n\n"
                               "[\x93\xE0\x97"
                               "e]\n\n";

// Copies src into dst doubling every "%", so that the text comes through the
// formatter unchanged. Never splits a double-byte character.
void CopyEscapingPercent(char *dst, size_t cap, const char *src)
{
    // Example with cap 4 and src "a%b": 'a' makes n = 1. The '%' needs 2, and 1 + 2 is not above
    // 3, so n = 3. 'b' needs 1, and 4 is above 3, so the loop stops, giving "a%%". A cap of 0
    // writes nothing, not even a terminator.
    size_t n = 0;
    if (cap == 0) {
        return;
    }
    while (*src) {
        int len = Cp932CharLength(src);
        size_t need = (len == 1 && *src == '%') ? 2 : (size_t)len;
        if (n + need > cap - 1) {
            break;
        }
        if (len == 1 && *src == '%') {
            dst[n++] = '%';
            dst[n++] = '%';
        } else {
            memcpy(dst + n, src, (size_t)len);
            n += (size_t)len;
        }
        src += len;
    }
    dst[n] = 0;
}

// Steps 1 to 4 of every report; withLocation selects the script reporters.
const char *BuildTemplate(int code, int fatal, int withLocation)
{
    // Cleared first, so that a report without a location does not keep the previous report's file
    // for the Edit button and sayError.
    gErrorLocation.file[0] = 0;
    gErrorLocation.line = 1;
    const char *text = GetErrorText(code);
    const char *file = nullptr;
    int line = 1;
    if (withLocation && gErrorLocationHook && gErrorLocationHook(&file, &line) && file) {
        // The buffer is twice the location buffer, so a name made entirely of '%' still fits after
        // doubling. Escaping matters because this pass consumes only the prefix's own conversions,
        // and Report formats the template a second time. For example, "a%d.kts" becomes "a%%d.kts"
        // here and "a%d.kts" after FormatTyped.
        char escaped[sizeof(gErrorLocation.file) * 2];
        CopyEscapingPercent(escaped, sizeof escaped, file);
        int n =
            FormatText(gErrorTemplate, sizeof gErrorTemplate, kLocationPrefix, (const char *)escaped, line);
        // The error text goes right after the formatted prefix and keeps its conversions for
        // Report's second pass. The unescaped file is saved for the Edit button and the
        // standard-error line.
        BoundedCopyCp932(gErrorTemplate + n, sizeof gErrorTemplate - (size_t)n, text);
        BoundedCopyCp932(gErrorLocation.file, sizeof gErrorLocation.file, file);
        gErrorLocation.line = line;
    } else {
        BoundedCopyCp932(gErrorTemplate, sizeof gErrorTemplate, text);
    }
    // These are assignments, not ORs: a later non-fatal report lowers a quit request raised
    // earlier. Storing 1 through EventFlag also raises gEventPending.
    gQuitRequested = fatal ? 1 : 0;
    gFatalErrorPending = fatal ? 1 : 0;
    return gErrorTemplate;
}

// Reports come from the thread that runs scripts and from the sound thread:
// one at a time through the shared buffers. The dialog is shown outside the
// lock, so that a report of another thread never waits for it to close.
std::recursive_mutex sReportMutex;

void Report(int code, int fatal, int withLocation, const FmtArg *args, int nargs)
{
    // The finished text is copied out under the lock. The dialog, shown after the lock is
    // released, then reads this copy even if another thread's report rewrites gErrorText
    // meanwhile.
    char text[sizeof gErrorText];
    {
        std::lock_guard<std::recursive_mutex> guard(sReportMutex);
        BuildTemplate(code, fatal, withLocation);
        FormatTyped(gErrorText, sizeof gErrorText, gErrorTemplate, args, nargs);
        if (gErrorDialogBackend.recordError) {
            gErrorDialogBackend.recordError(code, fatal, gErrorText);
        }
        if (gErrorDialogBackend.sayError) {
            char message[sizeof gErrorText];
            // Formats again from the bare text rather than the template, so the standard-error
            // line has no location prefix. The file and line are passed separately instead.
            FormatTyped(message, sizeof message, GetErrorText(code), args, nargs);
            gErrorDialogBackend.sayError(code, fatal, message,
                                         gErrorLocation.file[0] ? gErrorLocation.file : nullptr,
                                         gErrorLocation.line);
        }
        memcpy(text, gErrorText, sizeof text);
    }
    ShowErrorDialog(text);
}

int EqualsNoCase(const char *a, const char *b) { return CompareNoCaseCp932(a, b) == 0; }

}  // namespace

void SayToAuthor(const char *cp932Text)
{
    // Without sayMessage nothing is built. The location is converted back to code page 932,
    // because sayMessage takes code page 932 text.
    if (!gErrorDialogBackend.sayMessage)
        return;
    std::string location = ScriptLocationText();
    std::string text = cp932Text ? cp932Text : "";
    if (!location.empty()) {
        std::string cp932Location;
        PlatUtf8ToCp932(location.c_str(), &cp932Location);
        text += " (" + cp932Location + ")";
    }
    gErrorDialogBackend.sayMessage(nullptr, text.c_str());
}

void SetReportSubject(const char *cp932Name)
{
    if (!cp932Name || !cp932Name[0]) {
        tSubject = ReportSubject{};
        return;
    }
    tSubject.name = OneLine(cp932Name);
    // The script line is captured when the subject is set, not when a later report is made.
    tSubject.location = ScriptLocationText();
}

const char *GetErrorText(int code)
{
    for (const BuiltInText &b : kBuiltInTexts) {
        if (b.code == code) {
            return b.text;
        }
    }
    int count = gErrorTextCount;
    // The clamp keeps an oversized count from reading past the 256-entry table.
    if (count > 256) {
        count = 256;
    }
    for (int i = 0; i < count; i++) {
        if (gErrorTextTable[i].code == (uint32_t)code && gErrorTextTable[i].text) {
            return gErrorTextTable[i].text;
        }
    }
    for (const BuiltInText &b : kEarlyTexts) {
        if (b.code == code) {
            return b.text;
        }
    }
    return kInternalErrorText;
}

// These fill gErrorTemplate and set the quit and fatal flags. Nothing is recorded, said or shown,
// and the values are not formatted in.
const char *FormatErrorText(int code, int fatal) { return BuildTemplate(code, fatal, 0); }

const char *FormatErrorWithLocation(int code, int fatal) { return BuildTemplate(code, fatal, 1); }

void ReportErrorArgs(int code, int fatal, const FmtArg *args, int nargs)
{
    Report(code, fatal, 0, args, nargs);
}

void ReportScriptErrorArgs(int code, int fatal, const FmtArg *args, int nargs)
{
    Report(code, fatal, 1, args, nargs);
}

void ReportErrorNoArgs(int code, int fatal) { Report(code, fatal, 0, nullptr, 0); }

void ReportScriptErrorNoArgs(int code, int fatal) { Report(code, fatal, 1, nullptr, 0); }

int GetErrorEditMode(void)
{
    // Without the debug hook, or when it returns 0, there is no button. Otherwise the last
    // report's location decides: a report from ReportError, which has no location, gives a
    // disabled button.
    int debugRun = gErrorDebugRunHook ? gErrorDebugRunHook() : 0;
    if (!debugRun) {
        return ERROR_EDIT_ABSENT;
    }
    return gErrorLocation.file[0] ? ERROR_EDIT_ENABLED : ERROR_EDIT_DISABLED;
}

void ShowErrorDialog(const char *text)
{
    {
        // Once per run, whichever thread comes first.
        std::lock_guard<std::recursive_mutex> guard(sReportMutex);
        // The check and the set happen under the mutex, so only the first of two racing threads
        // goes on to the dialog. Report still records and says later reports.
        if (gErrorDialogShown) {
            return;
        }
        gErrorDialogShown = 1;
    }
    if (gErrorDialogBackend.forceCursorVisible) {
        gErrorDialogBackend.forceCursorVisible();
    }
    if (gErrorDialogBackend.runDialog) {
        gErrorDialogBackend.runDialog(gErrorCaption, text, GetErrorEditMode());
    }
}

// The editors the Edit button knows. In each parameter format a "%c" is the
// quote that groups the script path with its neighbours into one argument.
const EditorEntry gEditorTable[17] = {
    {"apsaly.exe", " /j%d %s", "LP"},         {"EmEditor.exe", " %c%s%c /l %d", "QPQL"},
    {"Ginnie.exe", " %c%s%c /r%d", "QPQL"},   {"GinnieFE.exe", " %c%s%c /r%d", "QPQL"},
    {"Jcref.exe", " %c%s%c /r%d", "QPQL"},    {"JmEdit2.exe", " %c%s%c/%d", "QPQL"},
    {"K2Editor.exe", " %s /j%d", "PL"},       {"MIW.exe", " %c%s+%d%c", "QPLQ"},
    {"oseditor2.exe", " /j%d %s", "LP"},      {"otbedit.exe", " %s /r%d", "PL"},
    {"QXW32.exe", " -J%d %c%s%c", "LQPQ"},    {"tepa.exe", " /j%d %c%s%c", "LQPQ"},
    {"TeraPad.exe", " /jl=%d %s", "LP"},      {"whinny.exe", " %c%s/%d%c", "QPLQ"},
    {"WZEDITOR.exe", " %s /j%d", "PL"},       {"sakura.exe", " %c%s%c -Y=%d", "QPQL"},
    {"hidemaru.exe", " /j%d %c%s%c", "LQPQ"},
};
// The path alone, as one argument.
const EditorEntry gEditorDefault = {"", " %s", "P"};

const EditorEntry *FindEditorEntry(const char *exeFileName)
{
    for (const EditorEntry &e : gEditorTable) {
        // First match wins. A null name matches nothing and gets the default.
        if (exeFileName && EqualsNoCase(exeFileName, e.exe)) {
            return &e;
        }
    }
    return &gEditorDefault;
}

int BuildEditorArgs(const char *exeFileName, const char *scriptPath, int line, EditorArgs *out)
{
    const EditorEntry *e = FindEditorEntry(exeFileName);
    out->count = 0;
    const char *f = e->params;
    const char *kinds = e->kinds;
    // Each blank-separated word of the format is one argument; a quote only
    // groups, so it is dropped. Values are placed as they are, never re-split.
    while (*f) {
        while (*f == ' ') {
            f++;
        }
        if (!*f) {
            break;
        }
        // A format with more words than kEditorMaxArgs fails the whole build with -1.
        if (out->count >= kEditorMaxArgs) {
            return -1;
        }
        char *arg = out->arg[out->count];
        size_t n = 0;
        size_t cap = sizeof out->arg[0];
        while (*f && *f != ' ') {
            char piece[kPathCap + 32];
            piece[0] = 0;
            // A '%' followed by any other character is copied as a literal byte, like every other
            // character.
            if (f[0] == '%' && (f[1] == 'c' || f[1] == 's' || f[1] == 'd')) {
                // A conversion past the end of kinds counts as Q. Q, like any letter other than P
                // or L, adds nothing.
                char k = *kinds ? *kinds++ : 'Q';
                if (k == 'P') {
                    BoundedCopyCp932(piece, sizeof piece, scriptPath ? scriptPath : "");
                } else if (k == 'L') {
                    snprintf(piece, sizeof piece, "%d", line);
                }
                f += 2;
            } else {
                piece[0] = *f++;
                piece[1] = 0;
            }
            size_t len = strlen(piece);
            // The argument also needs its terminator. A longer one returns -1, and out->count
            // keeps the number of arguments finished before it.
            if (n + len >= cap) {
                return -1;
            }
            memcpy(arg + n, piece, len);
            n += len;
        }
        arg[n] = 0;
        out->count++;
    }
    return 0;
}

int GetFileNamePart(const char *path, char *out, size_t cap)
{
    if (cap) {
        out[0] = 0;
    }
    if (!path || !*path) {
        return 0;
    }
    const char *sep = Cp932FindLastSeparator(path);
    // Example: "C:\g\sakura.exe" gives "sakura.exe" and 1. "dir/" gives "" and 0.
    if (!sep || sep[1] == 0) {
        return 0;
    }
    BoundedCopyCp932(out, cap, sep + 1);
    return 1;
}

int RunErrorDialogEdit(void)
{
    if (!gErrorLocation.file[0] || !gErrorDialogBackend.findAssociatedProgram ||
        !gErrorDialogBackend.startProgram) {
        return -1;
    }
    char path[kPathCap];
    // The script path is gExeDir joined with the reported file. It is put through the native form
    // and back to code page 932; if either conversion fails, the joined path is kept as it is.
    FormatText(path, sizeof path, "%s%s", (const char *)gExeDir, (const char *)gErrorLocation.file);
    // The editor gets the script's path as this system writes it.
    std::string native, nativeCp932;
    if (PlatNativePath(path, &native) == 0 && PlatUtf8ToCp932(native.c_str(), &nativeCp932) == 0) {
        BoundedCopyCp932(path, sizeof path, nativeCp932.c_str());
    }
    char program[kPathCap];
    if (gErrorDialogBackend.findAssociatedProgram(path, program, sizeof program) != 0 || !program[0]) {
        return -1;
    }
    char exeName[kPathCap];
    // A program without a separator is used whole as the name for the table lookup.
    if (!GetFileNamePart(program, exeName, sizeof exeName)) {
        BoundedCopyCp932(exeName, sizeof exeName, program);
    }
    // static: the 8 × 1100-byte vector lives outside the stack of the dialog's callback.
    static EditorArgs args;
    if (BuildEditorArgs(exeName, path, gErrorLocation.line, &args) != 0) {
        return -1;
    }
    return gErrorDialogBackend.startProgram(program, &args);
}

void EndRunAfterFailure(const char *what)
{
    {
        std::lock_guard<std::recursive_mutex> guard(sReportMutex);
        // Set under the same mutex the reporters take. The quit request, which also raises
        // gEventPending, is stored after the message is said.
        gFatalErrorPending = 1;
    }
    PlatSayProblem("the run ends (status 1): %s", what);
    gQuitRequested = 1;
}

void ShowMessageArgs(const char *caption, const char *fmt, const FmtArg *args, int nargs)
{
    char text[1024];
    // A null fmt formats as "". The line goes to standard error first, then the modal box opens;
    // each step is skipped when its backend member is null.
    FormatTyped(text, sizeof text, fmt ? fmt : "", args, nargs);
    if (gErrorDialogBackend.sayMessage) {
        gErrorDialogBackend.sayMessage(caption, text);
    }
    if (gErrorDialogBackend.messageBox) {
        gErrorDialogBackend.messageBox(caption, text);
    }
}

int DebugTraceEnabled(void) { return PlatTraceEnabled(); }

void DebugTraceArgs(const char *caption, const char *fmt, const FmtArg *args, int nargs)
{
    char text[2048];
    int n = 0;
    // The values go right after the "caption: " prefix. The whole line is then converted from code
    // page 932 to UTF-8 for the trace file.
    if (caption && *caption)
        n = FormatText(text, sizeof text, "%s: ", caption);
    FormatTyped(text + n, sizeof text - (size_t)n, fmt ? fmt : "", args, nargs);
    std::string utf8;
    PlatCp932ToUtf8(text, &utf8);
    PlatTraceWriteLine(utf8.c_str());
}
