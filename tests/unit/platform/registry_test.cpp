// The registry store on a real SQLite database in a folder of the test's own
// (XDG_CONFIG_HOME), through the library of ours the first call opens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sqlite3.h>
#include <string>
#include <sys/select.h>
#include <unistd.h>

#include "platform/registry.h"
#include "tests/support/temp_dir.h"

namespace registry_test {

namespace fs = std::filesystem;

// Each test gets its own fresh folder as XDG_CONFIG_HOME, so the store lands at
// dir_/kotave/registry.sqlite3 and never touches the user's real one. The old setting is put back
// after the test.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *old = std::getenv("XDG_CONFIG_HOME");
        hadConfig_ = old != nullptr;
        oldConfig_ = old ? old : "";
        // The value is set in SetUp, so every registry call in the test body already sees the
        // test's folder. The flag 1 overwrites any inherited value.
        setenv("XDG_CONFIG_HOME", dir_.path.c_str(), 1);
    }
    void TearDown() override
    {
        // hadConfig_ tells an unset variable apart from an empty one, so an unset variable is
        // unset again rather than set to "".
        if (hadConfig_)
            setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // data starts empty, so a failed read and an empty value both come back as "". Tests that need
    // to tell the two apart pass status.
    static std::string Read(int root, const char *key, const char *value, int *status = nullptr)
    {
        std::string data;
        int r = PlatRegistryRead(root, key, value, &data);
        if (status)
            *status = r;
        return data;
    }
    // A file that cannot be opened gives an empty string. Damaged cases compare against this, and
    // the "empty" case writes zero bytes.
    static std::string FileBytes(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    PosixTempDir dir_;
    bool hadConfig_ = false;
    std::string oldConfig_;
};

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndRootsStayApart)
{
    EXPECT_EQ(PlatRegistryPath(), dir_.path + "/kotave/registry.sqlite3");
    int status = 0;
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\x", "v", &status), "");
    EXPECT_EQ(status, PLAT_REG_ERR_NOT_FOUND);
    // A read of a missing value must fail without creating the database file as a side effect.
    EXPECT_FALSE(fs::exists(PlatRegistryPath())) << "a read made the database";

    // "かな" as the value, "表" (0x95 0x5C) inside the key.
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\x\\\x95\x5C", "Name", "\x82\xA9\x82\xC8"),
              0);
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_LOCAL_MACHINE, "Software\\x", "Name", "machine"), 0);
    // Case differences in key and value names, and leading or trailing backslashes, resolve to the
    // same stored value.
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "SOFTWARE\\X\\\x95\x5C", "name"), "\x82\xA9\x82\xC8");
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "\\software\\x\\\x95\x5C\\", "NAME"), "\x82\xA9\x82\xC8");
    EXPECT_EQ(Read(PLAT_HKEY_LOCAL_MACHINE, "software\\x", "name"), "machine");
    // Roots are kept apart: the same key under another root finds nothing.
    EXPECT_EQ(Read(PLAT_HKEY_USERS, "software\\x", "name", &status), "");
    EXPECT_EQ(status, PLAT_REG_ERR_NOT_FOUND);
    // A later write replaces the value.
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "NAME", "again"), 0);
    EXPECT_EQ(Read(PLAT_HKEY_LOCAL_MACHINE, "software\\x", "name"), "again");

    // Inside the database the texts are UTF-8.
    sqlite3 *db = nullptr;
    // The file is opened read-only with SQLite itself, to check how values are stored rather than
    // what the API returns.
    ASSERT_EQ(sqlite3_open_v2(PlatRegistryPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT path, data FROM vals WHERE root = 1", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    // The key keeps the case it was first written with ("Software"). The CP932 bytes 0x95 0x5C are
    // stored as the UTF-8 bytes E8 A1 A8.
    EXPECT_STREQ((const char *)sqlite3_column_text(s, 0), "Software\\x\\\xE8\xA1\xA8");
    EXPECT_STREQ((const char *)sqlite3_column_text(s, 1), "\xE3\x81\x8B\xE3\x81\xAA");
    sqlite3_finalize(s);
    sqlite3_close(db);
}

TEST_F(RegistryTest, DeletesTakeValuesThenKeysWithoutSubkeys)
{
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\game", "a", "1"), 0);
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\game\\sub", "b", "2"), 0);
    EXPECT_EQ(PlatRegistryDeleteValue(PLAT_HKEY_CURRENT_USER, "software\\GAME", "A"), 0);
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\game", "a"), "");
    // Deleting a value that is already gone, or one under a missing key, reports NOT_FOUND.
    EXPECT_EQ(PlatRegistryDeleteValue(PLAT_HKEY_CURRENT_USER, "Software\\game", "a"), PLAT_REG_ERR_NOT_FOUND);
    EXPECT_EQ(PlatRegistryDeleteValue(PLAT_HKEY_CURRENT_USER, "Software\\none", "a"), PLAT_REG_ERR_NOT_FOUND);
    // A key with a sub-key stays, with its sub-key's values.
    EXPECT_EQ(PlatRegistryDeleteKey(PLAT_HKEY_CURRENT_USER, "Software\\game"), PLAT_REG_ERR_HAS_SUBKEYS);
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\game\\sub", "b"), "2");
    // A key whose name only begins like another's is not its sub-key.
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\gamepad", "c", "3"), 0);
    // The sub-key is matched ignoring case ("SUB"). Removing it leaves "game" with no sub-keys and
    // no values, so the next delete succeeds.
    EXPECT_EQ(PlatRegistryDeleteKey(PLAT_HKEY_CURRENT_USER, "Software\\game\\SUB"), 0);
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\game\\sub", "b"), "");
    EXPECT_EQ(PlatRegistryDeleteKey(PLAT_HKEY_CURRENT_USER, "Software\\game"), 0);
    EXPECT_EQ(PlatRegistryDeleteKey(PLAT_HKEY_CURRENT_USER, "Software\\game"), PLAT_REG_ERR_NOT_FOUND);
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\gamepad", "c"), "3");

    std::vector<PlatRegistryEntry> entries;
    // Only the gamepad value is left, so the listing holds exactly one entry. Its key keeps the
    // case it was written with.
    ASSERT_EQ(PlatRegistryList(&entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "Software\\gamepad");
    EXPECT_EQ(entries[0].data, "3");
}

TEST_F(RegistryTest, DamagedOrLockedDatabasesReadAsNoValueAndStayAsTheyAre)
{
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\x", "v", "value"), 0);
    // Enough values for a database of several pages, in one transaction.
    const std::string path = PlatRegistryPath();
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // This inserts 300 rows (i from 0 to 299) straight through SQL. Each data value is i
    // zero-padded to 100 characters; for example, i = 7 gives 99 zeros followed by "7". The last
    // name, "299", is what each damaged case later expects to be unreadable.
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299)"
                           " INSERT INTO vals SELECT 1, 'Software\\fill', i, printf('%0100d', i) FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const std::string good = FileBytes(path);
    // The file must exceed 8192 bytes, so that halving it still leaves data and the "pages
    // scrambled" case keeps its first 4096 bytes while overwriting the rest with 0xA5.
    ASSERT_GT(good.size(), 8192u);

    struct Case {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"not a database", std::string(4096, 'x')},
        {"empty", ""},
        {"header cut", good.substr(0, 60)},
        {"truncated", good.substr(0, good.size() / 2)},
        {"pages scrambled", good.substr(0, 4096) + std::string(good.size() - 4096, '\xA5')},
    };
    for (const Case &c : cases) {
        // The temporary stream is destroyed at the end of this statement, so the damaged bytes are
        // flushed before the read below.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        std::string value = Read(PLAT_HKEY_CURRENT_USER, "Software\\x", "v");
        // Either outcome is accepted for the earlier value, but a read must never fail in a way
        // other than returning no value.
        EXPECT_TRUE(value.empty() || value == "value") << c.name;
        EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\fill", "299"), "") << c.name;
        // A read must leave the file byte-for-byte as it was: no repair, no rewrite and no new
        // header.
        EXPECT_EQ(FileBytes(path), c.bytes) << c.name << ": the read changed the file";
        // A change refuses a file that is not a database, and leaves it.
        if (c.name == std::string("not a database")) {
            EXPECT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\x", "v", "new"), PLAT_REG_ERR);
            // The delete reports NOT_FOUND rather than an error, and the check after it confirms
            // the file is still untouched.
            EXPECT_EQ(PlatRegistryDeleteKey(PLAT_HKEY_CURRENT_USER, "Software\\x"), PLAT_REG_ERR_NOT_FOUND);
            EXPECT_EQ(FileBytes(path), c.bytes);
        }
    }

    // Locked: another connection holds the database for writing.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << good;
    ASSERT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\x", "v"), "value");
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // An exclusive transaction on another connection holds the lock. A read then reports
    // PLAT_REG_ERR, not NOT_FOUND, so a locked store is told apart from a missing value.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    int status = 0;
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\x", "v", &status), "");
    EXPECT_EQ(status, PLAT_REG_ERR);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    // Once the holder rolls back and closes, the same read succeeds again.
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\x", "v"), "value");
}

