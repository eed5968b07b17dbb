// Opening the program's own libraries from beside the program.
#include "platform/program_library.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dynlib.h"
#include "platform/process.h"

#ifndef KOTAVE_PROGRAM_STAMP
#error "KOTAVE_PROGRAM_STAMP is set by the build"
#endif

namespace {

std::mutex sOpenedLock;

}  // namespace

PlatDynLib *PlatOpenProgramLibrary(const char *file, std::string *error)
{
    std::string dir;
    if (PlatExecutableDir(&dir) < 0) {
        *error = "the program folder is unknown";
        return nullptr;
    }
    PlatDynLib *lib = PlatDynLibOpen((dir + "/" + file).c_str());
    if (!lib) {
        *error = PlatDynLibLastError();
        return nullptr;
    }
    typedef const char *(*StampFn)(void);
    StampFn stamp = (StampFn)PlatDynLibSymbol(lib, PLAT_PROGRAM_LIBRARY_STAMP_NAME);
    if (!stamp || strcmp(stamp(), KOTAVE_PROGRAM_STAMP) != 0) {
        PlatDynLibClose(lib);
        *error = std::string(file) + " beside the program comes from another build of it" +
            " (install the program together with its libraries)";
        return nullptr;
    }
    // Every library opened, open to the end of the process: a list that is
    // never destroyed, so it still holds them when the process ends.
    std::lock_guard<std::mutex> g(sOpenedLock);
    static std::vector<PlatDynLib *> *opened = new std::vector<PlatDynLib *>;
    opened->push_back(lib);
    return lib;
}
