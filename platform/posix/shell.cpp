// The desktop shell through GIO, and programs through PlatSpawn.
#include "platform/shell.h"

#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/process.h"
#include "platform/sync.h"

namespace {

bool IsProgram(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) && access(path, X_OK) == 0;
}

// The default application for the content type of the file at path (the
// caller unrefs it), or null.
GAppInfo *DefaultApplication(const char *path)
{
    GFile *file = g_file_new_for_path(path);
    GFileInfo *info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    g_object_unref(file);
    if (!info)
        return nullptr;
    const char *type = g_file_info_get_content_type(info);
    GAppInfo *app = type ? g_app_info_get_default_for_type(type, FALSE) : nullptr;
    g_object_unref(info);
    return app;
}

void TakePid(GDesktopAppInfo *, GPid pid, gpointer data) { *(int *)data = (int)pid; }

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
    if (pid)
        *pid = started;
    else
        ReapLater(started);
    return 0;
}

int OpenDocument(const char *path, int *pid)
{
    GAppInfo *app = DefaultApplication(path);
    if (!app)
        return PLAT_PROC_ERR_NOT_FOUND;
    GFile *file = g_file_new_for_path(path);
    char *uri = g_file_get_uri(file);
    g_object_unref(file);
    GList uris = {uri, nullptr, nullptr};
    int started = 0;
    gboolean ok;
    if (G_IS_DESKTOP_APP_INFO(app)) {
        // The child is left to us only when the caller waits for it; otherwise
        // GLib's spawn lets the system reap it.
        GSpawnFlags flags =
            pid ? (GSpawnFlags)(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD) : G_SPAWN_SEARCH_PATH;
        ok = g_desktop_app_info_launch_uris_as_manager(G_DESKTOP_APP_INFO(app), &uris, nullptr, flags,
                                                       nullptr, nullptr, TakePid, &started, nullptr);
    } else {
        ok = g_app_info_launch_uris(app, &uris, nullptr, nullptr);
    }
    g_free(uri);
    g_object_unref(app);
    if (!ok)
        return PLAT_PROC_ERR;
    if (pid)
        *pid = started;
    return 0;
}

}  // namespace

int PlatShellOpen(const char *target, const char *params, int *pid)
{
    if (pid)
        *pid = 0;
    if (!target || !target[0])
        return PLAT_PROC_ERR_INVALID;
    if (access(target, F_OK) != 0)
        return PLAT_PROC_ERR_NOT_FOUND;
    if (IsProgram(target))
        return StartProgram(target, params, pid);
    return OpenDocument(target, pid);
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
        char *full = realpath(target, nullptr);
        out->assign(full ? full : target);
        std::free(full);
        return 0;
    }
    GAppInfo *app = DefaultApplication(target);
    if (!app)
        return PLAT_PROC_ERR_NOT_FOUND;
    const char *exe = g_app_info_get_executable(app);
    if (exe && exe[0]) {
        char *full = exe[0] == '/' ? nullptr : g_find_program_in_path(exe);
        out->assign(full ? full : exe);
        g_free(full);
    }
    g_object_unref(app);
    return out->empty() ? PLAT_PROC_ERR_NOT_FOUND : 0;
}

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
