// Programs through PlatSpawn, and documents through the GIO library of ours
// (platform/gio), opened the first time a document is opened or looked up.
#include "platform/shell.h"

#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/program_library.h"
#include "platform/settings.h"
#include "platform/sync.h"

namespace {

// The three entry points looked up from the GIO library, filled in once by Gio().
struct GioShell {
    decltype(&KotaveGioOpenDocument) openDocument;
    decltype(&KotaveGioFindProgram) findProgram;
    decltype(&KotaveGioOpenUri) openUri;
};

// The GIO library's entries, opened once per run; nullptr when it cannot be
// had (standard error says why, once).
const GioShell *Gio(void)
{
    static GioShell gio;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for a single load, so the library is looked up
    // and any problem is reported exactly once.
    std::call_once(once, [] {
        std::string why;
        PlatDynLib *lib = PlatOpenProgramLibrary(kShellGioLibrary, &why);
        if (lib) {
            gio.openDocument = (decltype(gio.openDocument))PlatDynLibSymbol(lib, "KotaveGioOpenDocument");
            gio.findProgram = (decltype(gio.findProgram))PlatDynLibSymbol(lib, "KotaveGioFindProgram");
            gio.openUri = (decltype(gio.openUri))PlatDynLibSymbol(lib, "KotaveGioOpenUri");
            if (!gio.openDocument || !gio.findProgram || !gio.openUri)
                why = PlatDynLibLastError();
        }
        // All three entries are needed. openDocument is the one field Gio() tests, so clearing it
        // makes a partly resolved library count as absent. The reason comes either from the
        // library opening or from the failed symbol lookup.
        if (!gio.openDocument || !gio.findProgram || !gio.openUri) {
            gio.openDocument = nullptr;
            PlatSayProblem("documents cannot be opened through the desktop: %s", why.c_str());
        }
    });
    return gio.openDocument ? &gio : nullptr;
}

bool IsProgram(const char *path)
{
    struct stat st;
    // A program here is a regular file that has the owner-execute bit set and that access() also
    // finds executable; everything else is handed to GIO as a document.
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) && access(path, X_OK) == 0;
}

// A started process nobody waits for is reaped here, so that it never stays
// behind as a zombie.
void ReapLater(int pid)
{
    if (pid > 0)
        std::thread([pid] { PlatProcessWait(pid, PLAT_WAIT_INFINITE, nullptr); }).detach();
}

int StartProgram(const char *path, const char *params, int *pid)
{
    std::vector<std::string> args;
    // Parameters are split with the same rules as PlatSplitCommandLine. argv holds the path as its
    // first element and ends with a null pointer, and the c_str pointers stay valid while args
    // lives.
    PlatSplitCommandLine(params ? params : "", &args);
    std::vector<const char *> argv;
    argv.push_back(path);
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int started = 0;
    int rc = PlatSpawn(path, argv.data(), 0, &started);
    if (rc != 0)
        return rc;
    // A caller that asks for the pid becomes responsible for waiting on the child.
    if (pid)
        *pid = started;
    else
        ReapLater(started);
    return 0;
}

}  // namespace

int PlatShellOpen(const char *target, const char *params, int *pid)
{
    if (pid)
        *pid = 0;
    if (!target || !target[0])
        return PLAT_PROC_ERR_INVALID;
    // The target must exist. Programs are started directly, and everything else is opened through
    // the desktop's handler.
    if (access(target, F_OK) != 0)
        return PLAT_PROC_ERR_NOT_FOUND;
    if (IsProgram(target))
        return StartProgram(target, params, pid);
    const GioShell *gio = Gio();
    return gio ? gio->openDocument(target, pid) : PLAT_PROC_ERR;
}

int PlatShellFindEditor(std::string *out)
{
    out->clear();
    // VISUAL takes precedence over EDITOR. Only the text before the first space is kept, so "code
    // --wait" gives "code".
    const char *editor = getenv("VISUAL");
    if (!editor || !*editor)
        editor = getenv("EDITOR");
    if (!editor || !*editor)
        return PLAT_PROC_ERR_NOT_FOUND;
    std::string word(editor);
    *out = word.substr(0, word.find(' '));
    return out->empty() ? PLAT_PROC_ERR_NOT_FOUND : 0;
}

int PlatShellFindProgram(const char *target, std::string *out)
{
    if (!out)
        return PLAT_PROC_ERR_INVALID;
    out->clear();
    if (!target || !target[0])
        return PLAT_PROC_ERR_INVALID;
    if (access(target, F_OK) != 0)
        return PLAT_PROC_ERR_NOT_FOUND;
    if (IsProgram(target)) {
        // A program is reported by its resolved absolute path, or as given if realpath fails.
        char *full = realpath(target, nullptr);
        out->assign(full ? full : target);
        std::free(full);
        return 0;
    }
    const GioShell *gio = Gio();
    return gio ? gio->findProgram(target, out) : PLAT_PROC_ERR_NOT_FOUND;
}

// Splits the text into arguments. Backslashes are literal unless they come before a quote: 2n of
// them give n backslashes and the quote then toggles quoting, while 2n+1 give n backslashes and a
// literal quote. Traced, `a\\"b c"` becomes the single argument `a\b c`, and `""` becomes one
// empty argument.
void PlatSplitCommandLine(const char *text, std::vector<std::string> *out)
{
    out->clear();
    const char *p = text ? text : "";
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            return;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') {
                    slashes++;
                    p++;
                }
                if (*p == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        p++;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (*p == '"') {
                // Inside quotes, a doubled quote adds one literal quote and quoting stays on.
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    p++;
                }
                continue;
            }
            arg += *p++;
        }
        out->push_back(arg);
    }
}

int PlatShellOpenUri(const char *uri)
{
    if (!uri || !uri[0])
        return PLAT_PROC_ERR_INVALID;
    // The URI goes to GIO as it is, without the existence check that documents get.
    const GioShell *gio = Gio();
    return gio ? gio->openUri(uri) : PLAT_PROC_ERR;
}
