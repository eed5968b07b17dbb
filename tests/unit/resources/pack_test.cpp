/*
 * Exercises the pack reader end to end. Each test writes packs with the fixture's builders,
 * registers and indexes them with BuildPackIndex, then looks names up with FindInPackIndex or
 * ProbeFileSources. Contents are read with ReadPackEntry or ReadByName and compared with what was
 * built, and gRecordedErrors shows which report codes and fatal flags each failure leaves. The
 * tests cover: round trips at block sizes; repair of damaged blocks from a trailer; refusal of
 * damaged headers, directories and entry fields; update-pack overrides and folder search; a pack
 * appended to the program; the folder packing tool; packs changed after the build; and lookups
 * from several threads. Tests that build more than once free the index and clear the recorded
 * errors between builds, so each check sees only its own round.
 */
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/bytes.h"
#include "base/hash.h"
#include "resources/descramble.h"
#include "resources/pack_format.h"
#include "resources/pack_reader.h"
#include "tests/unit/resources/resource_fixture.h"

namespace pack_test {

// Two names of one MurmurHash2 value (seed 0), found once by a search.
const char kCollisionA[] = "cg\\c0076876.png";
const char kCollisionB[] = "cg\\c0107268.png";
// CollidingNamesResolveToTheirOwnEntries asserts that both names hash to this value before writing
// packs that depend on the collision.
const uint32_t kCollisionHash = 0xd3d405d6u;

// Gives repeatable content per seed. Every third byte comes from mt19937 and the rest cycle
// through 11 letters, so the data compresses partly and differs from seed to seed.
std::string Bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i % 3 == 0 ? rng() : 'a' + i % 11);
    return s;
}

using PackTest = ResourceTest;

TEST_F(PackTest, RoundTripStoredAndCompressedAtBlockEdges)
{
    // 1023, 1024 and 1025 sit on either side of 1024, with empty, one-byte and 1 MiB (1 << 20)
    // entries at the extremes.
    const size_t sizes[] = {0, 1, 1023, 1024, 1025, 1 << 20};
    std::vector<PackBuildEntry> entries;
    for (size_t s : sizes) {
        // c sets both the compression byte (0 stored, 1 compressed) and the type code 3 + c, so
        // each size is tried both ways.
        for (uint8_t c = 0; c < 2; c++) {
            char name[64];
            std::snprintf(name, sizeof name, "data\\f%zu_%u.bin", s, c);
            PackBuildEntry e = Entry(name, Bytes(s, (uint32_t)s + c), c, (uint8_t)(3 + c));
            // Odd sizes carry a trailer and even sizes do not: 1, 1023 and 1025 have one; 0, 1024
            // and 1 MiB do not.
            e.trailer = (s % 2) == 1;
            entries.push_back(e);
        }
    }
    WritePack("data.kpf", entries);
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(gPackIndex.entryTotal, (int)entries.size());
    for (const PackBuildEntry &e : entries) {
        FileSourceRecord rec = {};
        // 2 is FindInPackIndex's result for a name found in the index. A miss gives 0, as the next
        // test shows.
        ASSERT_EQ(FindInPackIndex(&rec, e.name.c_str()), 2) << e.name;
        EXPECT_EQ((int)rec.typeCode, e.typeCode);
        ASSERT_EQ(ReadPackEntry(&rec, e.name.c_str()), 0) << e.name;
        ASSERT_EQ(rec.size, e.data.size());
        // A zero-size entry has no bytes to compare, so only its size is checked.
        EXPECT_TRUE(rec.size == 0 || std::memcmp(rec.data, e.data.data(), rec.size) == 0) << e.name;
        std::free(rec.data);
    }
    EXPECT_TRUE(gRecordedErrors.empty());
}

TEST_F(PackTest, LookupIgnoresAsciiCaseAndMissesUnknownNames)
{
    WritePack("data.kpf", {Entry("cg\\bg01.png", "png!", 0, 2)});
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(ReadByName("cg\\bg01.png"), "png!");
    FileSourceRecord rec = {};
    // A name the index lacks returns 0 and fills nothing the test relies on.
    EXPECT_EQ(FindInPackIndex(&rec, "cg\\bg02.png"), 0);
}

// One damage scenario: the compression byte, which blocks get damaged, whether a trailer is
// written and whether it is zeroed, and whether the entry should still read back.
struct RepairCase {
    const char *label;
    uint8_t compression;
    std::vector<uint32_t> damage;
    bool trailer;
    bool zeroTrailer;
    bool readable;
};
// ctest lists a parameterised test with its printed parameter after its
// name, which already holds the label: whether the entry should read back,
// not a dump of the bytes.
void PrintTo(const RepairCase &c, std::ostream *os) { *os << (c.readable ? "readable" : "unreadable"); }

