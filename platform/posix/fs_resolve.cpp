// Engine names -> native paths. The engine spells names in lower case with
// "\" between the parts, the disk keeps them in whatever case the game's files
// were made with, and Linux compares names exactly: every part is looked up in
// its folder without regard to ASCII case.
//
// The name is converted to UTF-8 before it is split: UTF-8 never uses an ASCII
// byte inside a multi-byte character, so after conversion every "\" and "/"
// is a real separator (the 0x5C trail byte of "表" has become part of U+8868).
#include "platform/fs.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/text.h"

// Internal: a ".." above the base is kept (relative paths of PlatNativePath).
static const int kResolveAllowUp = 0x100;

static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

static int EqualNoCaseAscii(const char *a, const char *b)
{
    for (; *a && *b; a++, b++) {
        if (FoldAscii(*a) != FoldAscii(*b))
            return 0;
    }
    return *a == *b;
}

static std::string JoinPath(const std::string &base, const std::vector<std::string> &parts, size_t count)
{
    std::string path = base;
    for (size_t i = 0; i < count; i++) {
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += parts[i];
    }
    return path;
}

// Finds the entry of folder dir that matches part. wantDir limits the choice
// to folders. Returns 1 with *found set, or 0.
static int FindEntry(const std::string &dir, const std::string &part, int wantDir, std::string *found)
{
    std::string exact = dir.empty() ? part : (dir.back() == '/' ? dir + part : dir + "/" + part);
    struct stat st;
    if (stat(exact.c_str(), &st) == 0 && (!wantDir || S_ISDIR(st.st_mode))) {
        *found = part;
        return 1;
    }
    DIR *d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return 0;
    int have = 0;
    while (struct dirent *e = readdir(d)) {
        if (!EqualNoCaseAscii(e->d_name, part.c_str()))
            continue;
        if (have && !(std::string(e->d_name) < *found))
            continue;
        if (wantDir) {
            std::string full = dir.empty() ? e->d_name : (dir.back() == '/' ? dir : dir + "/") + e->d_name;
            if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                continue;
        }
        *found = e->d_name;
        have = 1;
    }
    closedir(d);
    return have;
}

// Resolves the UTF-8 relative name under base. The name must not be rooted.
static int ResolveUtf8(const std::string &base, const std::string &name, int flags, std::string *out)
{
    // Split and settle "." and ".." by name first, so that "a\..\b" means "b"
    // whether or not "a" exists, and an escape is refused before any lookup.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (flags & kResolveAllowUp) {
                parts.push_back(part);
            } else {
                return PLAT_FS_ERR_REFUSED;
            }
            continue;
        }
        parts.push_back(part);
    }

    int missing = 0;
    for (size_t i = 0; i < parts.size(); i++) {
        if (parts[i] == "..")
            continue;  // leading ".." of a relative native path
        if (missing)
            continue;  // below a missing folder: keep as written
        std::string dir = JoinPath(base, parts, i);
        std::string real;
        if (FindEntry(dir, parts[i], i + 1 < parts.size(), &real)) {
            parts[i] = real;
        } else if (flags & PLAT_RESOLVE_MISSING_OK) {
            missing = 1;
        } else {
            return PLAT_FS_ERR_NOT_FOUND;
        }
    }
    std::string path = JoinPath(base, parts, parts.size());
    *out = path.empty() ? "." : path;
    return PLAT_FS_OK;
}

static int IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int PlatResolvePathEx(const char *base, const char *cp932Name, int flags, std::string *out)
{
    if (!base || !cp932Name || !out)
        return PLAT_FS_ERR_INVALID;
    if (!cp932Name[0])
        return PLAT_FS_ERR_INVALID;
    // Checked on the code page 932 bytes: a first byte is never a trail byte.
    if (cp932Name[0] == '\\' || cp932Name[0] == '/')
        return PLAT_FS_ERR_REFUSED;
    if (IsAsciiLetter(cp932Name[0]) && cp932Name[1] == ':')
        return PLAT_FS_ERR_REFUSED;
    std::string utf8;
    if (PlatCp932ToUtf8(cp932Name, &utf8) != 0)
        return PLAT_FS_ERR_INVALID;
    return ResolveUtf8(base, utf8, flags & PLAT_RESOLVE_MISSING_OK, out);
}

int PlatResolvePath(const char *base, const char *cp932Name, std::string *out)
{
    return PlatResolvePathEx(base, cp932Name, 0, out);
}

int PlatNativePath(const char *cp932Path, std::string *out)
{
    if (!cp932Path || !out || !cp932Path[0])
        return PLAT_FS_ERR_INVALID;
    if (IsAsciiLetter(cp932Path[0]) && cp932Path[1] == ':')
        return PLAT_FS_ERR_INVALID;
    std::string utf8;
    if (PlatCp932ToUtf8(cp932Path, &utf8) != 0)
        return PLAT_FS_ERR_INVALID;
    if (utf8[0] == '\\' || utf8[0] == '/') {
        size_t first = utf8.find_first_not_of("\\/");
        std::string rest = first == std::string::npos ? "" : utf8.substr(first);
        int rc = ResolveUtf8("/", rest, PLAT_RESOLVE_MISSING_OK, out);
        return rc == PLAT_FS_ERR_REFUSED ? PLAT_FS_ERR_INVALID : rc;
    }
    return ResolveUtf8("", utf8, PLAT_RESOLVE_MISSING_OK | kResolveAllowUp, out);
}
