// The pack index against a model of the entry-by-entry build the pack format
// describes (each new entry compared with the earlier entries of its hash):
// a 200,000-entry set of packs with update packs and planted hash collisions
// gives the same entries in the same order, the same lookups and the same
// overrides; duplicates and damaged directories give the report the model's
// build meets first.
#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "base/cp932.h"
#include "base/hash.h"
#include "tests/unit/resources/resource_fixture.h"

namespace pack_index_test {

// Two names of one MurmurHash2 value (seed 0).
const char kCollisionA[] = "cg\\c0076876.png";
const char kCollisionB[] = "cg\\c0107268.png";

struct ModelEntry {
    std::string name;
    uint32_t hash;
    uint32_t pack;
    uint32_t position;
};

struct ModelResult {
    std::vector<ModelEntry> sorted;  // by hash, index order among equal hashes
    int errorCode = 0;               // 104150 for the first duplicate met, else 0
    std::string errorName;
};

bool IsUpdatePack(const std::string &path)
{
    std::string file = path.substr(path.find_last_of("\\/") + 1);
    return file.size() == 11 && CompareNoCaseCp932(file.substr(0, 6).c_str(), "update") == 0 &&
        file[6] >= '1' && file[6] <= '9';
}

// The format's build over the packs in registration order.
ModelResult Model(const std::vector<std::string> &packNames,
                  const std::vector<std::vector<ModelEntry>> &packs)
{
    ModelResult m;
    std::vector<ModelEntry> index;
    std::unordered_map<uint32_t, std::vector<size_t>> byHash;
    for (size_t p = 0; p < packs.size(); p++) {
        bool update = IsUpdatePack(packNames[p]);
        for (ModelEntry e : packs[p]) {
            e.pack = (uint32_t)p;
            std::vector<size_t> &same = byHash[e.hash];
            for (size_t i = 0; i < same.size();) {
                size_t j = same[i];
                if (CompareNoCaseCp932(index[j].name.c_str(), e.name.c_str()) != 0) {
                    i++;
                    continue;
                }
                if (!update) {
                    m.errorCode = 104150;
                    m.errorName = e.name;
                    return m;
                }
                index[j].hash = index[j].hash == 0 ? 1 : 0;
                same.erase(same.begin() + (long)i);
                byHash[index[j].hash].push_back(j);
            }
            byHash[e.hash].push_back(index.size());
            index.push_back(e);
        }
    }
    m.sorted = index;
    std::stable_sort(m.sorted.begin(), m.sorted.end(),
                     [](const ModelEntry &a, const ModelEntry &b) { return a.hash < b.hash; });
    return m;
}

class PackIndexTest : public ResourceTest {
protected:
    struct PackSpec {
        std::string path;
        std::vector<PackBuildEntry> entries;
    };

    // Writes the packs and gives their entries as the model sees them.
    std::map<std::string, std::vector<ModelEntry>> Write(const std::vector<PackSpec> &packs)
    {
        std::map<std::string, std::vector<ModelEntry>> out;
        for (const PackSpec &p : packs) {
            std::vector<PackEntryLayout> layout;
            WritePack(p.path, p.entries, PackBuildOptions{}, &layout);
            std::vector<ModelEntry> &m = out[p.path];
            for (size_t i = 0; i < p.entries.size(); i++) {
                const PackBuildEntry &e = p.entries[i];
                m.push_back({e.name, e.overrideNameHash ? e.nameHash : PackNameHash(e.name), 0,
                             (uint32_t)layout[i].entryOffset + 4});
            }
        }
        return out;
    }

    // The model over the packs in the order the index registered them.
    ModelResult ModelOfRegistration(const std::map<std::string, std::vector<ModelEntry>> &written)
    {
        std::vector<std::string> names;
        std::vector<std::vector<ModelEntry>> packs;
        for (int p = 0; p < gPackIndex.packCount; p++) {
            std::string name = gPackIndex.packNames[p];
            std::string rel = name.substr(2);  // ".\"
            std::replace(rel.begin(), rel.end(), '\\', '/');
            auto it = written.find(rel);
            EXPECT_NE(it, written.end()) << name;
            names.push_back(name);
            packs.push_back(it == written.end() ? std::vector<ModelEntry>{} : it->second);
        }
        return Model(names, packs);
    }