class PackRepairTest : public ResourceTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(PackRepairTest, DamagedBlocks)
{
    const RepairCase &c = GetParam();
    PackBuildEntry e = Entry("voice\\v001.ogg", Bytes(5000, 7), c.compression);
    // Compressed cases use 9000 bytes in place of the 5000 so the stream spans several blocks.
    // Stored cases keep 5000.
    if (c.compression) {  // a stream of several blocks
        std::string more = Bytes(9000, 3);
        e.data.assign(more.begin(), more.end());
    }
    e.damageBlocks = c.damage;
    e.trailer = c.trailer;
    e.zeroTrailer = c.zeroTrailer;
    // Kept before writing, so the read is compared with the bytes as built rather than as damaged.
    std::vector<uint8_t> expected = e.data;
    WritePack("data.kpf", {e});
    ASSERT_EQ(BuildPackIndex(), 0);
    FileSourceRecord rec = {};
    ASSERT_EQ(FindInPackIndex(&rec, "voice\\v001.ogg"), 2);
    int r = ReadPackEntry(&rec, "voice\\v001.ogg");
    // A single damaged block with a trailer reads back whole and records nothing. Two damaged
    // blocks, a zeroed trailer or a missing trailer give -2, null data and exactly one 104100
    // report naming the entry.
    if (c.readable) {
        ASSERT_EQ(r, 0);
        ASSERT_EQ(rec.size, expected.size());
        EXPECT_EQ(std::memcmp(rec.data, expected.data(), rec.size), 0);
        std::free(rec.data);
        EXPECT_TRUE(gRecordedErrors.empty());
    } else {
        EXPECT_EQ(r, -2);
        EXPECT_EQ(rec.data, nullptr);
        ASSERT_EQ(gRecordedErrors.size(), 1u);
        EXPECT_EQ(gRecordedErrors[0].code, 104100);
        EXPECT_NE(gRecordedErrors[0].text.find("voice\\v001.ogg"), std::string::npos);
    }
}

// Each label becomes the test name and names the layout and damage. For example, StoredTwoBlocks
// damages blocks 0 and 3 of the stored entry and expects the read to fail.
INSTANTIATE_TEST_SUITE_P(Cases, PackRepairTest,
                         ::testing::Values(RepairCase{"StoredOneBlock", 0, {2}, true, false, true},
                                           RepairCase{"StoredLastShortBlock", 0, {4}, true, false, true},
                                           RepairCase{"StoredTwoBlocks", 0, {0, 3}, true, false, false},
                                           RepairCase{"StoredParityZero", 0, {1}, false, true, false},
                                           RepairCase{"StoredNoTrailerAtAll", 0, {1}, false, false, false},
                                           RepairCase{"CompressedOneBlock", 1, {1}, true, false, true},
                                           RepairCase{"CompressedTwoBlocks", 1, {0, 1}, true, false, false}),
                         [](const ::testing::TestParamInfo<RepairCase> &i) {
                             return std::string(i.param.label);
                         });

TEST_F(PackTest, HostileTrailerSizesAreRefusedBeforeAllocating)
{
    PackBuildEntry e = Entry("a.bin", Bytes(3000, 1));
    e.damageBlocks = {1};
    e.trailer = true;
    std::vector<PackEntryLayout> layout;
    WritePack("data.kpf", {e}, PackBuildOptions{}, &layout);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ReadFileBytes(Path("data.kpf").c_str(), &bytes), 0);
    // Each pair overwrites the first two 32-bit words of the entry's trailer in a fresh copy of
    // the pack bytes.
    const uint32_t hostile[][2] = {{0xFFFFFFFF, 3}, {1024, 0xFFFFFFFF}, {1024, 4}, {512, 3}};
    for (const auto &h : hostile) {
        std::vector<uint8_t> b = bytes;
        StoreU32LE(b.data() + layout[0].trailerOffset, h[0]);
        StoreU32LE(b.data() + layout[0].trailerOffset + 4, h[1]);
        ASSERT_EQ(WriteFileBytes(Path("data.kpf").c_str(), b), 0);
        FreePackIndex();
        gRecordedErrors.clear();
        // The build still returns 0 with every rewritten trailer; only the read of the entry
        // refuses it.
        ASSERT_EQ(BuildPackIndex(), 0);
        FileSourceRecord rec = {};
        ASSERT_EQ(FindInPackIndex(&rec, "a.bin"), 2);
        EXPECT_EQ(ReadPackEntry(&rec, "a.bin"), -2);
        EXPECT_TRUE(HasError(104100));
    }
}

// ---------------------------------------------------------------------------
// Registration and index errors

