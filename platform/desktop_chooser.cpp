// The desktop's choosers: the portal, else a chooser program, else none.
#include "platform/desktop_chooser.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/backend.h"
#include "platform/chooser_filters.h"
#include "platform/dbus_chooser.h"
#include "platform/dbus_tray.h"
#include "platform/dialogs.h"
#include "platform/dynlib.h"
#include "platform/events.h"
#include "platform/process.h"
#include "platform/program_library.h"
#include "platform/settings.h"
#include "platform/sync.h"

namespace {

const int kIdleMs = 20;

// The portal's entry, the library opened on the first question; nullptr
// when it cannot be loaded.
const PlatDbusChooser *Portal(void)
{
    static const PlatDbusChooser *chooser;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string why;
        PlatDynLib *lib = PlatOpenProgramLibrary(kDbusLibrary, &why);
        PlatDbusChooserOpenFn open =
            lib ? (PlatDbusChooserOpenFn)PlatDynLibSymbol(lib, "KotaveDbusChooserOpen") : nullptr;
        if (lib && !open)
            why = PlatDynLibLastError();
        chooser = open ? open() : nullptr;
        if (!chooser)
            PlatSayProblem("the desktop's file chooser cannot be asked: %s", why.c_str());
    });
    return chooser;
}

// While a chooser is up: the window system's events are collected (the
// windows keep their pictures); non-zero gives up.
int Idle(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    if (b && b->pumpEvents)
        b->pumpEvents();
    return PlatTerminationSignalled();
}

// The last part of a proposed name: a name the scripts give may carry a
// Windows folder.
std::string LastPart(const char *name)
{
    std::string s = name ? name : "";
    size_t cut = s.find_last_of("\\/");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

// A program found in PATH, "" when none.
std::string FindProgram(const char *name)
{
    const char *path = getenv("PATH");
    if (!path)
        return "";
    std::string all = path;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        std::string dir = all.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/')
            continue;  // a relative folder would depend on the current one
        std::string full = dir + "/" + name;
        if (access(full.c_str(), X_OK) == 0)
            return full;
    }
    return "";
}

std::string Joined(const std::vector<std::string> &parts)
{
    std::string out;
    for (const std::string &p : parts)
        out += (out.empty() ? "" : " ") + p;
    return out;
}

// zenity's or kdialog's arguments for the question, after the program.
std::vector<std::string> ZenityArguments(int save, int folder, const char *title,
                                         const std::vector<ChooserFilter> &filters, const std::string &start)
{
    std::vector<std::string> a = {"--file-selection", std::string("--title=") + (title ? title : "")};
    if (folder)
        a.push_back("--directory");
    if (save) {
        a.push_back("--save");
        a.push_back("--confirm-overwrite");
    }
    if (!start.empty())
        a.push_back("--filename=" + start);
    for (const ChooserFilter &f : filters)
        a.push_back("--file-filter=" + f.name + " | " + Joined(f.patterns));
    return a;
}

std::vector<std::string> KdialogArguments(int save, int folder, const char *title,
                                          const std::vector<ChooserFilter> &filters, const std::string &start)
{
    std::vector<std::string> a = {"--title", title ? title : ""};
    a.push_back(folder ? "--getexistingdirectory" : save ? "--getsavefilename" : "--getopenfilename");
    a.push_back(start.empty() ? "." : start);
    if (!folder && !filters.empty()) {
        std::string list;
        for (const ChooserFilter &f : filters)
            list += (list.empty() ? "" : "\n") + Joined(f.patterns) + "|" + f.name;
        a.push_back(list);
    }
    return a;
}

