// The object trees: path resolution, lookup, the child index, the sibling
// list, creation and swaps of nodes.
#include "core/object_tree.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/cp932.h"
#include "base/hash.h"
#include "base/kt_assert.h"
#include "core/errors.h"

ObjectNode *gLayerRoot;
ObjectNode *gTaskRoot;
ObjectNode *gSoundRoot;
ObjectNode *gMenuRoot;
char *gLayerContext;
char *gTaskContext;
char *gSoundContext;
char *gMenuContext;
char gResolvedPath[kObjectPathMax];

// Set before start-up so that the resolver is right even before
// InitPathSpecialChars runs.
uint8_t gPathSpecialChars[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0x10
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,  // 0x20: "." "/"
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,                 // 0x30: ":"
};

// Rebuilds the same three entries as the static table. These are the bytes that send a name off
// the resolver's fast path.
void InitPathSpecialChars()
{
    std::memset(gPathSpecialChars, 0, sizeof gPathSpecialChars);
    gPathSpecialChars[(uint8_t)'.'] = 1;
    gPathSpecialChars[(uint8_t)'/'] = 1;
    gPathSpecialChars[(uint8_t)':'] = 1;
}

uint32_t ObjectNameKey(const char *name, uint32_t length)
{
    // The group bit is cleared here, so that bit alone tells a group's key from an object's key
    // for the same name.
    return MurmurHash2(name, length, 0) & ~kGroupKeyBit;
}

// ---------------------------------------------------------------------------
// Path resolution

static int HasPathSpecialChar(const char *name)
{
    for (const char *p = name; *p; p = Cp932Next(p)) {
        // Only single-byte characters are checked, so a trail byte of a double-byte character
        // never reads as a separator.
        if (Cp932CharLength(p) == 1 && gPathSpecialChars[(uint8_t)*p])
            return 1;
    }
    return 0;
}

static int PathTooLong(const char *text)
{
    // Reports a fatal error and returns -1, so a caller can return its result directly.
    ReportError(kErrObjectPathSpace, kFatal, text);
    return -1;
}

