// The system utility command.
#include "app/system_utility_cmd.h"

#include <algorithm>
#include <cstring>

#include "base/cp932.h"
#include "core/debug_log.h"
#include "core/engine_lock.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/input_state.h"
#include "core/window_events.h"
#include "core/window_records.h"
#include "graphics/compositor.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/text_entry.h"
#include "platform/window.h"
#include "script/data_file.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"

// Set by codes 27 and 28 and cleared by ResetSystemUtilityState; DrawDuringMovie reports it.
uint8_t gDrawDuringMovie;
// While paused is set, start holds the PlatClockMs reading taken when the pause began;
// EndUserPause uses it to shift the running script timers.
UserPauseClock gPauseClockB;
// Keeps the last text dialog's initial text and accepted answer, so code 10205 can read the answer
// in a later command.
InputDialogState gInputDialog;
// Running total of bytes appended through AppendDebugLogText, counted against kDebugLogLimitBytes.
int64_t gDebugLogTextWritten;

namespace {

// Size of each copied text argument; BoundedCopyCp932 cuts longer texts to fit.
constexpr size_t kTextInputSize = 1024;  // T1-T3
constexpr size_t kFileNameSize = 521;    // the save chooser's name, a listed name
// Shared character limit for the edit field (10102) and the text dialog (10201).
constexpr int kConsoleEditMaxChars = 256;

// "リストが %d 個に達しました. 取得を中断します。"
const char kListLimitText[] = "\x83\x8A\x83X\x83g\x82\xAA %d \x8C\xC2\x82\xC9\x92"
                              "B\x82\xB5\x82\xDC\x82\xB5\x82\xBD. \x8E\xE6\x93\xBE\x82\xF0\x92\x86\x92"
                              "f\x82\xB5\x82\xDC\x82\xB7\x81"
                              "B";
// "保存する場所を指定してください。"
const char kSaveTitle[] = "\x95\xDB\x91\xB6\x82\xB7\x82\xE9\x8F\xEA\x8F\x8A\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82"
                          "\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
                          "B";
// "編集"
const char kEditCaption[] = "\x95\xD2\x8FW";
// The save choosers' filters: name, pattern, then the end of the list.
const char kBmpFilter[] = "BMP File(*.bmp)\0*.bmp\0";
// The literal's own terminator follows the last embedded NUL, giving the double NUL that ends the
// list.
const char kPngFilter[] = "PNG File(*.png)\0*.png\0";

// Filled from argument positions 22..24 (texts) and 2..5 (numbers, 0 when absent) before the
// command code is looked at.
struct UtilityInputs {
    char text[3][kTextInputSize];
    int64_t number[4];
};

// ---- results -------------------------------------------------------------------------

void StoreNumber(int64_t value)
{
    // The result goes to the variable element decoded at argument 1; when ArgPos gives 0 the value
    // is dropped.
    int p = ArgPos(1);
    if (p)
        SetNumberVarElement((uint32_t)gDecodedArgs.gArgVarNumber[p], gDecodedArgs.gArgElementIndex[p], value);
}

void StoreText(const char *text)
{
    int p = ArgPos(1);
    if (p)
        SetStringVarElement((uint32_t)gDecodedArgs.gArgVarNumber[p], gDecodedArgs.gArgElementIndex[p], text);
}

// A reference value (variable number x 2^32 + element index) naming an
// existing script variable of one of the types (a mask of 1 << VarType);
// otherwise kErrAssignType and false.
bool CheckReference(int64_t reference, unsigned typeMask, uint32_t *variable, int64_t *element)
{
    // The high 32 bits name the variable and the low 32 bits give the element: 0x0000000500000003
    // gives variable 5, element 3.
    uint32_t number = (uint32_t)((uint64_t)reference >> 32);
    const VariableRecord *v = GetVariableRecord(number);
    // The record's type is used as a bit position in the mask, so kNumberTypes accepts both int
    // and double variables.
    if (number < kFirstScriptVariable || !v || !(typeMask & (1u << v->type))) {
        ReportScriptErrorNoArgs(kErrAssignType, kFatal);
        return false;
    }
    *variable = number;
    *element = (int64_t)(uint32_t)reference;
    return true;
}

constexpr unsigned kTextType = 1u << VAR_TEXT;
constexpr unsigned kNumberTypes = (1u << VAR_INT) | (1u << VAR_DOUBLE);

// ---- the tokenizer -------------------------------------------------------------------

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
// Only ASCII letters; bytes of double-byte characters are handled through step == 2 instead.
bool IsLetter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Token k's text goes to textVar[textFirst + k] and its kind to kindVar[kindFirst + k]; count is
// the number of tokens stored so far.
struct TokenSink {
    uint32_t textVar, kindVar;
    int64_t textFirst, kindFirst;
    int64_t count;
};

void PutToken(TokenSink *s, const char *text, size_t length, int kind)
{
    // The copy ends the token with a terminator, since text points into the middle of the line.
    std::string token(text, length);
    SetStringVarElement(s->textVar, s->textFirst + s->count, token.c_str());
    SetNumberVarElement(s->kindVar, s->kindFirst + s->count, kind);
    s->count++;
}

// ---- files and folders ---------------------------------------------------------------

// The engine name with "/" made "\" (double-byte characters untouched).
std::string Backslashed(const char *name)
{
    std::string s(name);
    ReplaceCharCp932(s.data(), '/', '\\');
    return s;
}

int WriteNamedFile(const char *engineName, const void *data, size_t size)
{
    std::string native;
    // An empty name, or one PlatNativePath cannot convert, returns -1 without touching any file.
    if (!engineName[0] || PlatNativePath(engineName, &native) != 0)
        return -1;
    return PlatWriteWholeFile(native.c_str(), data, size) == 0 ? 0 : -1;
}

void ReplaceDroppedFiles(const std::vector<std::string> &names)
{
    // At least one slot is allocated so an empty name list still gives a non-null array with count
    // 0.
    char **list = (char **)std::calloc(names.size() ? names.size() : 1, sizeof(char *));
    size_t n = 0;
    // Copying stops at the first failed malloc, and n then counts only the names already copied.
    for (; list && n < names.size(); n++) {
        list[n] = (char *)std::malloc(kDroppedNameSize);
        if (!list[n])
            break;
        BoundedCopyCp932(list[n], kDroppedNameSize, names[n].c_str());
    }
    // The list is built before locking, so the lock covers only freeing the old list and
    // installing the new one.
    EngineLockGuard lock;
    ClearDroppedFiles();
    gDroppedFiles.names = list;
    // When calloc failed the names pointer is null and the count is forced to 0.
    gDroppedFiles.count = list ? (uint32_t)n : 0;
}

// ---- choosers --------------------------------------------------------------------------

void SaveChooser(const char *filter, const char *initial)
{
    char name[kFileNameSize];
    BoundedCopyCp932(name, sizeof name, initial);
    std::string path;
    // Only OK stores the chosen path; otherwise the target variable keeps its value.
    if (PlatChooseFile(0, 1, kSaveTitle, filter, name, &path) == PLAT_IDOK)
        StoreText(path.c_str());
}

// Platform index of the first window record; callers treat a negative value as no window.
int Window0(void) { return WindowHandleIndex(gWindows[0]); }

}  // namespace

