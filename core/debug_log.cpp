/*
 * Writes the debug log one line at a time through AppendLineToFile, which opens the file for
 * appending, writes the line and closes it, all under the engine lock. WriteDebugLogArgs holds the
 * lock only around the first-write check. That way exactly one caller deletes the old file, writes
 * the header and clears gDebugLogFirstLine. AppendLineToFile takes the lock again inside that
 * scope, which the recursive lock allows. The message and any warning follow outside it.
 * AddAppended drops negative results, so the total counts only lines that were written.
 */
#include "core/debug_log.h"

#include <cstring>
#include <string>

#include "base/cp932.h"
#include "core/engine_lock.h"
#include "core/errors.h"
#include "core/process_state.h"
#include "platform/clock.h"
#include "platform/fs.h"

uint8_t gDebugLogFirstLine = 1;

const char kDebugLogFileName[] = "debuglog.txt";

namespace {

// "//" and 76 dashes, the date line, and the dashes again.
const char kDebugLogHeader[] =
    "//----------------------------------------------------------------------------\n"
    "//\x81\xA1%02d/%02d/%02d time=%02d:%02d:%02d\n"
    "//----------------------------------------------------------------------------";

// "log が 10MB を超えました。\n\nこのまま続けていくと動作が遅くなっていく可能性が
//  あります。\n\n\t...\t%s を削除していただくか、\n別の場所に待避させてください。"
const char kDebugLogFullText[] =
    "log \x82\xAA 10MB \x82\xF0\x92\xB4\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81"
    "B\n\n\x82\xB1\x82\xCC\x82\xDC\x82\xDC\x91\xB1\x82\xAF\x82\xC4\x82\xA2\x82\xAD\x82\xC6\x93\xAE\x8D\xEC"
    "\x82\xAA\x92x\x82\xAD\x82\xC8\x82\xC1\x82\xC4\x82\xA2\x82\xAD\x89\xC2\x94\\\x90\xAB\x82\xAA\x82\xA0\x82"
    "\xE8\x82\xDC\x82\xB7\x81"
    "B\n\n\t\t\t\t\t\t\t\t\t%s \x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xA2\x82\xBD\x82\xBE\x82\xAD\x82"
    "\xA9\x81"
    "A\n\x95\xCA\x82\xCC\x8F\xEA\x8F\x8A\x82\xC9\x91\xD2\x94\xF0\x82\xB3\x82\xB9\x82\xC4\x82\xAD\x82\xBE\x82"
    "\xB3\x82\xA2\x81"
    "B";

// The program folder (which ends with "\") and the name.
std::string LogPath(const char *fileName) { return std::string(gExeDir) + (fileName ? fileName : ""); }

// Zero and negative error codes leave the total unchanged: (120, -5) gives 120, and (120, 30)
// gives 150.
int AddAppended(int total, int appended) { return appended > 0 ? total + appended : total; }

}  // namespace

int AppendLineToFile(const char *path, const char *text)
{
    std::string native;
    // A null path is treated as empty, and a failed conversion returns before the lock is taken.
    int rc = PlatNativePath(path ? path : "", &native);
    if (rc < 0)
        return rc;
    std::string line(text ? text : "");
    line += '\n';
    // The lock covers only the open, the write and the close, not the path conversion.
    EngineLockGuard lock;
    PlatFile *f = nullptr;
    rc = PlatFileOpen(native.c_str(), PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_APPEND, &f);
    if (rc < 0)
        return rc;
    int64_t written = PlatFileWrite(f, line.data(), line.size());
    // The file is closed even after a failed write, and a write error is reported ahead of a close
    // error.
    int closed = PlatFileClose(f);
    if (written < 0)
        return (int)written;
    // The count is the whole line with its line feed, so "abc" gives 4.
    return closed < 0 ? closed : (int)line.size();
}

int DeleteDebugLog(void)
{
    std::string native;
    // This always uses the default name, never a name a caller gave to WriteDebugLog.
    int rc = PlatNativePath(LogPath(kDebugLogFileName).c_str(), &native);
    if (rc < 0)
        return rc;
    EngineLockGuard lock;
    return PlatDeleteFile(native.c_str());
}

int WriteDebugLogArgs(const char *fileName, int deleteFirst, int32_t remaining, const char *fmt,
                      const FmtArg *args, int nargs)
{
    std::string path = LogPath(fileName);
    int appended = 0;
    {
        // The first-line flag and the header belong to one writer at a time.
        EngineLockGuard lock;
        if (gDebugLogFirstLine) {
            if (deleteFirst) {
                std::string native;
                // A failed conversion or delete, such as when there is no old file, is ignored,
                // and the header is still written.
                if (PlatNativePath(path.c_str(), &native) == 0)
                    PlatDeleteFile(native.c_str());
            }
            PlatLocalTime t;
            PlatLocalTimeNow(&t);
            // Room for the header template plus 32 spare bytes for the six formatted fields.
            char header[sizeof kDebugLogHeader + 32];
            // The year modulo 100 keeps only its last two digits for the two-character field.
            FormatText(header, sizeof header, kDebugLogHeader, t.year % 100, t.month, t.day, t.hour, t.minute,
                       t.second);
            appended = AddAppended(appended, AppendLineToFile(path.c_str(), header));
            // Cleared even when the header could not be appended, so later calls never delete the
            // file or write the header again.
            gDebugLogFirstLine = 0;
        }
    }
    // The formatter cuts a message that does not fit between two characters.
    char message[kDebugLogMessageCap];
    // A null fmt becomes an empty line.
    FormatTyped(message, sizeof message, fmt ? fmt : "", args, nargs);
    appended = AddAppended(appended, AppendLineToFile(path.c_str(), message));
    // The warning is added on every call while the caller's budget stays at 0 or below, not just
    // once.
    if (remaining <= 0) {
        // The template plus room for a file name as long as a full message, put in place of %s.
        char warning[sizeof kDebugLogFullText + kDebugLogMessageCap];
        FormatText(warning, sizeof warning, kDebugLogFullText, fileName ? fileName : "");
        appended = AddAppended(appended, AppendLineToFile(path.c_str(), warning));
        // Passing the warning as a "%s" argument keeps any % in the file name from being read as a
        // format.
        ShowMessageF("", "%s", warning);
    }
    return appended;
}