TEST_F(RegistryTest, ADatabaseReplacedUnderItsNameIsReadSoonAfter)
{
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\x", "v", "old"), 0);
    ASSERT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\x", "v"), "old");
    // Another store, put in its place by a rename (as a restored backup).
    const std::string path = PlatRegistryPath();
    // Pointing XDG_CONFIG_HOME elsewhere makes the next write create a second store, whose path is
    // taken before the setting is restored.
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", (dir_.path + "/other").c_str(), 1), 0);
    ASSERT_EQ(PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\x", "v", "new"), 0);
    const std::string other = PlatRegistryPath();
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", dir_.path.c_str(), 1), 0);
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    // The kept connection is trusted for at most 50 ms.
    usleep(60 * 1000);
    // After the wait, the read must see the renamed-in store's "new" rather than the old file the
    // kept connection had open.
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\x", "v"), "new");
    // Removed, it reads as no value, and a read does not make it again.
    ASSERT_EQ(unlink(path.c_str()), 0);
    usleep(60 * 1000);
    int status = 0;
    EXPECT_EQ(Read(PLAT_HKEY_CURRENT_USER, "Software\\x", "v", &status), "");
    // The removed store reads as NOT_FOUND, and the check below confirms the read did not recreate
    // the file.
    EXPECT_EQ(status, PLAT_REG_ERR_NOT_FOUND);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(RegistryTest, AnotherProcessChangingTheStoreNeverShowsAHalfChange)
{
    // ktreg, in a process of its own, writes whole values of one digit
    // repeated and deletes them, while this process reads.
    ASSERT_EQ(
        PlatRegistryWrite(PLAT_HKEY_CURRENT_USER, "Software\\race", "v", std::string(2000, '0').c_str()), 0);
    // KOTAVE_BUILD_DIR comes from the build and locates the ktreg tool.
    std::string tool = KOTAVE_BUILD_DIR "/tools/ktreg/ktreg";
    // Each pass sets v to 2000 copies of one digit, then deletes it. printf gives 2000 zeros and
    // tr maps them to i, so pass 3 writes "333…3". "|| exit 1" stops at the first failing tool
    // call, so the echoed status shows it.
    std::string loop = "for i in 1 2 3 4 5 6; do \"" + tool +
        "\" set 'HKEY_CURRENT_USER\\Software\\race' v $(printf \"%02000d\" 0 | tr 0 $i) || exit 1; \"" +
        tool + "\" delete 'HKEY_CURRENT_USER\\Software\\race' v || exit 1; done";
    setenv("KTREG_LOOP", loop.c_str(), 1);
    // 2>&1 folds the tool's errors into the captured output. The appended "status=$?" carries the
    // loop's exit code, which is checked at the end.
    FILE *writer = popen("sh -c \"$KTREG_LOOP\" 2>&1; echo status=$?", "r");
    ASSERT_NE(writer, nullptr);
    int reads = 0, seen = 0;
    // popen's pipe closes when the loop ends: read until then.
    int fd = fileno(writer);
    std::string output;
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval tv = {0, 0};
        // A zero timeout makes select a poll. Reads therefore keep running while the writer works,
        // and the loop ends only on end of file or a read error.
        if (select(fd + 1, &set, nullptr, nullptr, &tv) > 0) {
            char buf[256];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            output.append(buf, (size_t)n);
        }
        std::string v = Read(PLAT_HKEY_CURRENT_USER, "Software\\race", "v");
        reads++;
        // An empty result means the value was deleted at that moment; it counts as a read but not
        // as a seen value.
        if (v.empty())
            continue;
        seen++;
        ASSERT_EQ(v.size(), 2000u);
        // Every character must equal the first, so a value mixing two passes' digits fails.
        EXPECT_EQ(v.find_first_not_of(v[0]), std::string::npos);
    }
    pclose(writer);
    unsetenv("KTREG_LOOP");
    EXPECT_NE(output.find("status=0"), std::string::npos) << output;
    // At least some reads must have overlapped the writer and found a value, or the race was never
    // exercised.
    EXPECT_GT(reads, 10);
    EXPECT_GT(seen, 0);
}

}  // namespace registry_test
