// The registry store's database, built as "libkotave_registry.so" beside the
// program and opened by platform/registry.cpp on the first registry call:
// SQLite is never loaded by a run that does not touch the registry.
//
// Two tables: the keys, and the values under them. Key paths and value
// names carry SQLite's NOCASE collation (ASCII letters fold, every other
// character compares exactly), as the engine compares names. Every change
// is one IMMEDIATE transaction on a connection of its own; reads go through
// one read-only connection kept open while the database file stays the same
// file, so a read never creates, repairs or rewrites the database.
#include "platform/registry.h"

#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>

#define KOTAVE_REGISTRY_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS keys(root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
    " PRIMARY KEY(root, path));"
    "CREATE TABLE IF NOT EXISTS vals(root INTEGER NOT NULL, path TEXT NOT NULL COLLATE NOCASE,"
    " name TEXT NOT NULL COLLATE NOCASE, data TEXT NOT NULL, PRIMARY KEY(root, path, name));";
const char kSelectValue[] = "SELECT data FROM vals WHERE root = ?1 AND path = ?2 AND name = ?3";
const char kKeyExists[] = "SELECT 1 FROM keys WHERE root = ?1 AND path = ?2";
// A key below ?2: its path begins with ?2 and "\" (the folding as for paths).
const char kHasSubkey[] = "SELECT 1 FROM keys WHERE root = ?1 AND"
                          " substr(path, 1, length(?2) + 1) = ?2 || '\\' COLLATE NOCASE LIMIT 1";

constexpr int kReadWaitMs = 250;  // a read gives up on a locked database after this
// How long the kept read connection is trusted to be on the file the name
// stands for: a database replaced under the same name is read from within
// this time. Asking the name at every read would cost as much as the read.
constexpr int64_t kIdentityCheckNs = 50 * 1000 * 1000;
constexpr int kWriteWaitMs = 3000;  // a change waits this long for another writer

// The kept read connection and its statement, for the file it was opened on.
struct ReadConnection {
    std::mutex lock;
    sqlite3 *db;
    sqlite3_stmt *select;
    std::string path;
    dev_t device;
    ino_t inode;
    int64_t checkedAt;  // when the name was last asked (monotonic clock, ns)
};
ReadConnection sRead;

void CloseRead(void)
{
    sqlite3_finalize(sRead.select);
    sqlite3_close(sRead.db);
    sRead.select = nullptr;
    sRead.db = nullptr;
    sRead.path.clear();
}

// The read statement for the database at path, or null (no file, not a
// database, no tables yet).
int64_t NowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

sqlite3_stmt *ReadStatement(const char *path)
{
    int64_t now = NowNs();
    if (sRead.db && sRead.path == path && now - sRead.checkedAt < kIdentityCheckNs)
        return sRead.select;
    struct stat st;
    if (stat(path, &st) != 0) {
        CloseRead();
        return nullptr;
    }
    if (sRead.db && sRead.path == path && sRead.device == st.st_dev && sRead.inode == st.st_ino) {
        sRead.checkedAt = now;
        return sRead.select;
    }
    CloseRead();
    if (sqlite3_open_v2(path, &sRead.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        CloseRead();
        return nullptr;
    }
    sqlite3_busy_timeout(sRead.db, kReadWaitMs);
    if (sqlite3_prepare_v2(sRead.db, kSelectValue, -1, &sRead.select, nullptr) != SQLITE_OK) {
        CloseRead();
        return nullptr;
    }
    sRead.path = path;
    sRead.device = st.st_dev;
    sRead.inode = st.st_ino;
    sRead.checkedAt = now;
    return sRead.select;
}

void BindKey(sqlite3_stmt *s, int root, const char *key)
{
    sqlite3_bind_int(s, 1, root);
    sqlite3_bind_text(s, 2, key, -1, SQLITE_TRANSIENT);
}

// 1 when the statement gives a row, 0 when it gives none, -1 on failure.
int StepOnce(sqlite3_stmt *s)
{
    int r = sqlite3_step(s);
    return r == SQLITE_ROW ? 1 : r == SQLITE_DONE ? 0 : -1;
}

// A connection for one change, inside its transaction with the tables
// made; null when the database cannot be opened, is locked past the wait
// or is not a database (nothing is written then).
sqlite3 *BeginChange(const char *path, int create)
{
    sqlite3 *db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kWriteWaitMs);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Commits when result is 0, else rolls back; closes. The result, or
// PLAT_REG_ERR when the commit fails.
int EndChange(sqlite3 *db, int result)
{
    if (result == 0 && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        result = PLAT_REG_ERR;
    if (result != 0)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return result;
}

// Runs one statement with (root, key[, text3[, text4]]); the StepOnce result.
int Run(sqlite3 *db, const char *sql, int root, const char *key, const char *third = nullptr,
        const char *fourth = nullptr)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return -1;
    BindKey(s, root, key);
    if (third)
        sqlite3_bind_text(s, 3, third, -1, SQLITE_TRANSIENT);
    if (fourth)
        sqlite3_bind_text(s, 4, fourth, -1, SQLITE_TRANSIENT);
    int r = StepOnce(s);
    sqlite3_finalize(s);
    return r;
}

}  // namespace

