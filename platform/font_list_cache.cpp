// The saved copy of the installed-font list (platform/font_list_cache.h).
#include "platform/font_list_cache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fontconfig/fontconfig.h>

namespace {

// The copy's first bytes; a change of its layout or of how the list is
// built takes a new one.
const char kMagic[8] = {'K', 'T', 'F', 'O', 'N', 'T', 'S', '1'};
const size_t kMaxCopyBytes = (size_t)16 << 20;

// The settings fontconfig takes its configuration, font and cache folders
// from, which change the list without changing any file.
const char *const kSettings[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
                                 "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME"};

// How much older than the scan a source must be for its times to tell every
// later change: file times come from a clock that moves in ticks of up to
// 10 ms where they keep nanoseconds, in whole seconds (or two) where not.
const int64_t kFineTimesMarginNs = 20000000;
const int64_t kCoarseTimesMarginNs = 2000000000;

// What tells one state of a file or folder from another.
struct Identity {
    uint64_t v[7];  // device, inode, size, modification and change times (s, ns)
};

int IdentityOf(const char *path, Identity *out)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    *out =
        Identity{{(uint64_t)st.st_dev, (uint64_t)st.st_ino, (uint64_t)st.st_size, (uint64_t)st.st_mtim.tv_sec,
                  (uint64_t)st.st_mtim.tv_nsec, (uint64_t)st.st_ctim.tv_sec, (uint64_t)st.st_ctim.tv_nsec}};
    return 0;
}

// 1 when a change made after scanBeganNs must give the source other times
// than these: they are older than the scan by more than the times' step.
int TimesSettled(const Identity &id, int64_t scanBeganNs)
{
    int fine = id.v[4] != 0 || id.v[6] != 0;
    int64_t margin = fine ? kFineTimesMarginNs : kCoarseTimesMarginNs;
    int64_t modified = (int64_t)id.v[3] * 1000000000 + (int64_t)id.v[4];
    int64_t changed = (int64_t)id.v[5] * 1000000000 + (int64_t)id.v[6];
    return modified <= scanBeganNs - margin && changed <= scanBeganNs - margin;
}

// fontconfig's version and the settings above, as one text.
std::string SettingsKey(void)
{
    std::string key = std::to_string(FcGetVersion());
    for (const char *name : kSettings) {
        const char *v = getenv(name);
        key += '\n';
        key += name;
        if (v) {
            key += '=';
            key += v;
        }
    }
    return key;
}

// FNV-1a over the copy: a copy cut short or damaged is not used.
uint64_t Checksum(const char *p, size_t n)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < n; i++)
        h = (h ^ (uint8_t)p[i]) * 0x100000001b3ull;
    return h;
}

void PutU32(std::string *out, uint32_t v) { out->append((const char *)&v, sizeof v); }
void PutU64(std::string *out, uint64_t v) { out->append((const char *)&v, sizeof v); }
void PutText(std::string *out, const std::string &s)
{
    PutU32(out, (uint32_t)s.size());
    out->append(s);
}

// Reads fields in order; any read past the end marks the reader bad.
struct Reader {
    const char *p;
    size_t left;
    int bad;
};

void Take(Reader *r, void *to, size_t n)
{
    if (r->bad || r->left < n) {
        r->bad = 1;
        memset(to, 0, n);
        return;
    }
    memcpy(to, r->p, n);
    r->p += n;
    r->left -= n;
}

uint32_t TakeU32(Reader *r)
{
    uint32_t v;
    Take(r, &v, sizeof v);
    return v;
}

uint64_t TakeU64(Reader *r)
{
    uint64_t v;
    Take(r, &v, sizeof v);
    return v;
}

std::string TakeText(Reader *r)
{
    uint32_t n = TakeU32(r);
    if (r->bad || r->left < n) {
        r->bad = 1;
        return "";
    }
    std::string s(r->p, n);
    r->p += n;
    r->left -= n;
    return s;
}

// The path itself when it is there, else its nearest existing folder, whose
// times change when the missing part is made. "" when nothing is there.
std::string WatchedPathOf(std::string path, Identity *id)
{
    for (;;) {
        if (IdentityOf(path.c_str(), id) == 0)
            return path;
        size_t slash = path.find_last_of('/');
        if ((errno != ENOENT && errno != ENOTDIR) || slash == std::string::npos || path == "/")
            return "";
        path.resize(slash == 0 ? 1 : slash);
    }
}