TEST_F(PackTest, VersionLimits)
{
    const struct {
        uint32_t version;
        int result;
    } cases[] = {{555, 0}, {234, 0}, {233, -1}};
    for (const auto &c : cases) {
        // Freed and cleared each round, so each version is judged alone and HasError sees only its
        // own report.
        FreePackIndex();
        gRecordedErrors.clear();
        PackBuildOptions o;
        o.version = c.version;
        WritePack("data.kpf", {Entry("a.txt", "x")}, o);
        EXPECT_EQ(BuildPackIndex(), c.result) << c.version;
        EXPECT_EQ(HasError(104120), c.result != 0) << c.version;
    }
}

TEST_F(PackTest, WrongMagicIsSkippedSilently)
{
    PackBuildOptions o;
    // A pack whose first magic byte differs, and a two-byte file, are both passed over with no
    // report. Only data.kpf is registered, so a.txt cannot be found.
    o.magic[0] = 'Z';
    WritePack("junk.kpf", {Entry("a.txt", "junk")}, o);
    WriteFile("tiny.kpf", "KP");
    WritePack("data.kpf", {Entry("b.txt", "real")});
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(gPackIndex.packCount, 1);
    EXPECT_EQ(ReadByName("b.txt"), "real");
    EXPECT_EQ(ReadByName("a.txt"), "<missing>");
    EXPECT_TRUE(gRecordedErrors.empty());
}

TEST_F(PackTest, DuplicateOutsideUpdatePacksIsRefused)
{
    WritePack("a.kpf", {Entry("cg\\bg01.png", "one")});
    // The same name stored in other letter case, under the hash of its
    // normal form: equal once decoded.
    std::vector<PackBuildEntry> second = {Entry("CG\\BG01.PNG", "two")};
    second[0].overrideNameHash = true;
    second[0].nameHash = PackNameHash("cg\\bg01.png");
    WritePack("b.kpf", second);
    // The build fails with -1 and one non-fatal 104150. The report names the second spelling, the
    // one met later.
    EXPECT_EQ(BuildPackIndex(), -1);
    ASSERT_EQ(gRecordedErrors.size(), 1u);
    EXPECT_EQ(gRecordedErrors[0].code, 104150);
    EXPECT_EQ(gRecordedErrors[0].fatal, 0);
    EXPECT_NE(gRecordedErrors[0].text.find("CG\\BG01.PNG"), std::string::npos);
}

TEST_F(PackTest, PackCountLimit)
{
    // Writes 101 packs, one more than the build accepts. The report 104130 mentions 100, and the
    // first 100 stay registered.
    for (int i = 0; i < 101; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "p%03d.kpf", i);
        char entry[32];
        std::snprintf(entry, sizeof entry, "f%03d", i);
        WritePack(name, {Entry(entry, "x")});
    }
    EXPECT_EQ(BuildPackIndex(), -1);
    ASSERT_EQ(gRecordedErrors.size(), 1u);
    EXPECT_EQ(gRecordedErrors[0].code, 104130);
    EXPECT_NE(gRecordedErrors[0].text.find("100"), std::string::npos);
    EXPECT_EQ(gPackIndex.packCount, 100);
}

TEST_F(PackTest, EntryTotalLimit)
{
    // Exactly 200,000 real entries are accepted.
    std::vector<PackBuildEntry> many;
    many.reserve(200000);
    for (int i = 0; i < 200000; i++) {
        // Entries with a name and no data, so 200,000 of them stay small. n199999 reads back
        // empty.
        PackBuildEntry e;
        e.name = "n" + std::to_string(i);
        many.push_back(std::move(e));
    }
    WritePack("big.kpf", many);
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(gPackIndex.entryTotal, 200000);
    EXPECT_EQ(ReadByName("n199999"), "");

    // One more (a header that claims it) is refused.
    FreePackIndex();
    PackBuildOptions o;
    // A header that claims one entry while none is written brings the claimed total to 200,001,
    // which fails the build with 104140.
    o.overrideEntryCount = true;
    o.entryCount = 1;
    WritePack("more.kpf", {}, o);
    EXPECT_EQ(BuildPackIndex(), -1);
    EXPECT_TRUE(HasError(104140));
}

TEST_F(PackTest, CompressionByteOtherThanZeroOrOne)
{
    // A compression byte of 2 still indexes, but the read returns -3 with one 901040 report that
    // names .\data.kpf.
    WritePack("data.kpf", {Entry("a.bin", "abc", 2)});
    ASSERT_EQ(BuildPackIndex(), 0);
    FileSourceRecord rec = {};
    ASSERT_EQ(FindInPackIndex(&rec, "a.bin"), 2);
    EXPECT_EQ(ReadPackEntry(&rec, "a.bin"), -3);
    ASSERT_EQ(gRecordedErrors.size(), 1u);
    EXPECT_EQ(gRecordedErrors[0].code, 901040);
    EXPECT_NE(gRecordedErrors[0].text.find(".\\data.kpf"), std::string::npos);
}