// Returns 0 for a resolved path, 1 when the result ended with "/" (which is then removed), and -1
// after reporting an error. A null name or context counts as empty.
int ResolveObjectPath(char *out, const char *name, const char *context, int allowSpaces)
{
    if (!context)
        context = "";
    if (!name)
        name = "";
    size_t nameLen = std::strlen(name);
    size_t ctxLen = std::strlen(context);

    // Fast path: a plain name is appended to the context as it is.
    if (!HasPathSpecialChar(name)) {
        // The need must stay below kObjectPathMax to leave room for the terminator. Example:
        // context "a/b" and name "c" need 5 bytes and give "a/b/c".
        size_t need = ctxLen ? ctxLen + 1 + nameLen : nameLen;
        if (need >= (size_t)kObjectPathMax) {
            out[0] = 0;
            return PathTooLong(name);
        }
        if (ctxLen) {
            std::memcpy(out, context, ctxLen);
            out[ctxLen] = '/';
            std::memcpy(out + ctxLen + 1, name, nameLen + 1);
        } else {
            std::memcpy(out, name, nameLen + 1);
        }
        return 0;
    }

    // The working text.
    char work[kObjectPathMax * 2];
    size_t w = 0;
    // A leading ":" (with an optional "/") drops the context. A bare leading "/" is removed but
    // the context still applies. Example: ":/x/y" gives "x/y", and "/x" with context "a" gives
    // "a/x".
    if (name[0] == ':') {
        const char *rest = name + 1;
        if (rest[0] == '/')
            rest++;
        size_t n = std::strlen(rest);
        if (n >= sizeof work) {
            out[0] = 0;
            return PathTooLong(name);
        }
        std::memcpy(work, rest, n + 1);
        w = n;
    } else {
        const char *rest = name[0] == '/' ? name + 1 : name;
        size_t n = std::strlen(rest);
        size_t need = ctxLen + (ctxLen ? 1 : 0) + n;
        if (need >= sizeof work) {
            out[0] = 0;
            return PathTooLong(name);
        }
        std::memcpy(work, context, ctxLen);
        w = ctxLen;
        if (ctxLen)
            work[w++] = '/';
        std::memcpy(work + w, rest, n + 1);
        w += n;
    }

    // Copy component by component.
    size_t o = 0;
    out[0] = 0;
    const char *p = work;
    while (*p) {
        // Slashes are copied as they are, so "a//b" keeps both.
        if (*p == '/') {
            // A run of "/" is copied unchanged.
            if (o + 1 >= (size_t)kObjectPathMax) {
                out[o] = 0;
                return PathTooLong(work);
            }
            out[o++] = '/';
            out[o] = 0;
            p++;
            continue;
        }
        // A component runs up to and including the next "/".
        const char *start = p;
        int hasSpace = 0;
        while (*p && *p != '/') {
            if (*p == ' ')
                hasSpace = 1;
            p = Cp932Next(p);
        }
        if (*p == '/')
            p++;
        size_t len = (size_t)(p - start);
        // Spaces are checked before "./" and "../", so even a dot component with a space fails
        // when spaces are not allowed.
        if (hasSpace && !allowSpaces) {
            out[o] = 0;
            ReportError(kErrObjectPathSpace, kFatal, work);
            return -1;
        }
        // Only slash-terminated forms are recognised. A final "." or ".." with no slash after it
        // is copied as a name.
        if (len == 2 && start[0] == '.' && start[1] == '/')
            continue;  // "./"
        // Example: with out "a/b/", the scan passes the "/" and then "b", leaving e = 2 and out
        // "a/". A following "c" then gives "a/c".
        if (len == 3 && start[0] == '.' && start[1] == '.' && start[2] == '/') {
            // "../": drop the last component written and the slashes before it,
            // keeping the "/" that ends its parent.
            if (o == 0)
                continue;
            size_t e = o;
            while (e > 0 && out[e - 1] == '/')
                e--;
            while (e > 0 && out[e - 1] != '/')
                e--;
            // out[0..e) now ends with the parent's "/" (or is empty); 0x2F
            // is never a trail byte, so the scan back is safe.
            o = e;
            out[o] = 0;
            continue;
        }
        if (o + len >= (size_t)kObjectPathMax) {
            out[o] = 0;
            return PathTooLong(work);
        }
        std::memcpy(out + o, start, len);
        o += len;
        out[o] = 0;
    }

    // Example: "a/b/" ends as "a/b" with result 1.
    if (o > 0 && out[o - 1] == '/') {
        out[o - 1] = 0;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Lookup

static int NameEquals(const ObjectNode *n, const char *name, uint32_t length)
{
    // A length of 0 skips the byte compare, so empty names compare equal without reading either
    // buffer.
    return n->nameLength == length && (length == 0 || std::memcmp(n->name, name, length) == 0);
}

ObjectNode *FindChildByName(ObjectNode *parent, const char *name, uint32_t length)
{
    if (!parent)
        return nullptr;
    // The key always carries the group bit, so only group children match. The sibling list is
    // scanned with a cheap key test before the bytes are compared.
    uint32_t key = ObjectNameKey(name, length) | kGroupKeyBit;
    for (ObjectNode *c = parent->firstChild; c; c = c->nextSibling) {
        if (c->nameKey == key && NameEquals(c, name, length))
            return c;
    }
    return nullptr;
}

// The start of the last component: the byte after the last "/" at a
// character start.
static const char *LastComponent(const char *path)
{
    const char *last = path;
    for (const char *p = path; *p; p = Cp932Next(p)) {
        if (*p == '/')
            last = p + 1;
    }
    return last;
}

// Walks the groups of path before its last component; null when one is missing
// (*missing then points at it and *missingLen is its length).
static ObjectNode *WalkGroups(ObjectNode *root, const char *path, const char **last, const char **missing,
                              uint32_t *missingLen)
{
    // Each component that ends in "/" must be a group child of the one before it; the last
    // component is not looked up. Example: "a/b/c" finds group a under the root and b under a,
    // then returns b with last at "c".
    ObjectNode *cur = root;
    const char *comp = path;
    const char *p = path;
    while (*p) {
        if (*p == '/') {
            uint32_t len = (uint32_t)(p - comp);
            ObjectNode *next = FindChildByName(cur, comp, len);
            if (!next) {
                *missing = comp;
                *missingLen = len;
                return nullptr;
            }
            cur = next;
            p++;
            comp = p;
            continue;
        }
        p = Cp932Next(p);
    }
    *last = comp;
    return cur;
}

static ObjectNode *FindInIndex(ObjectNode *parent, uint32_t key, const char *name, uint32_t length)
{
    if (parent->indexedCount < 1 || !parent->childKeys)
        return nullptr;
    // The top byte of the key picks one of 256 buckets. Its entries lie from bucketStart[b] for
    // bucketCount[b] slots of the sorted key array.
    unsigned b = key >> 24;
    int start = parent->bucketStart[b];
    int end = start + parent->bucketCount[b];
    for (int i = start; i < end; i++) {
        if (parent->childKeys[i] == key && NameEquals(parent->childNodes[i], name, length))
            return parent->childNodes[i];
    }
    return nullptr;
}

ObjectNode *FindObjectByPath(ObjectNode *root, const char *path, int mode)
{
    if (!root || !path)
        return nullptr;
    const char *last = nullptr;
    const char *missing = nullptr;
    uint32_t missingLen = 0;
    ObjectNode *parent = WalkGroups(root, path, &last, &missing, &missingLen);
    if (!parent)
        return nullptr;
    uint32_t len = (uint32_t)std::strlen(last);
    uint32_t k = ObjectNameKey(last, len);
    // Index lookup uses the key without the group bit, so it finds only non-group children.
    if (mode == LookupObject)
        return FindInIndex(parent, k, last, len);
    for (ObjectNode *c = parent->firstChild; c; c = c->nextSibling) {
        // LookupGroup needs the group bit. Any other mode masks the bit off, so the first child of
        // either kind with the name matches, in sibling order.
        uint32_t ck = mode == LookupGroup ? c->nameKey : (c->nameKey & ~kGroupKeyBit);
        uint32_t want = mode == LookupGroup ? (k | kGroupKeyBit) : k;
        if (ck == want && NameEquals(c, last, len))
            return c;
    }
    return nullptr;
}

ObjectNode *WalkPathToParent(const char *path, ObjectNode *root)
{
    const char *last = nullptr;
    const char *missing = nullptr;
    uint32_t missingLen = 0;
    ObjectNode *parent = WalkGroups(root, path, &last, &missing, &missingLen);
    if (!parent) {
        char comp[kObjectPathMax];
        // The missing name is cut to kObjectPathMax - 1 bytes so it fits the report buffer.
        size_t n = missingLen < sizeof comp ? missingLen : sizeof comp - 1;
        std::memcpy(comp, missing, n);
        comp[n] = 0;
        ReportError(kErrObjectGroupMissing, kFatal, comp);
    }
    return parent;
}

// ---------------------------------------------------------------------------
// Child index

static int AllocChildIndex(ObjectNode *parent)
{
    // Either all four arrays exist or none do. bucketStart has 257 entries so that
    // bucketStart[256] holds the total.
    parent->childKeys = (uint32_t *)KtCalloc(kChildIndexCapacity, sizeof(uint32_t));
    parent->childNodes = (ObjectNode **)KtCalloc(kChildIndexCapacity, sizeof(ObjectNode *));
    parent->bucketStart = (uint16_t *)KtCalloc(257, sizeof(uint16_t));
    parent->bucketCount = (uint16_t *)KtCalloc(257, sizeof(uint16_t));
    if (!parent->childKeys || !parent->childNodes || !parent->bucketStart || !parent->bucketCount) {
        std::free(parent->childKeys);
        std::free(parent->childNodes);
        std::free(parent->bucketStart);
        std::free(parent->bucketCount);
        parent->childKeys = nullptr;
        parent->childNodes = nullptr;
        parent->bucketStart = nullptr;
        parent->bucketCount = nullptr;
        return -1;
    }
    parent->indexedCount = 0;
    return 0;
}

int InsertChildByHash(ObjectNode *parent, ObjectNode *child)
{
    if (!parent || !child || !parent->childKeys)
        return -1;
    // A full index refuses the child and changes nothing.
    if (parent->indexedCount >= kChildIndexCapacity)
        return -1;
    uint32_t key = child->nameKey;
    unsigned b = key >> 24;
    int start = parent->bucketStart[b];
    int end = start + parent->bucketCount[b];
    int at = end;
    for (int i = start; i < end; i++) {
        // The new key goes before the first equal or larger key in its bucket, so the whole array
        // stays sorted.
        if (parent->childKeys[i] >= key) {
            at = i;
            break;
        }
    }
    int n = parent->indexedCount;
    std::memmove(parent->childKeys + at + 1, parent->childKeys + at, (size_t)(n - at) * sizeof(uint32_t));
    std::memmove(parent->childNodes + at + 1, parent->childNodes + at,
                 (size_t)(n - at) * sizeof(ObjectNode *));
    parent->childKeys[at] = key;
    parent->childNodes[at] = child;
    // Every later bucket starts one slot further on. Example: inserting into bucket 3 shifts
    // bucketStart[4] through [256] by one.
    for (unsigned i = b + 1; i <= 256; i++)
        parent->bucketStart[i]++;
    parent->bucketCount[b]++;
    parent->indexedCount++;
    // The index stays sorted by key, and the buckets still cover it exactly.
    KT_ASSERT(at == 0 || parent->childKeys[at - 1] <= key);
    KT_ASSERT(at + 1 == parent->indexedCount || key <= parent->childKeys[at + 1]);
    KT_ASSERT(parent->bucketStart[256] == parent->indexedCount);
    return 0;
}

int RemoveChildFromIndex(ObjectNode *parent, ObjectNode *child)
{
    if (!parent || !child || !parent->childKeys || parent->indexedCount < 1)
        return -1;
    uint32_t key = child->nameKey;
    unsigned b = key >> 24;
    int start = parent->bucketStart[b];
    int end = start + parent->bucketCount[b];
    for (int i = start; i < end; i++) {
        // Both the key and the pointer must match, so children with the same name are told apart.
        if (parent->childKeys[i] == key && parent->childNodes[i] == child) {
            int n = parent->indexedCount;
            std::memmove(parent->childKeys + i, parent->childKeys + i + 1,
                         (size_t)(n - i - 1) * sizeof(uint32_t));
            std::memmove(parent->childNodes + i, parent->childNodes + i + 1,
                         (size_t)(n - i - 1) * sizeof(ObjectNode *));
            for (unsigned j = b + 1; j <= 256; j++)
                parent->bucketStart[j]--;
            parent->bucketCount[b]--;
            parent->indexedCount--;
            KT_ASSERT(parent->bucketStart[256] == parent->indexedCount);
            return 0;
        }
    }
    // A child not in the index leaves everything unchanged; the callers here ignore this result.
    return -1;
}

// ---------------------------------------------------------------------------
// Sibling list

void InsertChildSorted(ObjectNode *parent, ObjectNode *child, int64_t sortKey)
{
    child->parent = parent;
    child->sortKey = sortKey;
    ObjectNode *before = parent->firstChild;
    // The scan passes every sibling whose key is less than or equal to the new one. An equal key
    // therefore lands after the existing ones, in the order they arrived.
    while (before && before->sortKey <= sortKey)
        before = before->nextSibling;
    if (before) {
        child->nextSibling = before;
        child->prevSibling = before->prevSibling;
        if (before->prevSibling)
            before->prevSibling->nextSibling = child;
        else
            parent->firstChild = child;
        before->prevSibling = child;
    } else {
        child->nextSibling = nullptr;
        child->prevSibling = parent->lastChild;
        if (parent->lastChild)
            parent->lastChild->nextSibling = child;
        else
            parent->firstChild = child;
        parent->lastChild = child;
    }
    parent->childCount++;
    parent->siblingEdits++;
    // Siblings stand in ascending priority; equal priorities keep their arrival order.
    KT_ASSERT(!child->prevSibling || child->prevSibling->sortKey <= sortKey);
    KT_ASSERT(!child->nextSibling || child->nextSibling->sortKey > sortKey);
}

void UnlinkChildNode(ObjectNode *parent, ObjectNode *child)
{
    if (!parent || !child)
        return;
    KT_ASSERT(child->parent == parent && parent->childCount > 0);
    // The only child leaves both ends empty; its own sibling pointers are left as they were.
    if (parent->childCount == 1) {
        parent->firstChild = nullptr;
        parent->lastChild = nullptr;
    } else {
        if (parent->firstChild == child)
            parent->firstChild = child->nextSibling;
        if (parent->lastChild == child)
            parent->lastChild = child->prevSibling;
        if (child->prevSibling)
            child->prevSibling->nextSibling = child->nextSibling;
        if (child->nextSibling)
            child->nextSibling->prevSibling = child->prevSibling;
    }
    parent->childCount--;
    parent->siblingEdits++;
}

// The node leaves both the index and the sibling list but keeps its own children and memory. Its
// parent and sibling pointers are not cleared, and freeing it is up to the caller.
ObjectNode *UnlinkObjectNode(ObjectNode *node)
{
    if (!node)
        return nullptr;
    ObjectNode *parent = node->parent;
    if (!parent)
        return nullptr;
    RemoveChildFromIndex(parent, node);
    UnlinkChildNode(parent, node);
    return parent;
}

// The name does not change, so the index stays as it is. The child count drops and comes back, and
// the sibling pointers are cleared before the node is inserted again.
int ResortNodeInParent(ObjectNode *node, int64_t newSortKey)
{
    if (!node || !node->parent)
        return 0;
    ObjectNode *parent = node->parent;
    UnlinkChildNode(parent, node);
    node->prevSibling = nullptr;
    node->nextSibling = nullptr;
    InsertChildSorted(parent, node, newSortKey);
    return 1;
}

// Each node moves within its own parent. Example: keys 10 and 20 become 20 and 10. A moved node
// goes after siblings with the same key.
int ResortNodePair(ObjectNode *a, ObjectNode *b)
{
    if (!a || !b)
        return 0;
    int64_t ka = a->sortKey;
    int64_t kb = b->sortKey;
    ResortNodeInParent(a, kb);
    ResortNodeInParent(b, ka);
    return 1;
}

// ---------------------------------------------------------------------------
// Creation

ObjectNode *CreateObjectByPath(ObjectNode *root, const char *path, int isGroup, int64_t sortKey)
{
    if (!path) {
        ReportError(kErrObjectNullPath, kFatal);
        return nullptr;
    }
    // A missing group has already been reported as fatal by the walk.
    ObjectNode *parent = WalkPathToParent(path, root);
    if (!parent)
        return nullptr;
    // No existing child with the same name is looked for, so a duplicate name is created as a new
    // node.
    const char *last = LastComponent(path);
    uint32_t len = (uint32_t)std::strlen(last);

    ObjectNode *node = (ObjectNode *)KtCalloc(1, sizeof(ObjectNode));
    char *name = (char *)KtMalloc((size_t)len + 1);
    if (!node || !name) {
        std::free(node);
        std::free(name);
        ReportError(kErrOutOfMemory, kFatal);
        return nullptr;
    }
    std::memcpy(name, last, len + 1);
    node->name = name;
    node->nameLength = len;
    // The group bit marks groups, and kind 1 marks them as well; ExchangeObjectNodes rebuilds the
    // key from kind.
    node->nameKey = ObjectNameKey(name, len) | (isGroup ? kGroupKeyBit : 0);
    node->kind = isGroup ? 1 : 0;
    node->sortKey = sortKey;

    // The parent's index is allocated on its first child.
    if (!parent->childKeys && AllocChildIndex(parent) < 0) {
        std::free(name);
        std::free(node);
        ReportError(kErrOutOfMemory, kFatal);
        return nullptr;
    }
    // A full index refuses the child: the tree stays as it was.
    if (InsertChildByHash(parent, node) < 0) {
        std::free(name);
        std::free(node);
        ReportError(kErrOutOfMemory, kFatal);
        return nullptr;
    }
    // The child joins the sibling list only once the index has accepted it.
    InsertChildSorted(parent, node, sortKey);
    // Every child of a parent stands in its index and in its sibling list.
    KT_ASSERT(parent->indexedCount == parent->childCount);
    return node;
}

// Frees the name and the index arrays but not the node or its children. Each pointer is nulled, so
// a second call frees nothing.
void FreeObjectNodeIndex(ObjectNode *node)
{
    if (!node)
        return;
    std::free(node->name);
    std::free(node->childKeys);
    std::free(node->childNodes);
    std::free(node->bucketStart);
    std::free(node->bucketCount);
    node->name = nullptr;
    node->nameLength = 0;
    node->childKeys = nullptr;
    node->childNodes = nullptr;
    node->bucketStart = nullptr;
    node->bucketCount = nullptr;
    node->indexedCount = 0;
}

// Neither unlinks the node from its parent nor frees its children.
void FreeObjectNode(ObjectNode *node)
{
    FreeObjectNodeIndex(node);
    std::free(node);
}

// ---------------------------------------------------------------------------
// Swaps, walking

int ExchangeObjectNodes(ObjectNode *a, ObjectNode *b)
{
    // Swaps the two nodes' positions and names while each keeps its kind, children and parent. It
    // returns 0 in every case.
    if (!a || !b || a == b)
        return 0;
    ResortNodePair(a, b);

    // Each node leaves its parent's index under its old key and comes back
    // under its new name, keyed with its own group bit, so both indexes stay
    // right also when the parents differ.
    RemoveChildFromIndex(a->parent, a);
    // Both removals must happen before the names change, because the index entry is found by the
    // old key.
    RemoveChildFromIndex(b->parent, b);
    char *tn = a->name;
    a->name = b->name;
    b->name = tn;
    uint32_t tl = a->nameLength;
    a->nameLength = b->nameLength;
    b->nameLength = tl;
    a->nameKey = ObjectNameKey(a->name, a->nameLength) | (a->kind ? kGroupKeyBit : 0);
    b->nameKey = ObjectNameKey(b->name, b->nameLength) | (b->kind ? kGroupKeyBit : 0);
    InsertChildByHash(a->parent, a);
    InsertChildByHash(b->parent, b);
    return 0;
}

// Counts from 1, so n of 1 or less gives the first child, 3 gives the third, and n past the end
// gives null.
ObjectNode *GetNthChild(ObjectNode *node, int64_t n)
{
    if (!node)
        return nullptr;
    ObjectNode *c = node->firstChild;
    for (int64_t i = 1; c && i < n; i++)
        c = c->nextSibling;
    return c;
}
