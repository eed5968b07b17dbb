// The answers file (KOTAVE_ANSWERS): a whole run's answers to its boxes and
// dialogs, and the messages that stand in for a player, written before the
// run starts. The file is read in full before anything is queued, so a bad
// line leaves the queues as they were.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// A message posted when its frame begins, or (choose) a menu item chosen
// then on a window's bar or the strip (window -1), as a player would.
struct ScheduledPost {
    uint64_t frame;
    int window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    bool choose;
};

std::mutex sPostsMutex;
std::vector<ScheduledPost> sPosts;  // by frame, file order within a frame

// One number at *p (decimal, optionally negative, or 0x hex), then a space
// or the end. Advances *p past it. 0, or -1 when it is not one.
int ReadNumber(const char **p, int64_t lo, uint64_t hi, int64_t *out)
{
    const char *s = *p;
    while (*s == ' ' || *s == '\t')
        s++;
    const char *digits = s;
    int negative = *s == '-';
    if (negative)
        digits++;
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    if (!(base == 16 ? isxdigit((unsigned char)*digits) : isdigit((unsigned char)*digits)))
        return -1;
    errno = 0;
    char *end = nullptr;
    uint64_t magnitude = strtoull(digits, &end, base);
    if (errno != 0 || (*end != 0 && *end != ' ' && *end != '\t'))
        return -1;
    if (negative) {
        if (magnitude > (uint64_t)INT64_MAX + 1 || (int64_t)(0 - magnitude) < lo)
            return -1;
        *out = (int64_t)(0 - magnitude);
    } else {
        if (magnitude > hi)
            return -1;
        *out = (int64_t)magnitude;
    }
    *p = end;
    return 0;
}

struct Parsed {
    std::vector<int> answers;
    std::vector<std::string> texts;
    std::vector<ScheduledPost> posts;
};

// One line without its end. 0, or -1 with why in *why.
int ParseLine(const std::string &line, Parsed *out, std::string *why)
{
    const char *s = line.c_str();
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s == 0 || *s == '#')
        return 0;  // blank lines and comments
    const char *word = s;
    while (*s && *s != ' ' && *s != '\t')
        s++;
    std::string verb(word, (size_t)(s - word));
    if (verb == "text") {
        // The rest of the line after one separator, spaces kept.
        out->texts.push_back(*s ? std::string(s + 1) : std::string());
        return 0;
    }
    int64_t v[5];
    if (verb == "answer") {
        if (ReadNumber(&s, INT32_MIN, INT32_MAX, &v[0]) < 0) {
            *why = "answer wants one number";
            return -1;
        }
        out->answers.push_back((int)v[0]);
    } else if (verb == "post") {
        if (ReadNumber(&s, 0, INT64_MAX, &v[0]) < 0 || ReadNumber(&s, 0, PLAT_WINDOW_COUNT - 1, &v[1]) < 0 ||
            ReadNumber(&s, 0, UINT32_MAX, &v[2]) < 0 || ReadNumber(&s, INT64_MIN, UINT64_MAX, &v[3]) < 0 ||
            ReadNumber(&s, INT64_MIN, INT64_MAX, &v[4]) < 0) {
            *why = "post wants FRAME WINDOW (0 to 3) MESSAGE WPARAM LPARAM";
            return -1;
        }
        out->posts.push_back({(uint64_t)v[0], (int)v[1], (uint32_t)v[2], (uint64_t)v[3], v[4], false});
    } else if (verb == "choose") {
        if (ReadNumber(&s, 0, INT64_MAX, &v[0]) < 0 || ReadNumber(&s, -1, PLAT_WINDOW_COUNT - 1, &v[1]) < 0 ||
            ReadNumber(&s, 0, UINT32_MAX, &v[2]) < 0) {
            *why = "choose wants FRAME WINDOW (0 to 3, -1 the strip) ID";
            return -1;
        }
        out->posts.push_back({(uint64_t)v[0], (int)v[1], 0, (uint64_t)v[2], 0, true});
    } else {
        *why = "unknown instruction \"" + verb + "\" (answer, text, post, choose)";
        return -1;
    }
    while (*s == ' ' || *s == '\t')
        s++;
    if (*s != 0) {
        *why = "more on the line than " + verb + " takes";
        return -1;
    }
    return 0;
}

}  // namespace

int PlatHeadlessLoadAnswers(const char *path, std::string *problem)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        *problem = std::string("cannot be read: ") + strerror(errno);
        return -1;
    }
    Parsed parsed;
    std::string line;
    int lineNo = 0, rc = 0;
    for (int c = 0; rc == 0 && c != EOF;) {
        line.clear();
        while ((c = fgetc(f)) != EOF && c != '\n')
            line.push_back((char)c);
        if (c == EOF && line.empty())
            break;
        lineNo++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string why;
        if (ParseLine(line, &parsed, &why) < 0) {
            *problem = "line " + std::to_string(lineNo) + ": " + why;
            rc = -1;
        }
    }
    if (rc == 0 && ferror(f)) {
        *problem = std::string("cannot be read: ") + strerror(errno);
        rc = -1;
    }
    fclose(f);
    if (rc < 0)
        return -1;
    for (int a : parsed.answers)
        PlatHeadlessQueueAnswer(a);
    for (const std::string &t : parsed.texts)
        PlatHeadlessQueueText(t.c_str());
    std::stable_sort(parsed.posts.begin(), parsed.posts.end(),
                     [](const ScheduledPost &a, const ScheduledPost &b) { return a.frame < b.frame; });
    std::lock_guard<std::mutex> g(sPostsMutex);
    sPosts = std::move(parsed.posts);
    return 0;
}

void HeadlessFrameBegun(uint64_t frame)
{
    std::lock_guard<std::mutex> g(sPostsMutex);
    size_t due = 0;
    while (due < sPosts.size() && sPosts[due].frame <= frame)
        due++;
    for (size_t i = 0; i < due; i++) {
        const ScheduledPost &p = sPosts[i];
        if (!p.choose)
            PlatPostMessage(p.window, p.message, p.wParam, p.lParam);
        else if (PlatHeadlessChooseMenuItem(p.window, (uint32_t)p.wParam) != 0)
            fprintf(stderr, "answers: frame %llu: no item %llu to choose on %s %d\n",
                    (unsigned long long)frame, (unsigned long long)p.wParam,
                    p.window < 0 ? "the strip" : "window", p.window);
    }
    sPosts.erase(sPosts.begin(), sPosts.begin() + (long)due);
}

void HeadlessAnswersReset(void)
{
    std::lock_guard<std::mutex> g(sPostsMutex);
    sPosts.clear();
}