    static PackBuildEntry Small(const std::string &name, uint32_t content)
    {
        PackBuildEntry e = Entry(name, std::string(1 + content % 3, (char)('a' + content % 26)));
        return e;
    }
};

TEST_F(PackIndexTest, TwoHundredThousandEntriesWithUpdatesAndPlantedCollisions)
{
    char name[64];
    PackSpec data{"data.kpf", {}}, more{"pac/more.kpf", {}}, up1{"update1.kpf", {}}, up2{"update2.kpf", {}};
    for (int i = 0; i < 120000; i++) {
        std::snprintf(name, sizeof name, "cg\\ev%03d\\f%06d.png", i % 700, i);
        data.entries.push_back(Small(name, (uint32_t)i));
    }
    for (int i = 0; i < 40000; i++) {
        std::snprintf(name, sizeof name, "bgm\\t%06d.ogg", i);
        PackBuildEntry e = Small(name, (uint32_t)i);
        if (i % 20 == 0) {  // the hash of another name: found by none, compared on equal hashes
            e.overrideNameHash = true;
            e.nameHash =
                data.entries[(size_t)i * 3].name.size() ? PackNameHash(data.entries[(size_t)i * 3].name) : 0;
        }
        more.entries.push_back(e);
    }
    more.entries.back() = Small(kCollisionA, 1);
    for (int i = 0; i < 20000; i++) {
        if (i < 15000) {  // overrides of data.kpf, some in another case
            std::string n = data.entries[(size_t)i * 7].name;
            if (i % 3 == 0)
                std::transform(n.begin(), n.end(), n.begin(), [](char c) { return (char)std::toupper(c); });
            up1.entries.push_back(Small(n, (uint32_t)i + 7));
        } else {
            std::snprintf(name, sizeof name, "new\\u1_%06d.txt", i);
            up1.entries.push_back(Small(name, (uint32_t)i));
        }
    }
    up1.entries.back() = Small(kCollisionB, 2);
    for (int i = 0; i < 20000; i++) {
        std::string n = i < 10000 ? up1.entries[(size_t)i * 2].name : data.entries[(size_t)i * 5 + 1].name;
        PackBuildEntry e = Small(n, (uint32_t)i + 11);
        if (i % 97 == 0) {  // the same name under another hash: no override
            e.overrideNameHash = true;
            e.nameHash = PackNameHash(n) ^ 0x5A5A5A5Au;
        }
        up2.entries.push_back(e);
    }
    auto written = Write({data, more, up1, up2});
    ASSERT_EQ(BuildPackIndex(), 0);
    ASSERT_EQ(gPackIndex.packCount, 4);
    ASSERT_EQ(gPackIndex.entryTotal, 200000);
    ModelResult m = ModelOfRegistration(written);
    ASSERT_EQ(m.errorCode, 0);
    ASSERT_EQ(m.sorted.size(), 200000u);
    for (size_t i = 0; i < m.sorted.size(); i++) {
        ASSERT_EQ(gPackIndex.hashes[i], m.sorted[i].hash) << i;
        ASSERT_EQ(gPackIndex.packNumbers[i], m.sorted[i].pack) << i;
        ASSERT_EQ(gPackIndex.positions[i], m.sorted[i].position) << i;
    }
    // Every name finds the entry the model's index gives it first.
    std::unordered_map<std::string, size_t> firstOfName;
    for (size_t i = 0; i < m.sorted.size(); i++) {
        std::string lower = m.sorted[i].name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return (char)std::tolower(c); });
        if (m.sorted[i].hash == PackNameHash(lower) && !firstOfName.count(lower))
            firstOfName[lower] = i;
    }
    for (const auto &[lower, i] : firstOfName) {
        FileSourceRecord rec = {};
        ASSERT_EQ(FindInPackIndex(&rec, lower.c_str()), 2) << lower;
        EXPECT_EQ(rec.packEntryIndex, (int64_t)i) << lower;
        EXPECT_EQ(rec.packNumber, (int)m.sorted[i].pack) << lower;
    }
    EXPECT_EQ(ReadByName(kCollisionA), "bb");
    EXPECT_EQ(ReadByName(kCollisionB), "ccc");
    EXPECT_TRUE(gRecordedErrors.empty());
}