TEST_F(PackTest, TruncatedOrHostileDirectoryIsRefused)
{
    std::vector<PackEntryLayout> layout;
    WritePack("data.kpf", {Entry("a.txt", "aaaa"), Entry("b.txt", "bbbb")}, PackBuildOptions{}, &layout);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ReadFileBytes(Path("data.kpf").c_str(), &bytes), 0);
    struct Cut {
        const char *label;
        size_t keep;
        uint32_t dirSize;  // 0: unchanged
        uint32_t count;    // 0: unchanged
    };
    // The first two cuts end the file after 20 bytes (inside the header) and 40 bytes (inside the
    // directory). The other two keep the whole file but set the directory size at offset 12 beyond
    // the file or to 30 bytes, too short for the entries. Each must fail the build with 104120.
    const Cut cuts[] = {
        {"inside header", 20, 0, 0},
        {"inside directory", 40, 0, 0},
        {"directory larger than file", bytes.size(), 0x7FFFFFF0, 0},
        {"entries past directory", bytes.size(), 30, 0},
    };
    for (const Cut &c : cuts) {
        std::vector<uint8_t> b(bytes.begin(), bytes.begin() + (long)c.keep);
        if (c.dirSize)
            StoreU32LE(b.data() + 12, c.dirSize);
        ASSERT_EQ(WriteFileBytes(Path("data.kpf").c_str(), b), 0);
        FreePackIndex();
        gRecordedErrors.clear();
        EXPECT_EQ(BuildPackIndex(), -1) << c.label;
        EXPECT_TRUE(HasError(104120)) << c.label;
    }
}

TEST_F(PackTest, EntryFieldsOutsideTheFileAreDamage)
{
    std::vector<PackEntryLayout> layout;
    PackBuildEntry e = Entry("a.bin", Bytes(2000, 5), 1);
    WritePack("data.kpf", {e}, PackBuildOptions{}, &layout);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(ReadFileBytes(Path("data.kpf").c_str(), &bytes), 0);
    const struct {
        const char *label;
        uint32_t at;  // after the name
        uint64_t value;
        int width;
    } fields[] = {
        {"data offset past end", kPackEntryDataOffsetAfterName, 0xFFFFFFFFFFFF0000ull, 8},
        {"stored size past end", kPackEntryStoredSizeAfterName, 0xFFFFFFF0u, 4},
        {"huge unpacked size", kPackEntrySizeAfterName, 0xFFFFFFF0u, 4},
        {"short unpacked size", kPackEntrySizeAfterName, 100, 4},
        {"long unpacked size", kPackEntrySizeAfterName, 2001, 4},
    };
    // Each field after the name is rewritten in a fresh copy. The two small sizes, 100 and 2001,
    // differ from the real 2000 by less than the huge ones do. The build accepts every copy; only
    // the read refuses, with -2, null data and 104100 or 900040.
    for (const auto &f : fields) {
        std::vector<uint8_t> b = bytes;
        uint8_t *p = b.data() + layout[0].fieldsOffset + f.at;
        if (f.width == 8)
            StoreU64LE(p, f.value);
        else
            StoreU32LE(p, (uint32_t)f.value);
        ASSERT_EQ(WriteFileBytes(Path("data.kpf").c_str(), b), 0);
        FreePackIndex();
        gRecordedErrors.clear();
        ASSERT_EQ(BuildPackIndex(), 0) << f.label;
        FileSourceRecord rec = {};
        ASSERT_EQ(FindInPackIndex(&rec, "a.bin"), 2) << f.label;
        EXPECT_EQ(ReadPackEntry(&rec, "a.bin"), -2) << f.label;
        EXPECT_EQ(rec.data, nullptr) << f.label;
        EXPECT_FALSE(gRecordedErrors.empty()) << f.label;
        int code = gRecordedErrors.empty() ? 0 : gRecordedErrors[0].code;
        EXPECT_TRUE(code == 104100 || code == 900040) << f.label << " " << code;
    }
}

// ---------------------------------------------------------------------------
// Update packs, folders, names

TEST_F(PackTest, UpdatePacksOverrideWhateverTheListingOrder)
{
    // Names chosen so that the listing order runs against the slot order.
    WritePack("zzbase.kpf", {Entry("cg\\bg01.png", "base"), Entry("only.txt", "base-only")});
    WritePack("update2.kpf", {Entry("cg\\bg01.png", "two")});
    WritePack("pac/Update1.KPF", {Entry("cg\\bg01.png", "one"), Entry("only.txt", "one-only")});
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_TRUE(gRecordedErrors.empty());
    // Both update packs hold bg01 and update2 wins. only.txt exists only in the base and update1,
    // so update1's copy wins. Registration order is base first, then updates by number, wherever
    // they sit and however their names are cased.
    EXPECT_EQ(ReadByName("cg\\bg01.png"), "two");
    EXPECT_EQ(ReadByName("only.txt"), "one-only");
    EXPECT_STREQ(gPackIndex.packNames[0], ".\\zzbase.kpf");
    EXPECT_STREQ(gPackIndex.packNames[1], ".\\pac\\update1.kpf");
    EXPECT_STREQ(gPackIndex.packNames[2], ".\\update2.kpf");
}