// ---- exported routines ---------------------------------------------------------------

int64_t TokenizeScriptText(const char *text, uint32_t textVar, int64_t textFirst, uint32_t kindVar,
                           int64_t kindFirst, uint32_t stateVar, int64_t stateElement)
{
    TokenSink sink = {textVar, kindVar, textFirst, kindFirst, 0};
    const uint8_t *s = (const uint8_t *)text;
    size_t n = std::strlen(text);
    int inComment = GetDoubleVarElement(stateVar, stateElement) != 0.0;
    int lastChange = -1;  // the state's last change in the line, -1 none
    size_t commentStart = 0;
    size_t i = 0;
    while (i < n) {
        uint8_t c = s[i];
        // A lead byte advances two bytes only when another byte follows; a lead byte at the very
        // end counts as one.
        size_t step = IsCp932LeadByte(c) && i + 1 < n ? 2 : 1;
        if (inComment) {
            // Inside a comment, each CR emits a CR token of comment kind and moves commentStart
            // past it.
            if (c == '\r') {
                PutToken(&sink, "\r", 1, kTokenComment);
                commentStart = i + 1;
            } else if (c == '*' && i + 1 < n && s[i + 1] == '/') {
                inComment = 0;
                lastChange = 0;
                // The comment's text sits where the next token goes.
                std::string comment(text + commentStart, i + 2 - commentStart);
                SetStringVarElement(textVar, textFirst + sink.count, comment.c_str());
                step = 2;
            }
            i += step;
            continue;
        }
        // A word may start with '-', but '-' cannot continue one, while '/' can: "a-b/c" gives "a"
        // then "-b/c".
        if (IsDigit(c) || IsLetter(c) || c == '-' || c == '_' || c == '.' || step == 2) {
            size_t j = i + step;
            while (j < n) {
                uint8_t d = s[j];
                size_t dStep = IsCp932LeadByte(d) && j + 1 < n ? 2 : 1;
                if (!(dStep == 2 || IsDigit(d) || IsLetter(d) || d == '_' || d == '.' || d == '/'))
                    break;
                j += dStep;
            }
            if (j >= n)
                break;  // a word still open at the end is not stored
            // A word needs a following byte to be stored: "abc" alone yields no token, "abc "
            // yields one.
            PutToken(&sink, text + i, j - i, kTokenWord);
            i = j;
            continue;
        }
        if (c == '"') {
            size_t j = i + 1;
            // The scan stops at a closing quote or a CR, and the stored token includes that ending
            // byte: "\"ab\"" gives a 4-byte token.
            while (j < n && s[j] != '"' && s[j] != '\r')
                j += IsCp932LeadByte(s[j]) && j + 1 < n ? 2 : 1;
            if (j >= n)
                break;  // a string still open at the end is not stored
            PutToken(&sink, text + i, j + 1 - i, kTokenString);
            i = j + 1;
            continue;
        }
        // Spaces, tabs and ';' only separate tokens and produce none.
        if (c == ' ' || c == '\t' || c == ';') {
            i++;
            continue;
        }
        uint8_t next = i + 1 < n ? s[i + 1] : 0;
        // A line comment ends the scan at once, so lastChange is not applied and the state element
        // keeps its value.
        if (c == '/' && next == '/') {
            PutToken(&sink, "\r", 1, kTokenComment);
            return sink.count;  // the comment state is not written
        }
        if (c == '/' && next == '*') {
            inComment = 1;
            lastChange = 1;
            commentStart = i;
            i += 2;
            continue;
        }
        // These pairs get fixed kinds and consume two bytes; any other pair falls through to
        // single-byte handling.
        int pairKind = c == '+' && next == '+' ? 11
            : c == '+' && next == '='          ? 12
            : c == '*' && next == '='          ? 14
            : c == '/' && next == '='          ? 15
                                               : 0;
        if (pairKind) {
            PutToken(&sink, text + i, 2, pairKind);
            i += 2;
            continue;
        }
        // A following '=' is consumed with the '#', but the stored text is "#" in both cases.
        if (c == '#') {
            PutToken(&sink, "#", 1, 57);
            i += next == '=' ? 2 : 1;
            continue;
        }
        static const char kSingles[] = "\\(),@$";
        // Testing c first keeps strchr from matching the terminator of kSingles; a match maps its
        // index to kinds 51..56 in string order.
        const char *single = c ? std::strchr(kSingles, c) : nullptr;
        PutToken(&sink, text + i, 1, single ? 51 + (int)(single - kSingles) : kTokenOther);
        i++;
    }
    if (lastChange >= 0)
        SetNumberVarElement(stateVar, stateElement, lastChange);
    // The comment text written at the sink's next slot is not counted here.
    return sink.count;
}

