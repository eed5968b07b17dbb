// Memory file groups: load order and the 512-entry limit with the byte total
// kept, reloads that move an entry unread, what a group hides, and readers on
// another thread while the groups change.
#include <atomic>
#include <thread>

#include "base/cp932.h"
#include "core/engine_lock.h"
#include "platform/sync.h"
#include "resources/memory_groups.h"
#include "tests/unit/resources/resource_fixture.h"

namespace memory_groups_test {

// Fixture for the memory-group tests. It sets the extension order before each test and empties
// every group afterwards, so each test starts with all groups empty.
class MemoryGroupsTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        // The later tests depend on this order. "se" loaded as ResourceSound ends up as se.wav
        // because there is no se.ogg, and se.png is never taken because the sound list holds no
        // image extension.
        gExtensionOrder = ExtensionOrder{{1, 2}, {1, 2}};  // .png .bmp; .ogg .wav
    }
    void TearDown() override
    {
        // Frees the groups before the base teardown, so a group left full by one test cannot show
        // up in the next.
        FreeMemoryFileGroups();
        ResourceTest::TearDown();
    }
    // Returns the slot names in slot order. After an eviction or a move, the tests read the new
    // order from this list.
    static std::vector<std::string> Names(int g)
    {
        std::vector<std::string> names;
        for (int s = 0; s < gMemoryFileGroups[g].count; s++)
            names.push_back(gMemoryFileGroups[g].slots[s].name);
        return names;
    }
    // Recomputes the byte total from the slots themselves, so the group's running byteTotal can be
    // checked against it after adds and evictions.
    static uint64_t SizesOf(int g)
    {
        uint64_t total = 0;
        for (int s = 0; s < gMemoryFileGroups[g].count; s++)
            total += gMemoryFileGroups[g].slots[s].size;
        return total;
    }
};

TEST_F(MemoryGroupsTest, AFullGroupDropsItsOldestFile)
{
    // Writes 513 files, f0 to f512, with sizes cycling from 1 to 7 bytes. Because sizes differ,
    // the byte total changes when a different file is dropped.
    for (int i = 0; i <= kMemoryGroupEntryLimit; i++)
        WriteFile("f" + std::to_string(i) + ".png", std::string((size_t)(i % 7 + 1), 'x'));
    for (int i = 0; i < kMemoryGroupEntryLimit; i++)
        ASSERT_EQ(LoadFileIntoMemoryGroup(2, ("f" + std::to_string(i)).c_str(), ResourceImage), 0);
    EXPECT_EQ(gMemoryFileGroups[2].count, 512);
    EXPECT_EQ(gMemoryFileGroups[2].byteTotal, SizesOf(2));
    // The 513th load pushes out the slot loaded first. f0 (0 % 7 + 1 = 1 byte) leaves and f512
    // (512 % 7 + 1 = 2 bytes) arrives, so byteTotal grows by one and must still match the slots.
    ASSERT_EQ(LoadFileIntoMemoryGroup(2, "f512", ResourceImage), 0);
    std::vector<std::string> names = Names(2);
    ASSERT_EQ(names.size(), 512u);
    EXPECT_EQ(names.front(), "f1.png");
    EXPECT_EQ(names.back(), "f512.png");
    EXPECT_EQ(gMemoryFileGroups[2].byteTotal, SizesOf(2));
    // Loading into group 2 leaves groups 0, 1 and 3 empty.
    for (int g : {0, 1, 3})
        EXPECT_EQ(gMemoryFileGroups[g].count, 0);
    EXPECT_TRUE(gRecordedErrors.empty());
}

TEST_F(MemoryGroupsTest, AReloadMovesTheFileToTheEndUnread)
{
    WriteFile("a.png", "first");
    WriteFile("b.png", "bb");
    WriteFile("c.png", "c");
    for (const char *n : {"a", "b", "c"})
        ASSERT_EQ(LoadFileIntoMemoryGroup(0, n, ResourceImage), 0);
    uint64_t total = gMemoryFileGroups[0].byteTotal;
    // The file on disk changes after the first load. If the reload read the disk again, the read
    // below would give "changed on disk" instead of "first".
    WriteFile("a.png", "changed on disk");
    // "A" reaches the slot already holding a.png rather than adding a fourth slot. The slot moves
    // to the end and the byte total stays as it was.
    ASSERT_EQ(LoadFileIntoMemoryGroup(0, "A", ResourceImage), 0);
    EXPECT_EQ(Names(0), (std::vector<std::string>{"b.png", "c.png", "a.png"}));
    EXPECT_EQ(gMemoryFileGroups[0].byteTotal, total);
    EXPECT_EQ(ReadByName("a.png"), "first");
    // Another group takes its own copy.
    ASSERT_EQ(LoadFileIntoMemoryGroup(1, "a", ResourceImage), 0);
    EXPECT_EQ(Names(1), std::vector<std::string>{"a.png"});
    EXPECT_EQ(ReadByName("a.png"), "first");
}