TEST_F(PackTest, PacksAreOpenedByTheirRealCaseAndPacInPacIsNotSearched)
{
    // The folder and file are created in upper case and registered as .\pac\data.kpf. The read
    // still works, so the file is opened under its real name. b.txt in pac/pac is never
    // registered.
    WritePack("PAC/Data.KPF", {Entry("a.txt", "from pac")});
    WritePack("PAC/pac/deep.kpf", {Entry("b.txt", "too deep")});
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_STREQ(gPackIndex.packNames[0], ".\\pac\\data.kpf");
    EXPECT_EQ(ReadByName("a.txt"), "from pac");
    EXPECT_EQ(ReadByName("b.txt"), "<missing>");
    EXPECT_EQ(gPackIndex.packCount, 1);
}

TEST_F(PackTest, FolderSearchDepthLimit)
{
    std::string nested;
    for (int i = 0; i < 30; i++)
        nested += "pac/";
    // A pack 30 pac folders deep is found. Adding one more empty pac level below it makes the same
    // search fail with -1 and a single 104111.
    WritePack(nested + "deep.kpf", {Entry("deep.txt", "30 levels down")});
    ASSERT_EQ(FindPackFiles(64, "."), 0);
    EXPECT_EQ(gPackIndex.packCount, 1);
    std::filesystem::create_directories(Path(nested + "pac"));
    FreePackIndex();
    EXPECT_EQ(FindPackFiles(64, "."), -1);
    ASSERT_EQ(gRecordedErrors.size(), 1u);
    EXPECT_EQ(gRecordedErrors[0].code, 104111);
}

TEST_F(PackTest, PackNumbersFollowSortedListing)
{
    // Written in the order c, a, b but registered as a, b, c, so pack numbers follow the sorted
    // listing, not the write order.
    WritePack("c.kpf", {Entry("c", "c")});
    WritePack("a.kpf", {Entry("a", "a")});
    WritePack("b.kpf", {Entry("b", "b")});
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_STREQ(gPackIndex.packNames[0], ".\\a.kpf");
    EXPECT_STREQ(gPackIndex.packNames[1], ".\\b.kpf");
    EXPECT_STREQ(gPackIndex.packNames[2], ".\\c.kpf");
}

TEST_F(PackTest, CollidingNamesResolveToTheirOwnEntries)
{
    ASSERT_EQ(MurmurHash2(kCollisionA, std::strlen(kCollisionA), 0), kCollisionHash);
    ASSERT_EQ(MurmurHash2(kCollisionB, std::strlen(kCollisionB), 0), kCollisionHash);
    WritePack("a.kpf", {Entry(kCollisionA, "first")});
    WritePack("b.kpf", {Entry(kCollisionB, "second")});
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_TRUE(gRecordedErrors.empty());
    EXPECT_EQ(ReadByName(kCollisionA), "first");
    EXPECT_EQ(ReadByName(kCollisionB), "second");
}

TEST_F(PackTest, ProjectSettingsInAPackMakeAReleaseRun)
{
    // The settings entry, even in upper case, sets gReleaseData during the build; before it, the
    // flag is 0.
    WritePack("data.kpf", {Entry("KTBIN\\ktcfg.kbn", "cfg")});
    EXPECT_EQ(gReleaseData, 0);
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(gReleaseData, 1);
}

TEST_F(PackTest, SingleFileGameReadsThePackAppendedToTheProgram)
{
    // The program is 5000 bytes of 0xCC, so the appended data starts at offset 5000, which
    // AppendPackToProgram reports back.
    std::vector<uint8_t> program(5000, 0xCC);
    ASSERT_EQ(WriteFileBytes(Path("game").c_str(), program), 0);
    std::vector<uint8_t> pack;
    ASSERT_EQ(BuildPackBytes({Entry("ktbin\\ktcfg.kbn", "cfg"), Entry("a.txt", std::string(3000, 'q'), 1)},
                             PackBuildOptions{}, &pack, nullptr),
              0);
    std::vector<uint8_t> picture(40, 7);
    uint32_t offset = 0;
    ASSERT_EQ(AppendPackToProgram(Path("game").c_str(), pack, picture, &offset), 0);
    EXPECT_EQ(offset, 5000u);
    // A loose pack beside it is not searched in a single-file game.
    WritePack("other.kpf", {Entry("b.txt", "loose pack")});

    std::snprintf(gExePath, sizeof gExePath, "%s", Path("game").c_str());
    gAppendedData.present = 1;
    gAppendedData.offset = offset;
    // The pack starts 16 + 40 = 56 bytes into the appended data, after the 40-byte picture.
    gAppendedData.packOffset = 16 + (uint32_t)picture.size();
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(gPackIndex.packCount, 1);
    EXPECT_STREQ(gPackIndex.packNames[0], "\x01");
    EXPECT_EQ(ReadByName("a.txt"), std::string(3000, 'q'));
    EXPECT_EQ(ReadByName("b.txt"), "<missing>");
}