// Runs a chooser program and reads the path it prints. PLAT_IDOK,
// PLAT_IDCANCEL, or PLAT_ERR when it cannot be started.
int RunChooserProgram(const std::string &program, const std::vector<std::string> &args, std::string *path)
{
    std::vector<const char *> argv = {program.c_str()};
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int pid = 0, fd = -1;
    if (PlatSpawnReading(program.c_str(), argv.data(), 0, &pid, &fd) != 0)
        return PLAT_ERR;
    std::string out;
    bool gaveUp = false;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, kIdleMs);
        if (ready > 0) {
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                out.append(buf, (size_t)n);
                continue;
            }
            if (n == 0)
                break;  // the program is done
        } else if (ready < 0 && errno != EINTR) {
            break;
        }
        if (Idle() != 0) {
            kill(pid, SIGTERM);
            gaveUp = true;
            break;
        }
    }
    close(fd);
    int exitCode = -1;
    PlatProcessWait(pid, PLAT_WAIT_INFINITE, &exitCode);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    // One line: a path. Anything more is no answer we understand.
    if (gaveUp || exitCode != 0 || out.empty() || out[0] != '/' || out.find('\n') != std::string::npos)
        return PLAT_IDCANCEL;
    *path = out;
    return PLAT_IDOK;
}

// attach: the owner's X11 window in decimal, "" for none; both programs
// then keep their dialog over it.
int AskProgram(int save, int folder, const char *title, const char *filter, const std::string &start,
               const std::string &attach, std::string *path)
{
    std::vector<ChooserFilter> filters = ParseChooserFilters(filter);
    std::string zenity = FindProgram("zenity");
    if (!zenity.empty()) {
        std::vector<std::string> args = ZenityArguments(save, folder, title, filters, start);
        if (!attach.empty())
            args.push_back("--attach=" + attach);
        int rc = RunChooserProgram(zenity, args, path);
        if (rc != PLAT_ERR)
            return rc;
    }
    std::string kdialog = FindProgram("kdialog");
    if (!kdialog.empty()) {
        std::vector<std::string> args = KdialogArguments(save, folder, title, filters, start);
        if (!attach.empty())
            args.insert(args.begin(), {"--attach", attach});
        int rc = RunChooserProgram(kdialog, args, path);
        if (rc != PLAT_ERR)
            return rc;
    }
    return PLAT_IDCANCEL;
}

// An engine window's X11 window; 0 when it has none.
uint64_t X11Window(int owner)
{
    const PlatBackend *b = PlatCurrentBackend();
    uint64_t xid = 0;
    if (owner < 0 || owner >= PLAT_WINDOW_COUNT || !b || !b->windowX11Id || b->windowX11Id(owner, &xid) != 0)
        return 0;
    return xid;
}

// The portal's name of an engine window: "x11:" and its X11 window in hex;
// "" when the window has none the portal could use.
std::string PortalParent(uint64_t xid)
{
    if (xid == 0)
        return "";
    char text[32];
    snprintf(text, sizeof text, "x11:%llx", (unsigned long long)xid);
    return text;
}

int Ask(int owner, int save, int folder, const char *title, const char *filter, const char *name,
        const char *startFolder, std::string *path)
{
    uint64_t xid = X11Window(owner);
    std::string chosen, parent = PortalParent(xid);
    PlatPortalRequest r = {save, folder, title, filter, name, startFolder, parent.c_str()};
    // Modal for the owner: what the player does to it meanwhile is lost.
    PlatWindowInputOff(owner, 1);
    const PlatDbusChooser *portal = Portal();
    int rc = portal ? portal->choose(&r, Idle, &chosen) : PLAT_ERR;
    if (rc == PLAT_ERR) {
        // zenity and kdialog take the proposed name or the folder (ended by
        // "/") in one argument.
        std::string start = folder ? (startFolder && startFolder[0] ? std::string(startFolder) + "/" : "")
                                   : (name ? name : "");
        rc = AskProgram(save, folder, title, filter, start, xid ? std::to_string(xid) : "", &chosen);
    }
    // What the window system still holds from the wait is collected (and
    // dropped) before the owner takes input again.
    Idle();
    PlatWindowInputOff(owner, 0);
    if (rc != PLAT_IDOK)
        return PLAT_IDCANCEL;
    *path = chosen;
    return PLAT_IDOK;
}

}  // namespace

int PlatDesktopChooseFile(int owner, int save, const char *title, const char *filter, const char *initial,
                          std::string *path)
{
    std::string name = LastPart(initial);
    return Ask(owner, save, 0, title, filter, name.c_str(), "", path);
}

int PlatDesktopChooseFolder(int owner, const char *title, const char *initial, std::string *path)
{
    return Ask(owner, 0, 1, title, nullptr, "", initial, path);
}