int ListDirectory(const char *folder, const char *extension, int relative, int includeFolders,
                  std::vector<std::string> *out)
{
    // The output is cleared first, so a failure returns an empty list.
    out->clear();
    std::string native;
    std::string name = relative ? std::string(".\\") + folder : std::string(folder);
    // An empty folder name lists the current folder.
    if (PlatNativePath(name.empty() ? "." : name.c_str(), &native) != 0)
        return -1;
    std::vector<PlatDirEntry> entries;
    if (PlatListDirectory(native.c_str(), &entries) < 0)
        return -1;
    // Files must end in "." plus the extension, in any letter case; an empty extension keeps every
    // file.
    std::string suffix = std::string(".") + extension;
    std::vector<std::string> names;
    for (const PlatDirEntry &e : entries) {
        std::string cp932;
        if (PlatUtf8ToCp932(e.name.c_str(), &cp932) != 0)
            continue;  // a name code page 932 cannot hold
        if (e.isDir) {
            if (includeFolders)
                names.push_back(cp932 + "/");
        } else if (e.isFile && (!extension[0] || EndsWithNoCase(cp932.c_str(), suffix.c_str()))) {
            names.push_back(cp932);
        }
    }
    // A stable, case-insensitive code page 932 order, so names differing only in case keep their
    // listing order.
    std::stable_sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return CompareNoCaseCp932(a.c_str(), b.c_str()) < 0;
    });
    // At kListDirectoryMax names or more, the list is cut to that count and the message is shown.
    if (names.size() >= (size_t)kListDirectoryMax) {
        names.resize(kListDirectoryMax);
        ShowMessageF("", kListLimitText, (int64_t)kListDirectoryMax);
    }
    *out = std::move(names);
    return 0;
}