// Two duplicates whose hashes sort the other way round from their index
// order: the one met first in index order is reported.
TEST_F(PackIndexTest, FirstDuplicateInIndexOrderIsReported)
{
    std::vector<std::string> names;
    char name[32];
    for (int i = 0; i < 400; i++) {
        std::snprintf(name, sizeof name, "a\\%03d.bin", i);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end(),
              [](const std::string &x, const std::string &y) { return PackNameHash(x) > PackNameHash(y); });
    // names[0] has the highest hash, names[399] the lowest.
    PackSpec first{"data.kpf", {}}, second{"pac/more.kpf", {}};
    for (const std::string &n : names)
        first.entries.push_back(Small(n, 1));
    second.entries.push_back(Small("b\\x.bin", 2));
    second.entries.push_back(Small(names[0], 3));    // met first
    second.entries.push_back(Small(names[399], 4));  // lower hash, met later
    auto written = Write({first, second});
    EXPECT_EQ(BuildPackIndex(), -1);
    ASSERT_EQ(gRecordedErrors.size(), 1u);
    EXPECT_EQ(gRecordedErrors[0].code, 104150);
    EXPECT_EQ(gRecordedErrors[0].fatal, 0);
    EXPECT_NE(gRecordedErrors[0].text.find(names[0]), std::string::npos);
    EXPECT_EQ(gReleaseData, 0);
}

// A damaged directory and a duplicate: whichever the entry-by-entry build
// meets first is reported; the settings file before the stop makes a release
// run, after it not.
TEST_F(PackIndexTest, DamageAndDuplicateInIndexOrder)
{
    struct Case {
        bool duplicateFirst;
        bool settingsBeforeStop;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        std::vector<PackBuildEntry> a, b;
        if (c.settingsBeforeStop)
            a.push_back(Small("ktbin\\ktcfg.kbn", 1));
        a.push_back(Small("x\\one.bin", 1));
        a.push_back(Small("x\\two.bin", 1));
        if (c.duplicateFirst) {
            b.push_back(Small("x\\two.bin", 2));
            b.push_back(Small("ktbin\\KTCFG.KBN", 2));  // a duplicate too, but later
        }
        b.push_back(Small("y\\three.bin", 3));
        if (!c.settingsBeforeStop && c.duplicateFirst)
            b.push_back(Small("ktbin\\ktcfg.kbn", 3));
        b.push_back(Small("y\\four.bin", 4));
        if (!c.duplicateFirst)
            b.push_back(Small("x\\two.bin", 4));
        WritePack("data.kpf", a);
        PackBuildOptions options;
        std::vector<PackEntryLayout> layout;
        WritePack("pac/more.kpf", b, options, &layout);
        // The directory of the second pack ends inside its entry "y\four.bin".
        size_t four = c.duplicateFirst ? b.size() - 1 : b.size() - 2;
        options.overrideDirectorySize = true;
        options.directorySize = (uint32_t)(layout[four].entryOffset - 32 + 10);
        WritePack("pac/more.kpf", b, options);
        EXPECT_EQ(BuildPackIndex(), -1);
        ASSERT_EQ(gRecordedErrors.size(), 1u);
        EXPECT_EQ(gRecordedErrors[0].code, c.duplicateFirst ? 104150 : 104120);
        EXPECT_EQ(gReleaseData, c.settingsBeforeStop ? 1 : 0) << c.duplicateFirst;
    }
}

// The index keeps every pack open, but a pack whose name comes to stand for
// other bytes is read as it is now, as if it were opened again: the entry's
// content comes from the file the folder holds, whether the new pack was
// renamed over the old one (another file behind the name, same size) or the
// old one rewritten where it lies.
TEST_F(PackIndexTest, PackReplacedAfterTheBuildIsReadAsItIsNow)
{
    const char *kCases[] = {"renamed over", "rewritten in place"};
    for (const char *how : kCases) {
        SCOPED_TRACE(how);
        TearDown();
        SetUp();
        WritePack("pics.kpf", {Entry("cg\\box.bmp", "old"), Entry("cg\\bg.bmp", "bg")});
        ASSERT_EQ(BuildPackIndex(), 0);
        EXPECT_EQ(ReadByName("cg\\box.bmp"), "old");
        std::vector<PackBuildEntry> now = {Entry("cg\\box.bmp", "new"), Entry("cg\\bg.bmp", "BG")};
        if (std::string(how) == "renamed over") {
            WritePack("pics.kpf.new", now);
            ASSERT_EQ(std::rename(Path("pics.kpf.new").c_str(), Path("pics.kpf").c_str()), 0);
        } else {
            WritePack("pics.kpf", now);
        }
        EXPECT_EQ(ReadByName("cg\\box.bmp"), "new");
        EXPECT_EQ(ReadByName("cg\\bg.bmp"), "BG");
        EXPECT_TRUE(gRecordedErrors.empty());
    }
}

}  // namespace pack_index_test