TEST_F(PackTest, FolderPackedByTheToolReadsBack)
{
    WriteFile("src/CG/Bg01.PNG", "picture");
    WriteFile("src/ktbin/ktc.kbn", std::string(5000, 'k'));
    std::vector<PackBuildEntry> entries;
    ASSERT_EQ(BuildPackFromFolder(Path("src").c_str(), 9, true, &entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(WritePackFile(Path("data.kpf").c_str(), entries, PackBuildOptions{}, nullptr), 0);
    ASSERT_EQ(BuildPackIndex(), 0);
    FileSourceRecord rec = {};
    // The source file was CG/Bg01.PNG. It is found under cg\bg01.png with the Png type code, and
    // the 5000-byte ktc.kbn reads back whole.
    ASSERT_EQ(ProbeFileSources(&rec, "cg\\bg01.png", 1), 2);
    EXPECT_EQ(rec.typeCode, FileTypeCode::Png);
    EXPECT_EQ(ReadByName("ktbin\\ktc.kbn"), std::string(5000, 'k'));
}

// The tool stores a file that zlib shrinks by less than 5 % (a picture's own
// compression) and compresses the others; both read back whole.
TEST_F(PackTest, FolderPackStoresWhatZlibCannotShrink)
{
    // Noise comes from a linear congruential sequence (high byte of each step) and barely
    // compresses. The text repeats an 11-byte phrase and compresses well.
    std::string noise(20000, 0), text(20000, 0);
    uint32_t x = 12345;
    for (size_t i = 0; i < noise.size(); i++) {
        x = x * 1103515245u + 12345u;
        noise[i] = (char)(x >> 24);
        text[i] = "some words "[i % 11];
    }
    WriteFile("src/cg/noise.png", noise);
    WriteFile("src/script.txt", text);
    std::vector<PackBuildEntry> entries;
    ASSERT_EQ(BuildPackFromFolder(Path("src").c_str(), 9, false, &entries), 0);
    std::vector<PackEntryLayout> layout;
    ASSERT_EQ(WritePackFile(Path("data.kpf").c_str(), entries, PackBuildOptions{}, &layout), 0);
    ASSERT_EQ(layout.size(), 2u);
    std::vector<uint8_t> pack;
    ASSERT_EQ(ReadFileBytes(Path("data.kpf").c_str(), &pack), 0);
    // Entries in name order: the picture, then the text.
    EXPECT_EQ(pack[layout[0].fieldsOffset + kPackEntryCompressionAfterName], 0);
    EXPECT_EQ(layout[0].storedSize, noise.size());
    EXPECT_EQ(pack[layout[1].fieldsOffset + kPackEntryCompressionAfterName], 1);
    EXPECT_LT(layout[1].storedSize, text.size() / 10);
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_EQ(ReadByName("cg\\noise.png"), noise);
    EXPECT_EQ(ReadByName("script.txt"), text);
}

TEST_F(PackTest, NameTablesAreThePackFormatsOwn)
{
    // The tables are set up before the comparison, since gPackNameLengthTable is read from them.
    InitDescrambleTables();
    uint8_t table[256];
    BuildPackLengthTable(table);
    int seen[256] = {};
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(gPackNameLengthTable[i], table[i]);
        seen[table[i]]++;
        // Looking up an encoded length gives back i, and decoding an encoded name byte gives back
        // i, for all 256 values.
        EXPECT_EQ(table[EncodePackNameLength((uint8_t)i)], i);
        EXPECT_EQ(DecodePackNameByte(EncodePackNameByte((uint8_t)i)), i);
    }
    // Each seen count must be exactly 1, which makes the length table a permutation of 0 to 255.
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(seen[i], 1) << "not a permutation at " << i;
    // The key's first byte is the CRC-32's top byte and its fourth byte is its bottom byte.
    uint32_t crc = Crc32(kScriptSectionKeyText, std::strlen(kScriptSectionKeyText));
    EXPECT_EQ(gScriptSectionKey[0], (uint8_t)(crc >> 24));
    EXPECT_EQ(gScriptSectionKey[3], (uint8_t)crc);
}

// The index is built once; a pack that goes away or changes afterwards is
// found out by the lookup, which reports it (fatal) instead of missing the
// name: 901040 when the pack cannot be opened or read, 104100 when the entry
// at the indexed place is no longer the one indexed.
TEST_F(PackTest, PacksThatChangeAfterTheIndexAreReportedByTheLookup)
{
    struct Case {
        const char *what;
        int code;
    } kCases[] = {{"deleted", 901040},
                  {"cut short", 901040},
                  {"replaced by a folder", 901040},
                  {"rewritten with another name", 104100}};
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        // Each case starts from reset state. remove_all also clears the folder the previous case
        // may have left at pics.kpf.
        ResetResourceState();
        std::filesystem::remove_all(Path("pics.kpf"));
        WritePack("pics.kpf", {Entry("cg\\box.bmp", "box"), Entry("cg\\bg.bmp", "bg")});
        ASSERT_EQ(BuildPackIndex(), 0);
        gRecordedErrors.clear();
        std::string what = c.what;
        if (what == "deleted") {
            ASSERT_EQ(unlink(Path("pics.kpf").c_str()), 0);
        } else if (what == "cut short") {
            // Cuts the pack to 40 bytes, short of the entry the index points to.
            ASSERT_EQ(truncate(Path("pics.kpf").c_str(), 40), 0);
        } else if (what == "replaced by a folder") {
            ASSERT_EQ(unlink(Path("pics.kpf").c_str()), 0);
            ASSERT_EQ(mkdir(Path("pics.kpf").c_str(), 0700), 0);
        } else {
            WritePack("pics.kpf", {Entry("cg\\xyz.bmp", "box"), Entry("cg\\bg.bmp", "bg")});
        }
        FileSourceRecord rec = {};
        // The probe returns a negative value instead of reporting a miss. It records one fatal
        // report with the expected code, naming pics.kpf.
        EXPECT_LT(ProbeFileSources(&rec, "cg\\box.bmp", 1), 0);
        ASSERT_EQ(gRecordedErrors.size(), 1u);
        EXPECT_EQ(gRecordedErrors[0].code, c.code);
        EXPECT_EQ(gRecordedErrors[0].fatal, 1);
        EXPECT_NE(gRecordedErrors[0].text.find("pics.kpf"), std::string::npos);
    }
}