int ExtractResourceFile(const char *name, const char *outputPath)
{
    std::string normal(name);
    NormalizeNameCp932(normal.data());
    uint8_t *data = nullptr;
    uint32_t size = 0;
    // A name missing from the data set returns -1 and writes nothing.
    if (ReadDataSetFile(normal.c_str(), &data, &size) != 0)
        return -1;
    int r = WriteNamedFile(outputPath, data, size);
    // The buffer from ReadDataSetFile is freed here whether or not the write succeeded.
    std::free(data);
    return r;
}

int AppendDebugLogText(const char *fileName, int firstWrite, const char *text)
{
    // left is what remains of the debug log allowance and is passed to WriteDebugLog as its byte
    // limit.
    int64_t left = (int64_t)kDebugLogLimitBytes - gDebugLogTextWritten;
    int written =
        WriteDebugLog(fileName, firstWrite, (int32_t)std::max<int64_t>(left, INT32_MIN), "%s", text);
    // Only positive counts are added, so failed writes do not use up the allowance.
    if (written > 0)
        gDebugLogTextWritten += written;
    return written;
}

void BeginUserPause(void)
{
    EngineLockGuard lock;
    // A second begin while paused keeps the first start time.
    if (!gPauseClockB.paused) {
        gPauseClockB.paused = 1;
        gPauseClockB.start = PlatClockMs();
    }
}

void EndUserPause(void)
{
    EngineLockGuard lock;
    if (!gPauseClockB.paused)
        return;
    gPauseClockB.paused = 0;
    // Unsigned subtraction survives a clock wrap: start 4294967000 and now 200 give 496 ms.
    uint32_t paused = PlatClockMs() - gPauseClockB.start;
    // Moving each running timer's base forward by the pause keeps the paused span out of its
    // elapsed time.
    for (int i = 0; i < kScriptTimerCount; i++)
        if (gScriptTimers[i].running)
            gScriptTimers[i].baseTime += paused;
    gPauseClockB.start = 0;
}

int IsUserAdmin(void) { return PlatUserIsAdmin(); }

int DrawDuringMovie(void) { return gDrawDuringMovie; }