TEST_F(MemoryGroupsTest, AGroupedFileHidesPackAndLooseFiles)
{
    WriteFile("pic.png", "loose");
    // The group copy is taken while only the loose file exists. The pack entry and the deletion
    // come afterwards, so "loose" can only come from the group.
    ASSERT_EQ(LoadFileIntoMemoryGroup(3, "pic", ResourceImage), 0);
    WritePack("data.kpf", {Entry("pic.png", "packed", 0, (uint8_t)FileTypeCode::Png)});
    ASSERT_EQ(BuildPackIndex(), 0);
    std::filesystem::remove(Path("pic.png"));
    EXPECT_EQ(ReadByName("pic.png"), "loose");
    FileSourceRecord rec = {};
    char found[kResourceNameMax];
    char name[] = "pic";
    ASSERT_EQ(ResolveResourceFile(&rec, found, name, ResourceImage), 0);
    // The name resolves to the memory group even though data.kpf indexes the same name, and the
    // type code is still Png.
    EXPECT_EQ(rec.kind, FileSourceKind::MemoryGroup);
    EXPECT_EQ(rec.typeCode, FileTypeCode::Png);
}

TEST_F(MemoryGroupsTest, KindsUseTheirOwnExtensionsAndMissingFilesStoreNothing)
{
    WriteFile("se.wav", "wave");
    WriteFile("se.png", "picture");
    ASSERT_EQ(LoadFileIntoMemoryGroup(0, "se", ResourceSound), 0);
    // A name found under neither sound extension still returns 0. It stores no slot and records no
    // error.
    ASSERT_EQ(LoadFileIntoMemoryGroup(0, "none", ResourceSound), 0);
    EXPECT_EQ(Names(0), std::vector<std::string>{"se.wav"});
    EXPECT_EQ(gMemoryFileGroups[0].slots[0].typeCode, FileTypeCode::Wave);
    // Group 4 and group -1 are both refused with -1, and neither adds to gRecordedErrors.
    EXPECT_EQ(LoadFileIntoMemoryGroup(4, "se", ResourceSound), -1);
    EXPECT_EQ(LoadFileIntoMemoryGroup(-1, "se", ResourceSound), -1);
    EXPECT_TRUE(gRecordedErrors.empty());
}

// The sound thread reads group files while the script thread loads, moves and
// drops them: every read gives a whole file as it was loaded, or finds none.
TEST_F(MemoryGroupsTest, ReadersOnAnotherThreadSeeWholeFiles)
{
    // A real engine lock is made for this test only. It is destroyed and set back to null before
    // the checks, so other tests see no lock.
    gEngineLock = PlatLockCreate();
    ASSERT_NE(gEngineLock, nullptr);
    for (int i = 0; i < 8; i++)
        WriteFile("s" + std::to_string(i) + ".ogg", std::string(1000 + (size_t)i, (char)('a' + i)));
    std::atomic<int> stop{0};
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop) {
            for (int i = 0; i < 8; i++) {
                std::string name = "s" + std::to_string(i) + ".ogg";
                FileSourceRecord rec = {};
                // A result of 0 means the name sits in no group at that moment, which the writer
                // makes common. Such names are skipped, not counted.
                if (FindInMemoryGroups(&rec, name.c_str()) == 0)
                    continue;
                // The writer can drop a file between the find and the read, so a failed read is
                // skipped as well.
                if (ReadMemoryGroupFile(&rec, name.c_str()) != 0)
                    continue;
                std::string got(rec.data, rec.data + rec.size);
                // The reader takes ownership of rec.data and releases it with free.
                std::free(rec.data);
                if (got != std::string(1000 + (size_t)i, (char)('a' + i)))
                    bad++;
                reads++;
            }
        }
    });
    // Runs at least 300 rounds. If the reader has done fewer than 50 reads, it keeps going up to
    // 100000 rounds, so a slow reader is still checked.
    for (int round = 0; round < 300 || (reads < 50 && round < 100000); round++) {
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(LoadFileIntoMemoryGroup(round % 2, ("s" + std::to_string((i + round) % 8)).c_str(),
                                              ResourceSound),
                      0);
        // On rounds 49, 99, 149 and so on, every group is emptied while the reader may be in the
        // middle of a read.
        if (round % 50 == 49)
            FreeMemoryFileGroups();
    }
    // stop is raised and the thread joined before the final free and the lock's destruction, so no
    // read can overlap them.
    stop = 1;
    reader.join();
    FreeMemoryFileGroups();
    PlatLockDestroy(gEngineLock);
    gEngineLock = nullptr;
    EXPECT_EQ(bad.load(), 0);
    // At least one read must succeed; otherwise a zero count of bad reads would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace memory_groups_test
