// The program's own path and the user's special folders (XDG folders).
#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

int PlatExecutablePath(std::string *out)
{
    if (!out)
        return PLAT_PROC_ERR_INVALID;
    // readlink does not add a terminating null and quietly cuts a long target to the buffer's
    // size, so the loop starts at 512 bytes and doubles the buffer until the result fits.
    std::vector<char> buf(512);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return PLAT_PROC_ERR;
        // A result that fills the buffer exactly may have been cut short, so only a shorter one is
        // taken as the whole path.
        if ((size_t)n < buf.size()) {
            out->assign(buf.data(), (size_t)n);
            return 0;
        }
        // Gives up once the buffer has reached a megabyte.
        if (buf.size() >= (1u << 20))
            return PLAT_PROC_ERR;
        buf.resize(buf.size() * 2);
    }
}

int PlatExecutableDir(std::string *out)
{
    if (!out)
        return PLAT_PROC_ERR_INVALID;
    std::string path;
    int rc = PlatExecutablePath(&path);
    if (rc < 0)
        return rc;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return PLAT_PROC_ERR;
    *out = slash == 0 ? "/" : path.substr(0, slash);
    return 0;
}

static std::string HomeFolder(void)
{
    // HOME counts only when it is absolute; otherwise the password entry's folder is used, and "/"
    // when that lookup fails or does not fit in the 4096-byte buffer.
    const char *home = getenv("HOME");
    if (home && home[0] == '/')
        return home;
    struct passwd pw, *found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof(buf), &found) == 0 && found && found->pw_dir) {
        return found->pw_dir;
    }
    return "/";
}

static std::string TrimSlash(std::string s)
{
    // Keeps a lone "/" intact, while "/home/u//" becomes "/home/u".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// An XDG base folder: the variable when it holds an absolute path (the base
// folder rules ignore relative ones), else home + fallback.
static std::string XdgBase(const char *var, const char *fallback)
{
    const char *v = getenv(var);
    if (v && v[0] == '/')
        return TrimSlash(v);
    return TrimSlash(HomeFolder() + "/" + fallback);
}

// Reads KEY="value" from user-dirs.dirs, where value is "$HOME/..." or an
// absolute path. Returns 1 with *out set when the key is there.
static int ReadUserDir(const char *key, std::string *out)
{
    // The "e" in the mode opens the file close-on-exec, a glibc extension.
    std::string file = XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
    FILE *f = fopen(file.c_str(), "re");
    if (!f)
        return 0;
    char line[4096];
    size_t keyLen = strlen(key);
    int found = 0;
    // The loop reads the whole file rather than stopping at the first match, so when a key appears
    // more than once the last valid line wins.
    while (fgets(line, sizeof(line), f)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (strncmp(p, key, keyLen) != 0 || p[keyLen] != '=')
            continue;
        p += keyLen + 1;
        if (*p != '"')
            continue;
        p++;
        const char *end = strchr(p, '"');
        if (!end)
            continue;
        std::string value(p, (size_t)(end - p));
        // "$HOME" is expanded only as a whole leading word, so "$HOME/Music" becomes
        // "/home/u/Music"; "$HOMEX" is not expanded and is then dropped as a relative path.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            value = HomeFolder() + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        *out = TrimSlash(value);
        found = 1;
    }
    fclose(f);
    return found;
}

static std::string UserDir(const char *key, const char *fallback)
{
    std::string dir;
    if (ReadUserDir(key, &dir))
        return dir;
    // When there is no fallback name, the folder is the home folder itself.
    return fallback ? HomeFolder() + "/" + fallback : TrimSlash(HomeFolder());
}

int PlatSpecialFolderPath(int csidl, std::string *out)
{
    if (!out)
        return PLAT_PROC_ERR_INVALID;
    switch (csidl) {
    case PLAT_CSIDL_DESKTOP:
    case PLAT_CSIDL_DESKTOPDIRECTORY: *out = UserDir("XDG_DESKTOP_DIR", "Desktop"); return 0;
    case PLAT_CSIDL_PERSONAL: *out = UserDir("XDG_DOCUMENTS_DIR", nullptr); return 0;
    case PLAT_CSIDL_MYMUSIC: *out = UserDir("XDG_MUSIC_DIR", nullptr); return 0;
    case PLAT_CSIDL_MYVIDEO: *out = UserDir("XDG_VIDEOS_DIR", nullptr); return 0;
    case PLAT_CSIDL_MYPICTURES: *out = UserDir("XDG_PICTURES_DIR", nullptr); return 0;
    case PLAT_CSIDL_FONTS: *out = XdgBase("XDG_DATA_HOME", ".local/share") + "/fonts"; return 0;
    case PLAT_CSIDL_APPDATA: *out = XdgBase("XDG_DATA_HOME", ".local/share"); return 0;
    case PLAT_CSIDL_LOCAL_APPDATA: *out = XdgBase("XDG_STATE_HOME", ".local/state"); return 0;
    case PLAT_CSIDL_PROFILE: *out = TrimSlash(HomeFolder()); return 0;
    case PLAT_CSIDL_COMMON_APPDATA: {
        // Only the first entry of the colon-separated list is used, so
        // "/usr/share:/usr/local/share" gives "/usr/share"; an unset, empty or relative first
        // entry gives "/usr/local/share".
        const char *dirs = getenv("XDG_DATA_DIRS");
        std::string first;
        if (dirs)
            first.assign(dirs, strcspn(dirs, ":"));
        *out = first.empty() || first[0] != '/' ? "/usr/local/share" : TrimSlash(first);
        return 0;
    }
    default: return PLAT_PROC_ERR_NOT_FOUND;
    }
}
