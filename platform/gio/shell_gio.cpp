// The GIO part of the desktop shell, built as "libkotave_gio.so" beside the
// program and opened by platform/posix/shell.cpp the first time a document is
// opened or its program named: GIO brings GLib, D-Bus and the MIME database
// with it, which a run that never opens a document should not load at start.
#include "platform/shell.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/process.h"

#define KOTAVE_GIO_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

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

}  // namespace

KOTAVE_GIO_ENTRY int KotaveGioOpenDocument(const char *path, int *pid)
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

KOTAVE_GIO_ENTRY int KotaveGioFindProgram(const char *path, std::string *out)
{
    GAppInfo *app = DefaultApplication(path);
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

KOTAVE_GIO_ENTRY int KotaveGioOpenUri(const char *uri)
{
    char *scheme = g_uri_parse_scheme(uri);
    if (!scheme)
        return PLAT_PROC_ERR_NOT_FOUND;
    GAppInfo *app = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
    if (!app)
        return PLAT_PROC_ERR_NOT_FOUND;
    g_object_unref(app);
    return g_app_info_launch_default_for_uri(uri, nullptr, nullptr) ? 0 : PLAT_PROC_ERR;
}