void ResetSystemUtilityState(void)
{
    gDrawDuringMovie = 0;
    gPauseClockB = UserPauseClock{};
    gInputDialog = InputDialogState{};
    gDebugLogTextWritten = 0;
}

// ---- the command -----------------------------------------------------------------------

int8_t SystemUtilityFromArgs(void)
{
    UtilityInputs in;
    for (int k = 0; k < 3; k++)
        BoundedCopyCp932(in.text[k], kTextInputSize, ArgText(22 + k));
    for (int k = 0; k < 4; k++)
        in.number[k] = ArgInt(2 + k, 0);
    const char *T1 = in.text[0], *T2 = in.text[1];
    // Argument 0 picks the action; unknown codes do nothing and still return 0.
    switch (ArgInt(0, 0)) {
    case 1: StoreNumber(502); break;
    case 2: ShowMessageF("", "= %s", T1); break;
    case 10: ShowMessageF("", "COM:10 Deleted."); break;
    case 30: ShowMessageF("", "COM:30 Deleted."); break;
    case 31: ShowMessageF("", "COM:31 Deleted."); break;
    case 12: ExtractResourceFile(T1, Backslashed(T2).c_str()); break;
    case 15: {
        // The whole file T1 is replaced by T2 followed by CRLF.
        std::string line = std::string(T2) + "\r\n";
        WriteNamedFile(Backslashed(T1).c_str(), line.data(), line.size());
        break;
    }
    case 21: {
        std::vector<std::string> names;
        ListDirectory(Backslashed(T1).c_str(), T2, 0, in.number[0] != 0, &names);
        // The directory listing replaces the dropped-file list rather than going to a variable.
        ReplaceDroppedFiles(names);
        break;
    }
    case 22: {
        uint32_t textVar, kindVar, stateVar;
        int64_t textFirst, kindFirst, stateElement;
        // All three references must pass; the first failure reports kErrAssignType and nothing is
        // tokenized.
        if (!CheckReference(in.number[0], kTextType, &textVar, &textFirst) ||
            !CheckReference(in.number[1], kNumberTypes, &kindVar, &kindFirst) ||
            !CheckReference(in.number[2], kNumberTypes, &stateVar, &stateElement))
            break;
        StoreNumber(TokenizeScriptText(T1, textVar, textFirst, kindVar, kindFirst, stateVar, stateElement));
        break;
    }
    case 23: {
        uint32_t textVar, lengthVar;
        int64_t textFirst, lengthFirst;
        if (!CheckReference(in.number[0], kTextType, &textVar, &textFirst) ||
            !CheckReference(in.number[1], kNumberTypes, &lengthVar, &lengthFirst))
            break;
        StoreStringLengths(textFirst, textVar, lengthFirst, lengthVar);
        int64_t count = 0;
        // Counts the leading non-empty elements, stopping at the first empty or missing one.
        for (const char *s; (s = GetStringVarElement(textVar, textFirst + count)) && s[0];)
            count++;
        StoreNumber(count);
        break;
    }
    case 25: SaveChooser(kBmpFilter, T1); break;
    case 26: SaveChooser(kPngFilter, T1); break;
    case 27: gDrawDuringMovie = 1; break;
    case 28: gDrawDuringMovie = 0; break;
    case 32: {
        std::string native;
        // An empty T1 leaves the current directory unchanged.
        if (T1[0] && PlatNativePath(Backslashed(T1).c_str(), &native) == 0)
            PlatSetCurrentDirectory(native.c_str());
        break;
    }
    case 33:
        // The key is removed only after its value T2 was deleted successfully.
        if (PlatRegistryDeleteValue(PLAT_HKEY_CURRENT_USER, Backslashed(T1).c_str(), T2) == 0)
            PlatRegistryDeleteKey(PLAT_HKEY_CURRENT_USER, Backslashed(T1).c_str());
        break;
    case 34: {
        std::string native;
        uint64_t bytes = 0;
        // A failed path conversion or free-space query stores 0.
        if (PlatNativePath(T1[0] ? Backslashed(T1).c_str() : ".", &native) != 0 ||
            PlatFreeBytes(native.c_str(), &bytes) != 0)
            bytes = 0;
        StoreNumber((int64_t)bytes);
        break;
    }
    case 36: PlatRegistryDeleteValue(PLAT_HKEY_LOCAL_MACHINE, Backslashed(T1).c_str(), T2); break;
    case 37: PlatRegistryDeleteKey(PLAT_HKEY_LOCAL_MACHINE, Backslashed(T1).c_str()); break;
    case 38: StoreNumber(IsUserAdmin()); break;
    case 51: DeleteDebugLog(); break;
    case 52: AppendDebugLogText(kDebugLogFileName, 1, T1); break;
    case 80: gGpuLayers = 1; break;
    case 81: gGpuLayers = 0; break;
    case 100:
        if (Window0() >= 0)
            PlatWindowShow(Window0(), PLAT_SHOW_HIDE);
        break;
    case 110:
        if (Window0() >= 0)
            PlatWindowShow(Window0(), PLAT_SHOW_NORMAL);
        break;
    case 120: PlatShellOpenUri(T1); break;
    case 10102:
        if (Window0() >= 0)
            PlatEditFieldCreate(Window0(), T1, (int)in.number[0], (int)in.number[1], (int)in.number[2],
                                (int)in.number[3], kConsoleEditMaxChars);
        break;
    case 10103: PlatEditFieldDestroy(); break;
    case 10104: PlatEditFieldSetText(T1); break;
    case 10105: {
        std::string text;
        PlatEditFieldGetText(&text);
        char read[kConsoleEditReadSize];
        // The edit field's text is cut to kConsoleEditReadSize before being stored.
        BoundedCopyCp932(read, sizeof read, text.c_str());
        StoreText(read);
        break;
    }
    case 10201: {
        // The initial text is kept in gInputDialog as well as shown in the dialog.
        BoundedCopyCp932(gInputDialog.initial, sizeof gInputDialog.initial, T1);
        std::string answer;
        int r = PlatTextDialog(Window0() >= 0 ? Window0() : 0, kEditCaption, gInputDialog.initial,
                               kConsoleEditMaxChars, &answer);
        // Any dialog result other than OK or cancel ends the command with -1 and stores nothing.
        if (r != PLAT_IDOK && r != PLAT_IDCANCEL)
            return -1;
        gInputDialog.ok = r == PLAT_IDOK;
        // On cancel the earlier answer stays in gInputDialog.result, so 10205 returns the last
        // accepted one.
        if (gInputDialog.ok)
            BoundedCopyCp932(gInputDialog.result, sizeof gInputDialog.result, answer.c_str());
        StoreNumber(gInputDialog.ok);
        break;
    }
    case 10205: StoreText(gInputDialog.result); break;
    case 20005: PlatEditFieldFocus(1); break;
    case 20006: PlatEditFieldFocus(0); break;
    case 20011: gCaptionPauseEnabled = 1; break;
    case 20012: gCaptionPauseEnabled = 0; break;
    case 20013: BeginUserPause(); break;
    case 20014: EndUserPause(); break;
    case 20021: StoreNumber(0); break;
    case 21000: {
        std::string path;
        // A cancelled or failed folder chooser stores an empty text.
        if (PlatChooseFolder(0, T2, Backslashed(T1).c_str(), &path) != PLAT_IDOK)
            path.clear();
        StoreText(path.c_str());
        break;
    }
    case 21031: StoreText(""); break;
    default: break;
    }
    return 0;
}

int8_t CmdSystemUtility(void)
{
    // The handler runs only after its arguments decode without error.
    if (DecodeCommandArgs(SLOT_SYSTEM_UTILITY) != 0)
        return -1;
    return SystemUtilityFromArgs();
}

void RegisterSystemUtilityCommand(void) { RegisterCommandHandler(SLOT_SYSTEM_UTILITY, CmdSystemUtility); }
