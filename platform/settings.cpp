// Checks of the KOTAVE_* settings: known values, writable paths.
#include "platform/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/gpu.h"
#include "platform/headless/headless.h"
#include "platform/report.h"

namespace {

// The folder a file would be written in ("." for a bare name).
std::string FolderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "" when a folder can take new files, else why not.
std::string FolderProblem(const std::string &folder)
{
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return "the folder " + folder + " does not exist";
    if (!S_ISDIR(st.st_mode))
        return folder + " is not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "the folder " + folder + " cannot be written: " + strerror(errno);
    return "";
}

int CheckChoice(const char *name, const char *value, const char *const *choices)
{
    std::string list;
    for (const char *const *c = choices; *c; c++) {
        if (strcmp(value, *c) == 0)
            return 0;
        list += (list.empty() ? "" : ", ") + std::string(*c);
    }
    PlatSayProblem("%s=%s is not a value it takes (%s)", name, value, list.c_str());
    return -1;
}

// A file a setting names (the report, the sound capture, the trace): its folder takes
// new files (the report is written beside as ".tmp" first), and the path is
// no folder.
void CheckWritableFile(const char *name, const char *path)
{
    struct stat st;
    std::string problem;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        problem = std::string(path) + " is a folder";
    else
        problem = FolderProblem(FolderOf(path));
    if (!problem.empty())
        PlatSayProblem("%s=%s cannot be written: %s", name, path, problem.c_str());
}

// The frames folder: it exists and takes files, or its parent does (the
// folder is made at the first frame).
void CheckFrames(const char *value)
{
    std::string folder;
    std::vector<uint32_t> frames;
    if (PlatParseFramesSetting(value, &folder, &frames) < 0) {
        PlatSayProblem("KOTAVE_FRAMES=%s: the frames after ':' are not a list of numbers", value);
        return;
    }
    const char *dir = folder.c_str();
    struct stat st;
    std::string problem = stat(dir, &st) == 0 ? FolderProblem(dir) : FolderProblem(FolderOf(dir));
    if (!problem.empty())
        PlatSayProblem("KOTAVE_FRAMES=%s cannot take the frames: %s", value, problem.c_str());
}

// The sound capture: one of the words that make the device fail, or a file
// that can be written.
void CheckAudio(const char *value)
{
    static const char *const kFailures[] = {"nodriver", "allocated", "nomemory"};
    for (const char *f : kFailures)
        if (strcmp(value, f) == 0)
            return;
    CheckWritableFile("KOTAVE_AUDIO", value);
}

void CheckOsCode(const char *value)
{
    char *end = nullptr;
    long code = strtol(value, &end, 10);
    if (end == value || *end != 0 || code < 0 || code > 255)
        PlatSayProblem("KOTAVE_OS_CODE=%s is not a number from 0 to 255; 255 is used", value);
}

// The answers file is read now, so a bad line stops the run before it
// starts instead of leaving a box unanswered later.
int CheckAnswers(const char *path)
{
    std::string problem;
    if (PlatHeadlessLoadAnswers(path, &problem) == 0)
        return 0;
    PlatSayProblem("KOTAVE_ANSWERS=%s: %s", path, problem.c_str());
    return -1;
}

void CheckGpu(const char *value)
{
    GpuFaults faults;
    std::string word;
    if (PlatGpuParseSettings(value, &faults, &word) < 0)
        PlatSayProblem(
            "KOTAVE_GPU=%s: %s is not a word it takes (off, force, noegl, ps14, lost, maxtex=N, vram=N, "
            "fail=KIND:N)",
            value, word.c_str());
}

}  // namespace

void PlatSayProblem(const char *fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fprintf(stderr, "kotave: %s\n", line);
    fflush(stderr);
}

int PlatCheckSettings(void)
{
    int rc = 0;
    static const char *const kPlatforms[] = {"sdl", "headless", nullptr};
    static const char *const kClocks[] = {"virtual", "real", nullptr};
    const char *v;
    if ((v = getenv("KOTAVE_PLATFORM")) && *v && CheckChoice("KOTAVE_PLATFORM", v, kPlatforms) < 0)
        rc = PLAT_ERR;
    if ((v = getenv("KOTAVE_CLOCK")) && *v)
        CheckChoice("KOTAVE_CLOCK", v, kClocks);
    if ((v = getenv("KOTAVE_REPORT")) && *v)
        CheckWritableFile("KOTAVE_REPORT", v);
    if ((v = getenv("KOTAVE_FRAMES")) && *v)
        CheckFrames(v);
    if ((v = getenv("KOTAVE_OS_CODE")) && *v)
        CheckOsCode(v);
    if ((v = getenv("KOTAVE_AUDIO")) && *v)
        CheckAudio(v);
    if ((v = getenv("KOTAVE_ANSWERS")) && *v && CheckAnswers(v) < 0)
        rc = PLAT_ERR;
    if ((v = getenv("KOTAVE_GPU")) && *v)
        CheckGpu(v);
    if ((v = getenv("KOTAVE_TRACE")) && *v)
        CheckWritableFile("KOTAVE_TRACE", v);
    return rc;
}
