// The card's library (platform/gpu/, "libkotave_gpu.so"), opened the first
// time a device is wanted, and the KOTAVE_GPU setting.
#include "platform/gpu.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/backend.h"
#include "platform/dynlib.h"
#include "platform/program_library.h"
#include "platform/settings.h"
#include "platform/sync.h"

namespace {

const char kGpuLibrary[] = "libkotave_gpu.so";

const char *const kCallNames[GPU_CALL_KINDS] = {"create",  "device", "backbuffer", "surface",
                                                "texture", "effect", "lock",       "settexture",
                                                "state",   "draw",   "readback",   "declaration"};

// A whole positive decimal number, or -1.
long PositiveNumber(const char *text)
{
    char *end = nullptr;
    long n = strtol(text, &end, 10);
    return end != text && *end == 0 && n > 0 && n <= 0x7FFFFFFF ? n : -1;
}

// One word of the list into *out; false when it is not one the setting takes.
bool ParseWord(const std::string &word, GpuFaults *out)
{
    if (word == "off")
        out->off = 1;
    else if (word == "noegl")
        out->noEgl = 1;
    else if (word == "force")
        out->force = 1;
    else if (word == "ps14")
        out->shader14 = 1;
    else if (word == "lost")
        out->lost = 1;
    else if (word.rfind("maxtex=", 0) == 0)
        return (out->maxTexture = (int32_t)PositiveNumber(word.c_str() + 7)) > 0;
    else if (word.rfind("vram=", 0) == 0)
        return (out->videoMemory = (int32_t)PositiveNumber(word.c_str() + 5)) > 0;
    else if (word.rfind("fail=", 0) == 0) {
        size_t colon = word.find(':');
        if (colon == std::string::npos || out->faultCount >= GPU_MAX_FAULTS)
            return false;
        std::string kind = word.substr(5, colon - 5);
        long nth = PositiveNumber(word.c_str() + colon + 1);
        for (int k = 0; k < GPU_CALL_KINDS; k++) {
            if (kind == kCallNames[k] && nth > 0) {
                out->faults[out->faultCount].kind = k;
                out->faults[out->faultCount].nth = (int)nth;
                out->faultCount++;
                return true;
            }
        }
        return false;
    } else
        return false;
    return true;
}

// The backend's OpenGL contexts, for the card's library where EGL gives none;
// the backend is looked up at each call (tests change it).
int HostAvailable(void)
{
    const PlatBackend *b = gPlatBackend;
    return b && b->glContextCreate ? 1 : 0;
}

void *HostCreate(int es, int major, int minor)
{
    const PlatBackend *b = gPlatBackend;
    return b && b->glContextCreate ? b->glContextCreate(es, major, minor) : nullptr;
}

int HostMakeCurrent(void *context)
{
    const PlatBackend *b = gPlatBackend;
    return b && b->glContextMakeCurrent ? b->glContextMakeCurrent(context) : -1;
}

void HostDestroy(void *context)
{
    const PlatBackend *b = gPlatBackend;
    if (b && b->glContextDestroy)
        b->glContextDestroy(context);
}

const GpuContextHost kContextHost = {HostAvailable, HostCreate, HostMakeCurrent, HostDestroy};

}  // namespace

int PlatGpuParseSettings(const char *value, GpuFaults *out, std::string *problem)
{
    memset(out, 0, sizeof *out);
    int rc = 0;
    std::string list = value ? value : "";
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos)
            comma = list.size();
        std::string word = list.substr(at, comma - at);
        if (!word.empty() && !ParseWord(word, out) && rc == 0) {
            *problem = word;
            rc = -1;
        }
        at = comma + 1;
    }
    return rc;
}

const GpuFaults *PlatGpuSettings(void)
{
    static GpuFaults faults;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string problem;
        PlatGpuParseSettings(getenv("KOTAVE_GPU"), &faults, &problem);
    });
    return &faults;
}

namespace {

const GpuApi *LoadGpu(void)
{
    static const GpuApi *api;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string why;
        PlatDynLib *lib = PlatOpenProgramLibrary(kGpuLibrary, &why);
        if (lib) {
            auto entry = (const GpuApi *(*)(void))PlatDynLibSymbol(lib, "KotaveGpuApi");
            api = entry ? entry() : nullptr;
            if (!api)
                why = PlatDynLibLastError();
            else
                api->setContextHost(&kContextHost);
        }
        if (!api)
            PlatSayProblem("the graphics card cannot be used: %s", why.c_str());
    });
    return api;
}

// The early start's thread; its lock is held while it is joined, so a
// second caller waits for the same end.
std::mutex sEarlyLock;
PlatThread *sEarlyThread;
const GpuApi *sEarlyApi;

void EarlyStart(void *effect) { sEarlyApi->prepare((const GpuEffectDesc *)effect); }

}  // namespace

void PlatGpuStartEarly(const GpuEffectDesc *effect)
{
    std::lock_guard<std::mutex> g(sEarlyLock);
    if (sEarlyThread)
        return;
    // The library itself opens here, in a few milliseconds: the thread is
    // for the driver's start.
    if ((sEarlyApi = LoadGpu()) != nullptr)
        sEarlyThread = PlatThreadStart(EarlyStart, (void *)effect);
}

void PlatGpuJoinEarly(void)
{
    std::lock_guard<std::mutex> g(sEarlyLock);
    if (sEarlyThread) {
        PlatThreadJoin(sEarlyThread);
        sEarlyThread = nullptr;
    }
}

const GpuApi *PlatGpu(void)
{
    PlatGpuJoinEarly();
    return LoadGpu();
}