int ReadWholeFile(const std::string &path, std::string *out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size > kMaxCopyBytes) {
        close(fd);
        return -1;
    }
    out->resize((size_t)st.st_size);
    size_t got = 0;
    while (got < out->size()) {
        ssize_t n = read(fd, &(*out)[got], out->size() - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    return got == out->size() ? 0 : -1;
}

// Makes every missing folder of path (mode 0700). 0, or -1.
int MakeFolders(const std::string &path)
{
    for (size_t at = 1; at <= path.size(); at++) {
        if (at < path.size() && path[at] != '/')
            continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

}  // namespace

std::string FontListCachePath(void)
{
    const char *cache = getenv("XDG_CACHE_HOME");
    if (cache && cache[0] == '/')
        return std::string(cache) + "/kotave/font-list";
    const char *home = getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.cache/kotave/font-list";
    return "";
}

int ReadFontListCache(std::vector<FontListRecord> *out)
{
    out->clear();
    std::string path = FontListCachePath(), copy;
    if (path.empty() || ReadWholeFile(path, &copy) != 0 || copy.size() < sizeof kMagic + 8)
        return -1;
    size_t body = copy.size() - 8;
    uint64_t sum;
    memcpy(&sum, copy.data() + body, sizeof sum);
    if (memcmp(copy.data(), kMagic, sizeof kMagic) != 0 || Checksum(copy.data(), body) != sum)
        return -1;
    Reader r = {copy.data() + sizeof kMagic, body - sizeof kMagic, 0};
    if (TakeText(&r) != SettingsKey())
        return -1;
    // Every source as it was when the list was built.
    for (uint32_t n = TakeU32(&r); n > 0 && !r.bad; n--) {
        std::string watched = TakeText(&r);
        Identity saved, now;
        for (uint64_t &v : saved.v)
            v = TakeU64(&r);
        if (r.bad || IdentityOf(watched.c_str(), &now) != 0 || memcmp(&saved, &now, sizeof now) != 0)
            return -1;
    }
    std::vector<FontListRecord> entries;
    for (uint32_t n = TakeU32(&r); n > 0 && !r.bad; n--) {
        FontListRecord e;
        e.name = TakeText(&r);
        uint32_t kinds = TakeU32(&r);
        e.pitch = (uint8_t)(kinds & 0xFF);
        e.script = (uint8_t)(kinds >> 8 & 0xFF);
        e.file = TakeText(&r);
        e.faceIndex = (int)TakeU32(&r);
        e.boldFile = TakeText(&r);
        e.boldFaceIndex = (int)TakeU32(&r);
        entries.push_back(e);
    }
    if (r.bad || r.left != 0)
        return -1;
    out->swap(entries);
    return 0;
}

int64_t FontListScanClockNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

int WriteFontListCache(const std::vector<FontListRecord> &entries, const std::vector<std::string> &sources,
                       int64_t scanBeganNs)
{
    std::string path = FontListCachePath();
    if (path.empty())
        return -1;
    std::vector<std::string> watched;
    std::vector<Identity> ids;
    // The program: a build that lists fonts otherwise reads no copy of another.
    std::vector<std::string> all = {"/proc/self/exe"};
    all.insert(all.end(), sources.begin(), sources.end());
    for (const std::string &source : all) {
        Identity id;
        std::string w = WatchedPathOf(source, &id);
        // A source changed while (or just before) the list was scanned may
        // not be in it, or may change again without other times: the next
        // run scans again.
        if (w.empty() || !TimesSettled(id, scanBeganNs))
            return -1;
        int seen = 0;
        for (size_t i = 0; i < watched.size() && !seen; i++)
            seen = watched[i] == w;
        if (!seen) {
            watched.push_back(w);
            ids.push_back(id);
        }
    }
    std::string copy(kMagic, sizeof kMagic);
    PutText(&copy, SettingsKey());
    PutU32(&copy, (uint32_t)watched.size());
    for (size_t i = 0; i < watched.size(); i++) {
        PutText(&copy, watched[i]);
        for (uint64_t v : ids[i].v)
            PutU64(&copy, v);
    }
    PutU32(&copy, (uint32_t)entries.size());
    for (const FontListRecord &e : entries) {
        PutText(&copy, e.name);
        PutU32(&copy, (uint32_t)e.pitch | (uint32_t)e.script << 8);
        PutText(&copy, e.file);
        PutU32(&copy, (uint32_t)e.faceIndex);
        PutText(&copy, e.boldFile);
        PutU32(&copy, (uint32_t)e.boldFaceIndex);
    }
    PutU64(&copy, Checksum(copy.data(), copy.size()));
    // Written beside the copy and renamed over it, so that a reader sees the
    // old copy or the new one, never a part.
    std::string folder = path.substr(0, path.find_last_of('/'));
    if (MakeFolders(folder) != 0)
        return -1;
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return -1;
    size_t put = 0;
    while (put < copy.size()) {
        ssize_t n = write(fd, copy.data() + put, copy.size() - put);
        if (n <= 0)
            break;
        put += (size_t)n;
    }
    int ok = put == copy.size();
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    return 0;
}
