// The system version code. There is no Windows build number to look up here:
// the code is 255, which the engine treats as the newest system. Tests move
// it with KOTAVE_OS_CODE or PlatSetOsCode to reach the older-system paths.
#include "platform/process.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

static std::atomic<int> sOsCodeOverride{-1};

static int OsCodeFromEnvironment(void)
{
    const char *v = getenv("KOTAVE_OS_CODE");
    if (!v || !v[0])
        return 255;
    char *end = nullptr;
    long code = strtol(v, &end, 10);
    if (*end != 0 || code < 0 || code > 255)
        return 255;
    return (int)code;
}

int PlatOsCode(void)
{
    static const int sEnvironmentCode = OsCodeFromEnvironment();
    int code = sOsCodeOverride.load();
    return code >= 0 ? code : sEnvironmentCode;
}

void PlatSetOsCode(int code) { sOsCodeOverride.store(code >= 0 && code <= 255 ? code : -1); }

int PlatUserIsAdmin(void) { return geteuid() == 0 ? 1 : 0; }
