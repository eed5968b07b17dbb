// Opening the tray's session-bus library (platform/dbus/) on first use.
#include "platform/dbus_tray.h"

#include <mutex>
#include <string>

#include "platform/dynlib.h"
#include "platform/events.h"
#include "platform/program_library.h"
#include "platform/settings.h"

// Opens the library at most once per process; call_once makes concurrent first callers wait for
// that one attempt, and a failure is reported once and kept as nullptr.
const PlatDbusTray *PlatDbusTrayOpen(void)
{
    static const PlatDbusTray *tray;
    static std::once_flag once;
    std::call_once(once, [] {
        static const PlatDbusHost host = {PlatPostMessage};
        std::string why;
        PlatDynLib *lib = PlatOpenProgramLibrary(kDbusLibrary, &why);
        PlatDbusTrayOpenFn open =
            lib ? (PlatDbusTrayOpenFn)PlatDynLibSymbol(lib, "KotaveDbusTrayOpen") : nullptr;
        // The library loaded but lacks the entry, so the loader's error about the symbol replaces
        // why.
        if (lib && !open)
            why = PlatDynLibLastError();
        tray = open ? open(&host) : nullptr;
        if (!tray)
            PlatSayProblem("the tray icon cannot be shown: %s", why.c_str());
    });
    return tray;
}
