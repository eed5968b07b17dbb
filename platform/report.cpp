// The run report (KOTAVE_REPORT) and the release log.
#include "platform/report.h"

#include <cerrno>
#include <cstring>

#include "platform/fonts.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "platform/window.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// One slot per window index. seen marks the slots that PlatReportWindow has filled, and only those
// are listed, so a window destroyed at shutdown still shows its last state.
struct ReportWindow {
    int seen;
    std::string title;
    int x, y, width, height, shown, regionRects;
    // hasMenuBar decides whether the "menuBar" array is written at all; menuBar is empty whenever
    // hasMenuBar is 0.
    int hasMenuBar;
    std::vector<std::string> menuBar;
};
struct ReportTray {
    int shown, programIcon;
    std::string tip;
};
struct ReportBox {
    std::string caption, text;
};
struct ReportError {
    uint32_t code;
    // Stored as 0 or 1, whatever nonzero value the caller passed.
    int fatal;
    std::string text;
};
struct ReportStep {
    int step;
    std::string name;
};

// Guards every static below. Each entry point holds it for its whole body, so a report is never
// built from a half-updated window or list.
static std::mutex sReportMutex;
static ReportWindow sWindows[PLAT_WINDOW_COUNT];
static std::vector<ReportBox> sBoxes;
static std::vector<ReportError> sErrors;
static std::vector<ReportStep> sSteps;
static std::vector<std::string> sReleaseLog;
static uint64_t sFrames;
static int sDisplayModeW, sDisplayModeH;
static int sExitCode;
static std::string sBackend;  // kept across PlatReportReset: the process runs one backend
// Set by PlatReportWriteIfRequested so that the report is written once; only PlatReportReset
// clears it.
static int sWritten;
static ReportTray sTray;
// These are the same defaults that PlatReportReset restores; the report shows them when the
// platform never reported a cursor.
static int sCursorShown = 1, sCursorShape = 32512;

void PlatReportError(uint32_t code, int fatal, const char *cp932Text)
{
    std::string utf8;
    // The text is converted before the lock is taken, so the conversion holds up no other thread.
    // A null text is recorded as an empty message.
    PlatCp932ToUtf8(cp932Text ? cp932Text : "", &utf8);
    std::lock_guard<std::mutex> g(sReportMutex);
    sErrors.push_back(ReportError{code, fatal ? 1 : 0, utf8});
}

void PlatReportMessageBox(const char *captionUtf8, const char *textUtf8)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sBoxes.push_back(ReportBox{captionUtf8 ? captionUtf8 : "", textUtf8 ? textUtf8 : ""});
}

void PlatReportSetFrames(uint64_t frames)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sFrames = frames;
}

void PlatReportSetExitCode(int exitCode)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sExitCode = exitCode;
}

void PlatReportSetBackend(const char *name)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sBackend = name ? name : "";
}

void PlatReportAddPlaceholderStep(int step, const char *name)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sSteps.push_back(ReportStep{step, name ? name : ""});
}

void PlatReportWindow(int index, const char *titleUtf8, int x, int y, int width, int height, int shown,
                      int regionRects)
{
    // An index outside the table is dropped without a word, as in PlatReportMenuBar.
    if (index < 0 || index >= PLAT_WINDOW_COUNT)
        return;
    std::lock_guard<std::mutex> g(sReportMutex);
    ReportWindow &w = sWindows[index];
    // Every call overwrites the whole entry except its menu bar, so the last report wins.
    w.seen = 1;
    w.title = titleUtf8 ? titleUtf8 : "";
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    w.shown = shown ? 1 : 0;
    w.regionRects = regionRects;
}

void PlatReportSetDisplayMode(int width, int height)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sDisplayModeW = width;
    sDisplayModeH = height;
}

