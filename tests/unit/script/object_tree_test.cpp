/*
 * Exercises the object tree: resolving names against a context path, and creating and finding
 * nodes by path where a group and an object may share a name. It also covers ordering siblings by
 * sortKey, unlinking, the per-parent child index and its capacity, swapping nodes, a random run
 * checked against a map, and building the four roots. The fixture routes the error backend into
 * gTreeErrors so each test can compare the codes raised, and restores it afterwards. Each test
 * starts from a zeroed root_ whose subtree TearDown frees; nodes a test unlinks lie outside that
 * subtree and are freed by the test itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/errors.h"
#include "script/object_records.h"
#include "script/object_tree.h"

namespace {

std::vector<int> gTreeErrors;
// Only the code is kept; the other callbacks do nothing, so no dialog opens during tests.
void RecordTreeError(int code, int, const char *) { gTreeErrors.push_back(code); }
void NoTreeDialog(const char *, const char *, int) {}
void NoTreeBox(const char *, const char *) {}

// Frees in post-order: each next sibling is read before its node goes, and a parent is freed only
// after all its children.
void FreeTree(ObjectNode *node)
{
    if (!node)
        return;
    for (ObjectNode *c = node->firstChild; c;) {
        ObjectNode *next = c->nextSibling;
        FreeTree(c);
        c = next;
    }
    FreeObjectNode(node);
}

class ObjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole backend is copied so that TearDown can restore it; the cursor hook is left
        // null here.
        saved_ = gErrorDialogBackend;
        gErrorDialogBackend.recordError = RecordTreeError;
        gErrorDialogBackend.runDialog = NoTreeDialog;
        gErrorDialogBackend.messageBox = NoTreeBox;
        gErrorDialogBackend.forceCursorVisible = nullptr;
        gTreeErrors.clear();
        // calloc gives a root with no children and a null childKeys, which CheckIndex accepts as
        // an empty index.
        root_ = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    }
    void TearDown() override
    {
        FreeTree(root_);
        gErrorDialogBackend = saved_;
    }

    ObjectNode *Make(const char *path, int group, int64_t key)
    {
        return CreateObjectByPath(root_, path, group, key);
    }

    // The index of a parent is sorted, its buckets add up, and it holds
    // exactly the children of the sibling list.
    static void CheckIndex(const ObjectNode *p)
    {
        // Without an index, a parent must have no children.
        if (!p->childKeys) {
            EXPECT_EQ(p->childCount, 0);
            return;
        }
        EXPECT_EQ(p->indexedCount, p->childCount);
        for (int i = 1; i < p->indexedCount; i++)
            EXPECT_LE(p->childKeys[i - 1], p->childKeys[i]);
        int sum = 0;
        for (int b = 0; b < 256; b++) {
            EXPECT_EQ(p->bucketStart[b], sum);
            for (int i = sum; i < sum + p->bucketCount[b]; i++)
                EXPECT_EQ(p->childKeys[i] >> 24, (uint32_t)b);
            sum += p->bucketCount[b];
        }
        EXPECT_EQ(p->bucketStart[256], sum);
        EXPECT_EQ(sum, p->indexedCount);
        for (int i = 0; i < p->indexedCount; i++) {
            // Each index entry must point back at its parent and carry the node's own nameKey.
            EXPECT_EQ(p->childNodes[i]->parent, p);
            EXPECT_EQ(p->childNodes[i]->nameKey, p->childKeys[i]);
        }
        int64_t last = INT64_MIN;
        int n = 0;
        for (const ObjectNode *c = p->firstChild; c; c = c->nextSibling, n++) {
            EXPECT_LE(last, c->sortKey);
            last = c->sortKey;
        }
        EXPECT_EQ(n, p->childCount);
    }

    ObjectNode *root_ = nullptr;
    ErrorDialogBackend saved_;
};

// Result 0 is a plain join, 1 means a trailing slash was dropped, and -1 is a refusal with error
// 100242. A leading colon makes the path absolute, while a leading slash stays under the context.
// The . and .. segments collapse, .. at the top stays at the top, and an empty segment between
// slashes is kept.
TEST_F(ObjectTreeTest, ResolveTable)
{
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
        gTreeErrors.clear();
        // gTreeErrors is cleared for each case, so a refusal must record exactly one 100242. A
        // space is refused only in a path with a slash when allowSpaces is 0.
        EXPECT_EQ(ResolveObjectPath(out, c.name, c.context, c.allowSpaces), c.result) << c.name;
        if (c.out) {
            EXPECT_STREQ(out, c.out) << c.name;
        } else {
            EXPECT_EQ(gTreeErrors, std::vector<int>{100242}) << c.name;
        }
    }
}

TEST_F(ObjectTreeTest, OverlongPathsAreRefusedNotOverrun)
{
    std::string longName(3000, 'a');
    std::string longSlow = "x/" + longName;
    char out[kObjectPathMax];
    // Both the single-name path and the path with a slash exceed kObjectPathMax. Each returns -1
    // with one error instead of writing past out.
    EXPECT_EQ(ResolveObjectPath(out, longName.c_str(), "W0", 0), -1);
    EXPECT_EQ(ResolveObjectPath(out, longSlow.c_str(), "W0", 0), -1);
    EXPECT_EQ(gTreeErrors.size(), 2u);
}

TEST_F(ObjectTreeTest, GroupAndObjectOfOneNameAreBothFound)
{
    // The group gets sortKey 5 and the object 3, so the object sorts first and LookupAny returns
    // it.
    ObjectNode *group = Make("a", 1, 5);
    ObjectNode *object = Make("a", 0, 3);
    ASSERT_TRUE(group && object);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupGroup), group);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupObject), object);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupAny), object);  // first in sibling order
    ObjectNode *child = Make("a/b", 0, 1);
    EXPECT_EQ(FindObjectByPath(root_, "a/b", LookupObject), child);
    // An empty segment matches no child, so a//b finds nothing even though a/b exists.
    EXPECT_EQ(FindObjectByPath(root_, "a//b", LookupObject), nullptr);
    EXPECT_EQ(FindObjectByPath(root_, "missing/b", LookupObject), nullptr);
    EXPECT_TRUE(gTreeErrors.empty());
}

TEST_F(ObjectTreeTest, CreationUnderAMissingGroupReports)
{
    // A missing parent group gives 100230; a null path gives 900020 and no node.
    EXPECT_EQ(Make("nogroup/x", 0, 1), nullptr);
    EXPECT_EQ(gTreeErrors, std::vector<int>{100230});
    EXPECT_EQ(CreateObjectByPath(root_, nullptr, 0, 1), nullptr);
    EXPECT_EQ(gTreeErrors.back(), 900020);
}

TEST_F(ObjectTreeTest, PriorityOrderAndResort)
{
    // c, with sortKey 3, comes first; a and b share 5 and keep their creation order.
    ObjectNode *a = Make("a", 0, 5);
    ObjectNode *b = Make("b", 0, 5);
    ObjectNode *c = Make("c", 0, 3);
    // Positions count from 1, and 0 returns the first child as well; 4 is past the three children.
    EXPECT_EQ(GetNthChild(root_, 1), c);
    EXPECT_EQ(GetNthChild(root_, 0), c);
    EXPECT_EQ(GetNthChild(root_, 2), a);
    EXPECT_EQ(GetNthChild(root_, 3), b);
    EXPECT_EQ(GetNthChild(root_, 4), nullptr);
    // Resorting a with its same key 5 moves it behind b, after all equal keys, and returns 1.
    EXPECT_EQ(ResortNodeInParent(a, 5), 1);
    EXPECT_EQ(GetNthChild(root_, 2), b);
    EXPECT_EQ(GetNthChild(root_, 3), a);
    // ResortNodePair exchanges the two sortKeys, 5 and 3, and returns 1; CheckIndex at the end
    // confirms the sibling order follows.
    EXPECT_EQ(ResortNodePair(a, c), 1);
    EXPECT_EQ(a->sortKey, 3);
    EXPECT_EQ(c->sortKey, 5);
    // A null node returns 0.
    EXPECT_EQ(ResortNodeInParent(nullptr, 1), 0);
    CheckIndex(root_);
}

TEST_F(ObjectTreeTest, UnlinkedNodesAreGone)
{
    ObjectNode *a = Make("a", 0, 1);
    ObjectNode *g = Make("g", 1, 2);
    // Unlinking returns the former parent and drops the node from both the sibling list and the
    // index; the node itself stays allocated.
    EXPECT_EQ(UnlinkObjectNode(a), root_);
    EXPECT_EQ(UnlinkObjectNode(g), root_);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupObject), nullptr);
    EXPECT_EQ(FindObjectByPath(root_, "g", LookupGroup), nullptr);
    EXPECT_EQ(root_->firstChild, nullptr);
    EXPECT_EQ(root_->childCount, 0);
    EXPECT_EQ(root_->indexedCount, 0);
    EXPECT_EQ(UnlinkObjectNode(nullptr), nullptr);
    // Unlinked nodes can no longer be reached from root_, so FreeTree in TearDown would miss them.
    FreeObjectNode(a);
    FreeObjectNode(g);
}

TEST_F(ObjectTreeTest, ChildIndexRefusesChildPastItsLimit)
{
    char name[16];
    // Fills the index exactly to kChildIndexCapacity, alternating objects and groups with distinct
    // names and sortKeys.
    for (int i = 0; i < kChildIndexCapacity; i++) {
        std::snprintf(name, sizeof name, "n%d", i);
        ASSERT_NE(Make(name, i % 2, i), nullptr) << i;
    }
    EXPECT_TRUE(gTreeErrors.empty());
    // One past capacity is refused with 100010, and the count stays at capacity.
    EXPECT_EQ(Make("one-more", 0, 1), nullptr);
    EXPECT_EQ(gTreeErrors, std::vector<int>{100010});
    EXPECT_EQ(root_->childCount, kChildIndexCapacity);
    CheckIndex(root_);
    // Looks up a sample of every 97th name as its own kind.
    for (int i = 0; i < kChildIndexCapacity; i += 97) {
        std::snprintf(name, sizeof name, "n%d", i);
        EXPECT_NE(FindObjectByPath(root_, name, i % 2 ? LookupGroup : LookupObject), nullptr) << name;
    }
}

TEST_F(ObjectTreeTest, SwapUnderTwoParentsKeepsBothIndexesRight)
{
    ObjectNode *p1 = Make("p1", 1, 1);
    ObjectNode *p2 = Make("p2", 1, 2);
    ObjectNode *a = Make("p1/a", 0, 10);
    ObjectNode *b = Make("p2/b", 0, 20);
    LayerObject la = {};
    LayerObject lb = {};
    la.x = 1;
    la.y = 2;
    la.opacity = 100;
    lb.x = 3;
    lb.y = 4;
    lb.opacity = 200;
    a->payload = &la;
    b->payload = &lb;
    // Mode 1 keeps each node under its own parent but exchanges names, sortKeys and payload
    // positions. So a is now p1/b with key 20, la.x takes 3 and lb.y takes 2.
    EXPECT_EQ(SwapObjectNodes(a, b, 1), 0);
    EXPECT_EQ(FindObjectByPath(root_, "p1/b", LookupObject), a);
    EXPECT_EQ(FindObjectByPath(root_, "p2/a", LookupObject), b);
    EXPECT_EQ(FindObjectByPath(root_, "p1/a", LookupObject), nullptr);
    EXPECT_EQ(FindObjectByPath(root_, "p2/b", LookupObject), nullptr);
    EXPECT_EQ(a->sortKey, 20);
    EXPECT_EQ(b->sortKey, 10);
    EXPECT_EQ(la.x, 3);
    EXPECT_EQ(lb.y, 2);
    EXPECT_EQ(la.opacity, 100);  // mode 1 leaves the rest
    // Names changed under both parents, so both indexes must come out sorted.
    CheckIndex(p1);
    CheckIndex(p2);
    // The payloads are stack objects; the pointers are reset before TearDown walks the tree.
    a->payload = nullptr;
    b->payload = nullptr;
}

TEST_F(ObjectTreeTest, SwapModeZeroExchangesNamesAndPrioritiesOnly)
{
    ObjectNode *a = Make("a", 0, 1);
    ObjectNode *b = Make("b", 0, 2);
    LayerObject la = {};
    LayerObject lb = {};
    la.x = 7;
    a->payload = &la;
    b->payload = &lb;
    // Mode 0 exchanges names and sortKeys but leaves the payloads and their positions where they
    // were.
    SwapObjectNodes(a, b, 0);
    EXPECT_EQ(FindObjectByPath(root_, "a", LookupObject), b);
    EXPECT_EQ(b->sortKey, 1);
    EXPECT_EQ(la.x, 7);
    EXPECT_EQ(b->payload, &lb);
    CheckIndex(root_);
    a->payload = nullptr;
    b->payload = nullptr;
}

TEST_F(ObjectTreeTest, RandomOperationsAgreeWithAModel)
{
    std::mt19937 rng(99);
    std::map<std::string, ObjectNode *> model;  // "name/kind" -> node
    std::vector<ObjectNode *> unlinked;
    for (int step = 0; step < 3000; step++) {
        // Ops 0..4 create, 5..6 unlink, 7..8 re-sort with a new key and 9 swaps. Names come from
        // k0..k199, and the model key adds /g or /o so that a group and an object of one name are
        // tracked apart.
        int op = (int)(rng() % 10);
        std::string name = "k" + std::to_string(rng() % 200);
        int group = (int)(rng() % 2);
        std::string key = name + (group ? "/g" : "/o");
        if (op < 5) {
            // Creating an existing name and kind again is skipped, keeping one node per model key.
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
            // A nonzero kind marks a group; only two distinct nodes of kind zero are swapped.
            if (a == b || a->second->kind || b->second->kind)
                continue;
            ObjectNode *na = a->second;
            ObjectNode *nb = b->second;
            // Mode 0 exchanges the names, so each model entry now holds the other node.
            SwapObjectNodes(na, nb, 0);
            a->second = nb;
            b->second = na;
        }
        if (step % 100 == 0)
            CheckIndex(root_);
    }
    CheckIndex(root_);
    for (const auto &m : model) {
        std::string name = m.first.substr(0, m.first.size() - 2);
        int group = m.first.back() == 'g';
        EXPECT_EQ(FindObjectByPath(root_, name.c_str(), group ? LookupGroup : LookupObject), m.second)
            << m.first;
    }
    // Unlinked nodes are freed here, since they lie outside the tree that TearDown frees.
    for (ObjectNode *n : unlinked)
        FreeObjectNode(n);
}

// There is no fixture here, so the backend is saved and restored by hand. CreateObjectRoots sets
// the four global roots and their context strings.
TEST(ObjectRoots, FourTreesWithTheirFirstChildren)
{
    ErrorDialogBackend saved = gErrorDialogBackend;
    gErrorDialogBackend.recordError = RecordTreeError;
    gErrorDialogBackend.runDialog = NoTreeDialog;
    gErrorDialogBackend.messageBox = NoTreeBox;
    gTreeErrors.clear();
    ASSERT_EQ(CreateObjectRoots(640, 480), 0);
    EXPECT_TRUE(gTreeErrors.empty());
    EXPECT_STREQ(gLayerContext, "W0");
    EXPECT_STREQ(gTaskContext, "");
    EXPECT_STREQ(gSoundContext, "S0");
    EXPECT_STREQ(gMenuContext, "M0");

    ObjectNode *w0 = FindObjectByPath(gLayerRoot, "W0", LookupGroup);
    ASSERT_NE(w0, nullptr);
    // W0 has sortKey 1, is sized to the window and is marked wholly dirty, with an inclusive
    // rectangle ending at 639, 479.
    EXPECT_EQ(w0->sortKey, 1);
    LayerObject *l = (LayerObject *)w0->payload;
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->width, 640);
    EXPECT_EQ(l->height, 480);
    EXPECT_EQ(l->useCount, 1);
    EXPECT_EQ(l->visible, 1);
    EXPECT_EQ(l->opacity, 256);
    EXPECT_EQ(l->zoomX, 10000);
    EXPECT_EQ(l->wholeDirty, 1);
    EXPECT_EQ(l->dirtyRect.right, 639);
    EXPECT_EQ(l->dirtyRect.bottom, 479);
    ASSERT_NE(l->pixels, nullptr);
    // The pixel buffer holds 4 bytes per pixel; its last byte, at 640*4*480 - 1, must read zero.
    EXPECT_EQ(l->pixels[640 * 4 * 480 - 1], 0);
    EXPECT_EQ(((LayerObject *)gLayerRoot->payload)->width, 640);

    ObjectNode *sys = FindObjectByPath(gTaskRoot, "SYSTEM", LookupObject);
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->sortKey, 100);
    EXPECT_EQ(((TaskObject *)sys->payload)->isSystemTask, 1);
    EXPECT_EQ(((TaskObject *)sys->payload)->runFlagA, 1);
    // The task tree also holds a group with an empty name, whose nameKey carries kGroupKeyBit.
    ObjectNode *unnamed = FindObjectByPath(gTaskRoot, "", LookupGroup);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->nameKey & kGroupKeyBit, kGroupKeyBit);

    ObjectNode *s0 = FindObjectByPath(gSoundRoot, "S0", LookupGroup);
    ASSERT_NE(s0, nullptr);
    EXPECT_EQ(((SoundObject *)s0->payload)->volume, 256);
    EXPECT_EQ(((SoundObject *)s0->payload)->enabled, 1);
    ObjectNode *m0 = FindObjectByPath(gMenuRoot, "M0", LookupGroup);
    ASSERT_NE(m0, nullptr);
    EXPECT_EQ(m0->sortKey, 0);
    EXPECT_STREQ(((MenuObject *)m0->payload)->label, "M0");
    EXPECT_EQ(((MenuObject *)m0->payload)->enabled, 256);

    // Torn down here so that the leak check stays quiet.
    std::free(l->pixels);
    std::free(l->maskPath);
    std::free(l->refPath);
    std::free(l);
    std::free(gLayerRoot->payload);
    FreeTree(gLayerRoot);
    TaskObject *tasks[2] = {(TaskObject *)sys->payload, (TaskObject *)unnamed->payload};
    for (TaskObject *t : tasks) {
        std::free(t->blockFrames[0]);
        std::free(t->callFrames[0]);
        std::free(t->loopFrames[0]);
        std::free(t);
    }
    std::free(gTaskRoot->payload);
    FreeTree(gTaskRoot);
    std::free(s0->payload);
    std::free(gSoundRoot->payload);
    FreeTree(gSoundRoot);
    std::free(((MenuObject *)m0->payload)->label);
    std::free(m0->payload);
    std::free(gMenuRoot->payload);
    FreeTree(gMenuRoot);
    // Contexts and roots are reset to null so that later tests don't see freed globals.
    for (char **c : {&gLayerContext, &gTaskContext, &gSoundContext, &gMenuContext}) {
        std::free(*c);
        *c = nullptr;
    }
    gLayerRoot = gTaskRoot = gSoundRoot = gMenuRoot = nullptr;
    gErrorDialogBackend = saved;
}

}  // namespace
