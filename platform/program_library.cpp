// Opening the program's own libraries from beside the program.
#include "platform/program_library.h"

#include <mutex>
#include <vector>

#include "platform/dynlib.h"
#include "platform/process.h"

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
    // Every library opened, open to the end of the process: a list that is
    // never destroyed, so it still holds them when the process ends.
    std::lock_guard<std::mutex> g(sOpenedLock);
    static std::vector<PlatDynLib *> *opened = new std::vector<PlatDynLib *>;
    opened->push_back(lib);
    return lib;
}