// Length of the well-formed UTF-8 sequence at p, or 0.
static int Utf8SequenceLength(const unsigned char *p, size_t left)
{
    // Example: E3 81 82 gives cp 0x3042 with n=3 and passes. E0 80 80 decodes to 0 and is refused
    // as overlong, and ED A0 80 gives 0xD800, a surrogate. Leads 0xC0, 0xC1 and 0xF5 and above are
    // refused outright, so two-byte forms need no range check.
    unsigned char c = p[0];
    int n;
    uint32_t cp;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the string counts as malformed and is never read past.
    if (left < (size_t)n)
        return 0;
    for (int i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not well-formed UTF-8 become U+FFFD.
static void AppendJsonString(std::string *out, const std::string &s)
{
    out->push_back('"');
    const unsigned char *p = (const unsigned char *)s.data();
    size_t n = s.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c == '"') {
            *out += "\\\"";
            i++;
            continue;
        }
        if (c == '\\') {
            *out += "\\\\";
            i++;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            switch (c) {
            case '\n': *out += "\\n"; break;
            case '\r': *out += "\\r"; break;
            case '\t': *out += "\\t"; break;
            case '\b': *out += "\\b"; break;
            case '\f': *out += "\\f"; break;
            default: {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                *out += buf;
            }
            }
            i++;
            continue;
        }
        int len = Utf8SequenceLength(p + i, n - i);
        // Only the lead byte is replaced and the scan goes on at the next byte, so a lone 0xC3
        // before 'A' gives one U+FFFD followed by A.
        if (len == 0) {
            *out += "\xEF\xBF\xBD";
            i++;
            continue;
        }
        out->append((const char *)p + i, (size_t)len);
        i += (size_t)len;
    }
    out->push_back('"');
}

void PlatReportMenuBar(int index, int hasBar, const std::vector<std::string> &labelsUtf8)
{
    if (index < 0 || index >= PLAT_WINDOW_COUNT)
        return;
    std::lock_guard<std::mutex> g(sReportMutex);
    sWindows[index].hasMenuBar = hasBar ? 1 : 0;
    // Turning the bar off drops the stored labels, so a later report shows neither the flag nor
    // the old items.
    sWindows[index].menuBar = hasBar ? labelsUtf8 : std::vector<std::string>();
}

void PlatReportTray(int shown, const char *tipUtf8, int programIcon)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sTray.shown = shown ? 1 : 0;
    // Hiding the tray keeps the last tip and icon flag; both are still written, next to "shown":
    // false.
    if (shown) {
        sTray.tip = tipUtf8 ? tipUtf8 : "";
        sTray.programIcon = programIcon ? 1 : 0;
    }
}

void PlatReportCursorShown(int shown)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sCursorShown = shown ? 1 : 0;
}

void PlatReportCursorShape(int shape)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sCursorShape = shape;
}

std::string PlatReportJson(void)
{
    // The whole object is built under the lock, including the call to PlatFontOpenCount, so every
    // figure is taken at the same moment.
    std::lock_guard<std::mutex> g(sReportMutex);
    std::string j = "{\n  \"windows\": [";
    // first tracks whether a window has been written yet. Unseen slots are skipped, so the loop
    // index cannot tell where the commas go.
    int first = 1;
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++) {
        const ReportWindow &w = sWindows[i];
        if (!w.seen)
            continue;
        j += first ? "\n    " : ",\n    ";
        first = 0;
        j += "{\"index\": " + std::to_string(i) + ", \"title\": ";
        AppendJsonString(&j, w.title);
        j += ", \"x\": " + std::to_string(w.x) + ", \"y\": " + std::to_string(w.y);
        j += ", \"width\": " + std::to_string(w.width) + ", \"height\": " + std::to_string(w.height);
        j += std::string(", \"shown\": ") + (w.shown ? "true" : "false");
        j += ", \"regionRects\": " + std::to_string(w.regionRects);
        if (w.hasMenuBar) {
            j += ", \"menuBar\": [";
            for (size_t k = 0; k < w.menuBar.size(); k++) {
                j += k ? ", " : "";
                AppendJsonString(&j, w.menuBar[k]);
            }
            j += "]";
        }
        j += "}";
    }
    // An empty list closes as "[]"; a non-empty one ends on its own line. Boxes, errors and steps
    // follow the same pattern.
    j += first ? "],\n" : "\n  ],\n";
    j += "  \"messageBoxes\": [";
    for (size_t i = 0; i < sBoxes.size(); i++) {
        j += i ? ",\n    " : "\n    ";
        j += "{\"caption\": ";
        AppendJsonString(&j, sBoxes[i].caption);
        j += ", \"text\": ";
        AppendJsonString(&j, sBoxes[i].text);
        j += "}";
    }
    j += sBoxes.empty() ? "],\n" : "\n  ],\n";
    j += "  \"errors\": [";
    for (size_t i = 0; i < sErrors.size(); i++) {
        j += i ? ",\n    " : "\n    ";
        j += "{\"code\": " + std::to_string(sErrors[i].code);
        j += std::string(", \"fatal\": ") + (sErrors[i].fatal ? "true" : "false") + ", \"text\": ";
        AppendJsonString(&j, sErrors[i].text);
        j += "}";
    }
    j += sErrors.empty() ? "],\n" : "\n  ],\n";
    j += "  \"frames\": " + std::to_string(sFrames) + ",\n";
    j += "  \"exitCode\": " + std::to_string(sExitCode) + ",\n";
    j += "  \"placeholderSteps\": [";
    for (size_t i = 0; i < sSteps.size(); i++) {
        j += i ? ",\n    " : "\n    ";
        j += "{\"step\": " + std::to_string(sSteps[i].step) + ", \"name\": ";
        AppendJsonString(&j, sSteps[i].name);
        j += "}";
    }
    j += sSteps.empty() ? "],\n" : "\n  ],\n";
    j += "  \"releaseLog\": [";
    for (size_t i = 0; i < sReleaseLog.size(); i++) {
        // The release log stays on one line, with entries separated by ", ".
        j += i ? ", " : "";
        AppendJsonString(&j, sReleaseLog[i]);
    }
    j += "],\n";
    j += "  \"openFonts\": " + std::to_string(PlatFontOpenCount()) + ",\n";
    j += "  \"displayMode\": {\"width\": " + std::to_string(sDisplayModeW) +
        ", \"height\": " + std::to_string(sDisplayModeH) + "},\n";
    j += std::string("  \"tray\": {\"shown\": ") + (sTray.shown ? "true" : "false") + ", \"tip\": ";
    AppendJsonString(&j, sTray.tip);
    j += std::string(", \"programIcon\": ") + (sTray.programIcon ? "true" : "false") + "},\n";
    j += std::string("  \"cursor\": {\"shown\": ") + (sCursorShown ? "true" : "false") +
        ", \"shape\": " + std::to_string(sCursorShape) + "},\n";
    j += "  \"backend\": ";
    AppendJsonString(&j, sBackend);
    j += "\n}\n";
    return j;
}