// Only regular files are packs: a named pipe called like one is passed over
// as any other file that is not a pack (opening it would wait for good).
TEST_F(PackTest, PipeNamedLikeAPackIsPassedOver)
{
    WritePack("a.kpf", {Entry("a", "a")});
    ASSERT_EQ(mkfifo(Path("b.kpf").c_str(), 0600), 0);
    std::filesystem::create_directories(Path("pac"));
    ASSERT_EQ(mkfifo(Path("pac/update1.kpf").c_str(), 0600), 0);
    ASSERT_EQ(BuildPackIndex(), 0);
    EXPECT_TRUE(gRecordedErrors.empty());
    EXPECT_EQ(gPackIndex.packCount, 1);
    EXPECT_EQ(ReadByName("a"), "a");
}

// Each pack stays open from the build on, and every lookup asks the pack's
// name whether it still opens that file: whatever happens to a pack
// afterwards is met as if it were opened again, and a change beside the
// packs changes nothing.
TEST_F(PackTest, PackChangesAreMetAsIfThePackWereOpenedAgain)
{
    struct Case {
        const char *what;
        const char *content;  // of cg\box.bmp afterwards, "<failed>" after a report
        int code;             // the report, or 0
    } kCases[] = {{"renamed over", "new", 0},
                  {"rewritten in place", "new", 0},
                  {"rewritten with another name", "<failed>", 104100},
                  {"given another name through a shared mapping", "<failed>", 104100},
                  {"deleted", "<failed>", 901040},
                  {"cut short", "<failed>", 901040},
                  {"file beside written", "old", 0},
                  {"pack beside added", "old", 0}};
    {
        for (const Case &c : kCases) {
            SCOPED_TRACE(c.what);
            ResetResourceState();
            std::filesystem::remove_all(Path("pics.kpf"));
            std::filesystem::remove_all(Path("more.kpf"));
            WriteFile("readme.txt", "first");
            WritePack("pics.kpf", {Entry("cg\\box.bmp", "old"), Entry("cg\\bg.bmp", "bg")});
            ASSERT_EQ(BuildPackIndex(), 0);
            EXPECT_EQ(ReadByName("cg\\box.bmp"), "old");
            std::string what = c.what;
            if (what == "renamed over") {
                WritePack("pics.kpf.new", {Entry("cg\\box.bmp", "new"), Entry("cg\\bg.bmp", "bg")});
                ASSERT_EQ(std::rename(Path("pics.kpf.new").c_str(), Path("pics.kpf").c_str()), 0);
            } else if (what == "rewritten in place") {
                WritePack("pics.kpf", {Entry("cg\\box.bmp", "new"), Entry("cg\\bg.bmp", "bg")});
            } else if (what == "rewritten with another name") {
                WritePack("pics.kpf", {Entry("cg\\xyz.bmp", "new"), Entry("cg\\bg.bmp", "bg")});
            } else if (what == "given another name through a shared mapping") {
                // The same bytes as a pack written with the other name, stored
                // through a mapping of the pack: no write call is made.
                WritePack("pics.kpf.new", {Entry("cg\\xyz.bmp", "new"), Entry("cg\\bg.bmp", "bg")});
                std::vector<uint8_t> bytes;
                ASSERT_EQ(ReadFileBytes(Path("pics.kpf.new").c_str(), &bytes), 0);
                // Writes the other pack's bytes through a shared mapping. The sizes must match,
                // because the mapping covers only the file's current length.
                int fd = open(Path("pics.kpf").c_str(), O_RDWR);
                ASSERT_GE(fd, 0);
                struct stat st;
                ASSERT_EQ(fstat(fd, &st), 0);
                ASSERT_EQ((size_t)st.st_size, bytes.size());
                void *m = mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                ASSERT_NE(m, MAP_FAILED);
                std::memcpy(m, bytes.data(), bytes.size());
                EXPECT_EQ(munmap(m, bytes.size()), 0);
                EXPECT_EQ(close(fd), 0);
            } else if (what == "deleted") {
                ASSERT_EQ(unlink(Path("pics.kpf").c_str()), 0);
            } else if (what == "cut short") {
                ASSERT_EQ(truncate(Path("pics.kpf").c_str(), 40), 0);
            } else if (what == "file beside written") {
                WriteFile("readme.txt", "second");
            } else {
                // A pack added after the build is not in the index, so box.bmp still reads "old"
                // from pics.kpf.
                WritePack("more.kpf", {Entry("cg\\box.bmp", "other")});
            }
            gRecordedErrors.clear();
            EXPECT_EQ(ReadByName("cg\\box.bmp"), c.content);
            if (c.code) {
                ASSERT_EQ(gRecordedErrors.size(), 1u);
                EXPECT_EQ(gRecordedErrors[0].code, c.code);
                EXPECT_EQ(gRecordedErrors[0].fatal, 1);
            } else {
                EXPECT_TRUE(gRecordedErrors.empty());
            }
        }
    }
}

