/*
 * Tests the object tree's path resolution, lookup, creation, priority order, unlinking, exchange
 * and child-index limit against a fixture that captures every reported error code in
 * gCapturedErrors and owns a zeroed root node. Tests build children through Make, then check
 * results with FindObjectByPath, GetNthChild and the error list. CheckIndex checks a parent's
 * sorted key index, its 256 top-byte buckets and its sibling list against one another. TearDown
 * frees only what is still linked under the root, so tests free the nodes they unlink themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "tests/support/error_capture.h"
#include "tests/support/object_tree_support.h"

namespace object_tree_test {

class ObjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Capture starts before anything can report, so each test sees only its own codes.
        CaptureErrors();
        // All fields zero: no children, counts 0 and a null childKeys, which is the empty case
        // CheckIndex accepts.
        root_ = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    }
    void TearDown() override
    {
        FreeObjectSubtree(root_);
        ResetErrorState();
    }

    ObjectNode *Make(const char *path, int group, int64_t key)
    {
        // The key becomes the node's sortKey, and a nonzero group makes a group node. Failure
        // returns null and reports a code.
        return CreateObjectByPath(root_, path, group, key);
    }

    // The index of a parent is sorted, its buckets add up, and it holds
    // exactly the children of the sibling list.
    static void CheckIndex(const ObjectNode *p)
    {
        // A parent without an index array must have no children at all.
        if (!p->childKeys) {
            EXPECT_EQ(p->childCount, 0);
            return;
        }
        EXPECT_EQ(p->indexedCount, p->childCount);
        // Keys only need to be nondecreasing, because two children may share a name key.
        for (int i = 1; i < p->indexedCount; i++)
            EXPECT_LE(p->childKeys[i - 1], p->childKeys[i]);
        int sum = 0;
        // Bucket b holds the keys whose top byte is b, and bucketStart is their running sum. For
        // example, counts 2 and 3 in buckets 0 and 1 give starts 0, 2 and 5.
        for (int b = 0; b < 256; b++) {
            EXPECT_EQ(p->bucketStart[b], sum);
            for (int i = sum; i < sum + p->bucketCount[b]; i++)
                EXPECT_EQ(p->childKeys[i] >> 24, (uint32_t)b);
            sum += p->bucketCount[b];
        }
        EXPECT_EQ(p->bucketStart[256], sum);
        EXPECT_EQ(sum, p->indexedCount);
        // Each index entry must point back to this parent and carry its node's nameKey, so an
        // entry left stale by an unlink or exchange fails here.
        for (int i = 0; i < p->indexedCount; i++) {
            EXPECT_EQ(p->childNodes[i]->parent, p);
            EXPECT_EQ(p->childNodes[i]->nameKey, p->childKeys[i]);
        }
        // The sibling list must be ascending by sortKey. Starting at INT64_MIN lets any first key
        // pass, and the walk's length must equal childCount.
        int64_t last = INT64_MIN;
        int n = 0;
        for (const ObjectNode *c = p->firstChild; c; c = c->nextSibling, n++) {
            EXPECT_LE(last, c->sortKey);
            last = c->sortKey;
        }
        EXPECT_EQ(n, p->childCount);
    }

    ObjectNode *root_ = nullptr;
};

TEST_F(ObjectTreeTest, ResolveTable)
{
    // A result of 1 means a trailing slash was dropped, -1 means the name was refused with error
    // 100242, and 0 means success. The context is prefixed unless the name starts with ':', ".."
    // climbs above it, and a leading '/' alone stays relative.
    const struct {
        const char *name;
        const char *context;
        int allowSpaces;
        int result;
        const char *out;
    } cases[] = {
        {"bg", "W0", 0, 0, "W0/bg"},
        {"sub/", "W0", 0, 1, "W0/sub"},
        {":W1/x", "W0", 0, 0, "W1/x"},
        {":/x", "W0", 0, 0, "x"},
        {"./a/../b", "W0", 0, 0, "W0/b"},
        {"../x", "W0", 0, 0, "x"},
        {":x", "W0", 0, 0, "x"},
        {"a/b/", "", 0, 1, "a/b"},
        {"a/b", "", 0, 0, "a/b"},
        {"a//b", "", 0, 0, "a//b"},
        {"../../x", "", 0, 0, "x"},
        {"/x", "W0", 0, 0, "W0/x"},
        {".hidden", "W0", 0, 0, "W0/.hidden"},
        {"a b", "W0", 0, 0, "W0/a b"},  // fast path: never refused
        {"a b/c", "W0", 1, 0, "W0/a b/c"},
        {"a b/c", "W0", 0, -1, nullptr},
        {"\x95\x5C/x", "", 0, 0, "\x95\x5C/x"},
    };
    for (const auto &c : cases) {
        char out[kObjectPathMax];
        // Cleared per case so the refused case's check sees only its own error.
        gCapturedErrors.codes.clear();
        EXPECT_EQ(ResolveObjectPath(out, c.name, c.context, c.allowSpaces), c.result) << c.name;
        if (c.out) {
            EXPECT_STREQ(out, c.out) << c.name;
        } else {
            // A refused case leaves out unspecified, so only the reported error is checked.
            EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{100242}) << c.name;
        }
    }
}

TEST_F(ObjectTreeTest, OverlongPathsAreRefusedNotOverrun)
{
    // One 3000-character name with no slash, and one behind "x/" so that it contains a separator.
    // Each must return -1 and report its own error.
    std::string longName(3000, 'a');
    std::string longSlow = "x/" + longName;
    char out[kObjectPathMax];
    EXPECT_EQ(ResolveObjectPath(out, longName.c_str(), "W0", 0), -1);
    EXPECT_EQ(ResolveObjectPath(out, longSlow.c_str(), "W0", 0), -1);
    EXPECT_EQ(gCapturedErrors.codes.size(), 2u);
}

TEST_F(ObjectTreeTest, GroupAndObjectOfOneNameAreBothFound)
{
    ObjectNode *group = Make("a", 1, 5);
    // Same name, other kind: both coexist. The object's key 3 is below the group's 5, so it comes
    // first and LookupAny finds it.
    ObjectNode *object = Make("a", 0, 3);
    ASSERT_TRUE(group && object);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupGroup), group);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupObject), object);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupAny), object);  // first in sibling order
    ObjectNode *child = Make("a/b", 0, 1);
    EXPECT_EQ(FindObjectByPath(root_, "a/b", LookupObject), child);
    // The empty segment matches nothing, although ResolveObjectPath keeps "a//b" unchanged.
    EXPECT_EQ(FindObjectByPath(root_, "a//b", LookupObject), nullptr);
    EXPECT_EQ(FindObjectByPath(root_, "missing/b", LookupObject), nullptr);
    // Failed lookups report nothing, unlike failed creation.
    EXPECT_TRUE(gCapturedErrors.codes.empty());
}

TEST_F(ObjectTreeTest, CreationUnderAMissingGroupReports)
{
    EXPECT_EQ(Make("nogroup/x", 0, 1), nullptr);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{100230});
    // A null path returns null and reports 900020 as its latest code.
    EXPECT_EQ(CreateObjectByPath(root_, nullptr, 0, 1), nullptr);
    EXPECT_EQ(gCapturedErrors.codes.back(), 900020);
}

TEST_F(ObjectTreeTest, PriorityOrderAndResort)
{
    ObjectNode *a = Make("a", 0, 5);
    // Equal keys keep creation order, so b follows a, and c's lower key puts it first.
    ObjectNode *b = Make("b", 0, 5);
    ObjectNode *c = Make("c", 0, 3);
    // Positions count from 1, position 0 also gives the first child, and a position past the count
    // gives null.
    EXPECT_EQ(GetNthChild(root_, 1), c);
    EXPECT_EQ(GetNthChild(root_, 0), c);
    EXPECT_EQ(GetNthChild(root_, 2), a);
    EXPECT_EQ(GetNthChild(root_, 3), b);
    EXPECT_EQ(GetNthChild(root_, 4), nullptr);
    // Re-sorting with an unchanged key still moves a behind its equal, b, giving c, b, a. The call
    // returns 1.
    EXPECT_EQ(ResortNodeInParent(a, 5), 1);
    EXPECT_EQ(GetNthChild(root_, 2), b);
    EXPECT_EQ(GetNthChild(root_, 3), a);
    // The pair's sortKeys are swapped: a goes from 5 to 3 and c from 3 to 5.
    EXPECT_EQ(ResortNodePair(a, c), 1);
    EXPECT_EQ(a->sortKey, 3);
    EXPECT_EQ(c->sortKey, 5);
    EXPECT_EQ(ResortNodeInParent(nullptr, 1), 0);
    CheckIndex(root_);
}

TEST_F(ObjectTreeTest, UnlinkedNodesAreGone)
{
    ObjectNode *a = Make("a", 0, 1);
    ObjectNode *g = Make("g", 1, 2);
    // Unlinking returns the former parent and empties both the sibling list and the index.
    EXPECT_EQ(UnlinkObjectNode(a), root_);
    EXPECT_EQ(UnlinkObjectNode(g), root_);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupObject), nullptr);
    EXPECT_EQ(FindObjectByPath(root_, "g", LookupGroup), nullptr);
    EXPECT_EQ(root_->firstChild, nullptr);
    EXPECT_EQ(root_->childCount, 0);
    EXPECT_EQ(root_->indexedCount, 0);
    EXPECT_EQ(UnlinkObjectNode(nullptr), nullptr);
    // Once unlinked, these nodes are no longer under the root, so TearDown's subtree free cannot
    // reach them.
    FreeObjectNode(a);
    FreeObjectNode(g);
}

TEST_F(ObjectTreeTest, ChildIndexRefusesChildPastItsLimit)
{
    char name[16];
    // Fills the root to capacity with distinct names, alternating objects and groups.
    for (int i = 0; i < kChildIndexCapacity; i++) {
        std::snprintf(name, sizeof name, "n%d", i);
        ASSERT_NE(Make(name, i % 2, i), nullptr) << i;
    }
    EXPECT_TRUE(gCapturedErrors.codes.empty());
    // One child past the limit is refused with 100010, and the count stays at capacity.
    EXPECT_EQ(Make("one-more", 0, 1), nullptr);
    EXPECT_EQ(gCapturedErrors.codes, std::vector<int>{100010});
    EXPECT_EQ(root_->childCount, kChildIndexCapacity);
    CheckIndex(root_);
    // Spot-checks every 97th child under its own kind.
    for (int i = 0; i < kChildIndexCapacity; i += 97) {
        std::snprintf(name, sizeof name, "n%d", i);
        EXPECT_NE(FindObjectByPath(root_, name, i % 2 ? LookupGroup : LookupObject), nullptr) << name;
    }
}

TEST_F(ObjectTreeTest, ExchangeUnderTwoParentsKeepsBothIndexesRight)
{
    ObjectNode *p1 = Make("p1", 1, 1);
    ObjectNode *p2 = Make("p2", 1, 2);
    ObjectNode *a = Make("p1/a", 0, 10);
    ObjectNode *b = Make("p2/b", 0, 20);
    int pa = 0, pb = 0;
    a->payload = &pa;
    b->payload = &pb;
    // The nodes trade parent, name and sortKey but keep their own payloads.
    EXPECT_EQ(ExchangeObjectNodes(a, b), 0);
    EXPECT_EQ(FindObjectByPath(root_, "p1/b", LookupObject), a);
    EXPECT_EQ(FindObjectByPath(root_, "p2/a", LookupObject), b);
    EXPECT_EQ(FindObjectByPath(root_, "p1/a", LookupObject), nullptr);
    EXPECT_EQ(FindObjectByPath(root_, "p2/b", LookupObject), nullptr);
    EXPECT_EQ(a->sortKey, 20);
    EXPECT_EQ(b->sortKey, 10);
    EXPECT_EQ(a->payload, &pa);  // the payloads stay with their nodes
    EXPECT_EQ(b->payload, &pb);
    CheckIndex(p1);
    CheckIndex(p2);
    // Cleared so that no node points at these stack variables once the test body has ended.
    a->payload = nullptr;
    b->payload = nullptr;
    // Exchanging a node with itself or with null returns 0 and moves nothing.
    EXPECT_EQ(ExchangeObjectNodes(a, a), 0);
    EXPECT_EQ(ExchangeObjectNodes(a, nullptr), 0);
    EXPECT_EQ(FindObjectByPath(root_, "p1/b", LookupObject), a);
}

TEST_F(ObjectTreeTest, RandomOperationsAgreeWithAModel)
{
    // The fixed seed makes the run repeatable. The model key adds "/g" or "/o", so an object and a
    // group of one name can both exist.
    std::mt19937 rng(99);
    std::map<std::string, ObjectNode *> model;  // "name/kind" -> node
    std::vector<ObjectNode *> unlinked;
    for (int step = 0; step < 3000; step++) {
        // Values 0–4 create, 5–6 unlink, 7–8 re-sort and 9 swaps.
        int op = (int)(rng() % 10);
        std::string name = "k" + std::to_string(rng() % 200);
        int group = (int)(rng() % 2);
        std::string key = name + (group ? "/g" : "/o");
        if (op < 5) {
            if (model.count(key))
                continue;
            ObjectNode *n = Make(name.c_str(), group, (int64_t)(rng() % 10));
            ASSERT_NE(n, nullptr);
            model[key] = n;
        } else if (op < 7) {
            auto it = model.find(key);
            if (it == model.end())
                continue;
            UnlinkObjectNode(it->second);
            // Kept for freeing at the end, since TearDown no longer reaches them.
            unlinked.push_back(it->second);
            model.erase(it);
        } else if (op < 9) {
            auto it = model.find(key);
            if (it != model.end())
                ResortNodeInParent(it->second, (int64_t)(rng() % 10));
        } else if (!model.empty()) {
            // Swap two plain objects: their model names follow.
            auto a = model.begin();
            std::advance(a, rng() % model.size());
            auto b = model.begin();
            std::advance(b, rng() % model.size());
            // Swaps only two distinct nodes whose kind is zero. After the exchange each node holds
            // the other's name, so the model entries trade nodes.
            if (a == b || a->second->kind || b->second->kind)
                continue;
            ObjectNode *na = a->second;
            ObjectNode *nb = b->second;
            ExchangeObjectNodes(na, nb);
            a->second = nb;
            b->second = na;
        }
        if (step % 100 == 0)
            CheckIndex(root_);
    }
    CheckIndex(root_);
    for (const auto &m : model) {
        // Drops the two-character "/g" or "/o" suffix to get the path back.
        std::string name = m.first.substr(0, m.first.size() - 2);
        int group = m.first.back() == 'g';
        EXPECT_EQ(FindObjectByPath(root_, name.c_str(), group ? LookupGroup : LookupObject), m.second)
            << m.first;
    }
    for (ObjectNode *n : unlinked)
        FreeObjectNode(n);
}

}  // namespace object_tree_test