int PlatReportWrite(const char *path)
{
    if (!path || !*path)
        return -1;
    // The JSON is built before the file is opened, so the lock is never held during file I/O.
    std::string json = PlatReportJson();
    // The report goes to path.tmp and is renamed over path, so a reader sees either the old file
    // or the complete new one. On any failure the temporary file is removed and path is left as it
    // was.
    std::string tmp = std::string(path) + ".tmp";
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f)
        return -1;
    size_t wrote = fwrite(json.data(), 1, json.size(), f);
    int closed = fclose(f);
    if (wrote != json.size() || closed != 0 || rename(tmp.c_str(), path) != 0) {
        remove(tmp.c_str());
        return -1;
    }
    return 0;
}

int PlatReportWriteIfRequested(void)
{
    const char *path = getenv("KOTAVE_REPORT");
    if (!path || !*path)
        return 0;
    {
        std::lock_guard<std::mutex> g(sReportMutex);
        // sWritten is set before writing, so a failed write is not retried either: shutdown and
        // the exit fall-back write at most once between resets.
        if (sWritten)
            return 0;
        sWritten = 1;
    }
    // errno is cleared so that the message quotes only an errno set during this write, and says
    // "write failed" otherwise.
    errno = 0;
    int rc = PlatReportWrite(path);
    if (rc < 0)
        PlatSayProblem("the report KOTAVE_REPORT=%s could not be written: %s", path,
                       errno ? strerror(errno) : "write failed");
    return rc;
}

void PlatReportReset(void)
{
    // Restores every field to its starting value except sBackend. Clearing sWritten lets a test
    // write the report again.
    std::lock_guard<std::mutex> g(sReportMutex);
    for (int i = 0; i < PLAT_WINDOW_COUNT; i++)
        sWindows[i] = ReportWindow{};
    sBoxes.clear();
    sErrors.clear();
    sSteps.clear();
    sReleaseLog.clear();
    sFrames = 0;
    sExitCode = 0;
    sWritten = 0;
    sDisplayModeW = sDisplayModeH = 0;
    sTray = ReportTray{};
    sCursorShown = 1;
    sCursorShape = 32512;
}

void PlatReleaseLogAdd(const char *what)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sReleaseLog.push_back(what ? what : "");
}

int PlatReleaseLogCount(void)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    return (int)sReleaseLog.size();
}

std::string PlatReleaseLogAt(int i)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    // An index out of range gives an empty string. The line is returned as a copy, so it stays
    // valid after the lock is released.
    if (i < 0 || i >= (int)sReleaseLog.size())
        return std::string();
    return sReleaseLog[i];
}

void PlatReleaseLogClear(void)
{
    std::lock_guard<std::mutex> g(sReportMutex);
    sReleaseLog.clear();
}