// Lookups share each pack's kept file: several threads looking up at once
// get what one thread looking up alone gets.
TEST_F(PackTest, LookupsFromSeveralThreadsAgreeWithLookupsFromOne)
{
    std::vector<PackBuildEntry> entries;
    for (int i = 0; i < 3000; i++) {
        char name[80];
        // "%0*d" pads the number to a width of 1 to 60, so names vary in length. Type codes cycle
        // through 0 to 6.
        std::snprintf(name, sizeof name, "cg\\%0*d.png", 1 + i % 60, i);
        entries.push_back(Entry(name, "", 0, (uint8_t)(i % 7)));
    }
    WritePack("pics.kpf", entries);
    struct Found {
        int result;
        int typeCode;
        uint64_t position;
    };
    auto lookUp = [&](const std::string &name) {
        FileSourceRecord rec = {};
        int r = FindInPackIndex(&rec, name.c_str());
        return Found{r, (int)rec.typeCode, rec.packPosition};
    };
    ASSERT_EQ(BuildPackIndex(), 0);
    std::vector<Found> fromFile;
    for (const PackBuildEntry &e : entries)
        fromFile.push_back(lookUp(e.name));
    // The threads start from a fresh build rather than from whatever the single-threaded pass left
    // behind.
    ResetResourceState();
    ASSERT_EQ(BuildPackIndex(), 0);
    std::vector<std::thread> threads;
    // One counter per thread, so no two threads write the same element.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (size_t k = 0; k < entries.size(); k++) {
                // 7 and 3000 share no factor, so k * 7 mod 3000 visits every entry exactly once.
                // The t * 101 offset gives each thread its own starting point.
                size_t i = (k * 7 + (size_t)t * 101) % entries.size();
                Found f = lookUp(entries[i].name);
                // Any result other than 2 counts as a mismatch, as does a type code or position
                // that differs from the single-threaded pass.
                if (f.result != 2 || f.result != fromFile[i].result || f.typeCode != fromFile[i].typeCode ||
                    f.position != fromFile[i].position)
                    mismatches[t]++;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    EXPECT_TRUE(gRecordedErrors.empty());
}

}  // namespace pack_test