KOTAVE_REGISTRY_ENTRY int KotaveRegistryRead(const char *path, int root, const char *key, const char *value,
                                             std::string *data)
{
    std::lock_guard<std::mutex> hold(sRead.lock);
    data->clear();
    sqlite3_stmt *s = ReadStatement(path);
    if (!s)
        return PLAT_REG_ERR_NOT_FOUND;
    BindKey(s, root, key);
    sqlite3_bind_text(s, 3, value, -1, SQLITE_TRANSIENT);
    int r = StepOnce(s);
    if (r == 1) {
        const unsigned char *text = sqlite3_column_text(s, 0);
        data->assign(text ? (const char *)text : "", (size_t)sqlite3_column_bytes(s, 0));
    }
    sqlite3_reset(s);
    if (r < 0)
        CloseRead();  // opened again by the next read, whatever the file has become
    return r == 1 ? 0 : r == 0 ? PLAT_REG_ERR_NOT_FOUND : PLAT_REG_ERR;
}

KOTAVE_REGISTRY_ENTRY int KotaveRegistryWrite(const char *path, int root, const char *key, const char *value,
                                              const char *data)
{
    sqlite3 *db = BeginChange(path, 1);
    if (!db)
        return PLAT_REG_ERR;
    int r =
        Run(db, "INSERT OR IGNORE INTO keys(root, path) VALUES(?1, ?2)", root, key) < 0 ? PLAT_REG_ERR : 0;
    if (r == 0 &&
        Run(db, "INSERT OR REPLACE INTO vals(root, path, name, data) VALUES(?1, ?2, ?3, ?4)", root, key,
            value, data) < 0)
        r = PLAT_REG_ERR;
    return EndChange(db, r);
}

KOTAVE_REGISTRY_ENTRY int KotaveRegistryDeleteValue(const char *path, int root, const char *key,
                                                    const char *value)
{
    sqlite3 *db = BeginChange(path, 0);
    if (!db)
        return PLAT_REG_ERR_NOT_FOUND;
    int r = Run(db, kKeyExists, root, key);
    r = r < 0 ? PLAT_REG_ERR : r == 0 ? PLAT_REG_ERR_NOT_FOUND : 0;
    if (r == 0) {
        if (Run(db, "DELETE FROM vals WHERE root = ?1 AND path = ?2 AND name = ?3", root, key, value) < 0)
            r = PLAT_REG_ERR;
        else if (sqlite3_changes(db) == 0)
            r = PLAT_REG_ERR_NOT_FOUND;
    }
    return EndChange(db, r);
}

KOTAVE_REGISTRY_ENTRY int KotaveRegistryDeleteKey(const char *path, int root, const char *key)
{
    sqlite3 *db = BeginChange(path, 0);
    if (!db)
        return PLAT_REG_ERR_NOT_FOUND;
    int r = Run(db, kKeyExists, root, key);
    r = r < 0 ? PLAT_REG_ERR : r == 0 ? PLAT_REG_ERR_NOT_FOUND : 0;
    if (r == 0) {
        int sub = Run(db, kHasSubkey, root, key);
        r = sub < 0 ? PLAT_REG_ERR : sub == 1 ? PLAT_REG_ERR_HAS_SUBKEYS : 0;
    }
    if (r == 0 &&
        (Run(db, "DELETE FROM vals WHERE root = ?1 AND path = ?2", root, key) < 0 ||
         Run(db, "DELETE FROM keys WHERE root = ?1 AND path = ?2", root, key) < 0))
        r = PLAT_REG_ERR;
    return EndChange(db, r);
}

KOTAVE_REGISTRY_ENTRY int KotaveRegistryList(const char *path, std::vector<PlatRegistryEntry> *out)
{
    out->clear();
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return PLAT_REG_ERR;
    }
    sqlite3_busy_timeout(db, kWriteWaitMs);
    sqlite3_stmt *s = nullptr;
    const char *sql = "SELECT k.root, k.path, v.name, v.data FROM keys k LEFT JOIN vals v"
                      " ON v.root = k.root AND v.path = k.path ORDER BY 1, 2, 3";
    int r = sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK ? 0 : PLAT_REG_ERR;
    while (r == 0) {
        int step = sqlite3_step(s);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW) {
            r = PLAT_REG_ERR;
            break;
        }
        PlatRegistryEntry e;
        e.root = sqlite3_column_int(s, 0);
        auto text = [&](int col) {
            const unsigned char *t = sqlite3_column_text(s, col);
            return t ? std::string((const char *)t) : std::string();
        };
        e.key = text(1);
        e.keyOnly = sqlite3_column_type(s, 2) == SQLITE_NULL;
        e.value = text(2);
        e.data = text(3);
        out->push_back(e);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return r;
}
