// The four object trees (layers, tasks, sounds, menus): one node type, paths
// separated by "/", siblings kept in priority order, and a child index sorted
// by name key for the plain objects of a parent. The trees know no payload's
// type: each tree's module makes, reads and frees its own records.
#pragma once
#include <cstdint>

struct ObjectNode {
    ObjectNode *firstChild;
    ObjectNode *lastChild;
    ObjectNode *prevSibling;
    ObjectNode *nextSibling;
    ObjectNode *parent;
    char *name;  // own name, nameLength + 1 bytes; null for a root
    uint32_t nameLength;
    uint32_t nameKey;         // bits 0-30 name key, bit 31 group flag
    uint32_t *childKeys;      // child index: kChildIndexCapacity keys, ascending
    ObjectNode **childNodes;  // parallel to childKeys
    uint16_t *bucketStart;    // 257 entries, by top byte of the key
    uint16_t *bucketCount;    // 257 entries
    int32_t indexedCount;
    int32_t childCount;
    int64_t sortKey;  // siblings stand in ascending sortKey order
    uint8_t kind;     // 1 group, 0 plain object
    // Counts links and unlinks among this node's children, so a walk of the
    // siblings can tell that the list it stands in changed under it.
    uint32_t siblingEdits;
    void *payload;  // the tree's record: LayerObject, TaskObject, SoundObject or MenuObject
};

constexpr int kChildIndexCapacity = 4096;
constexpr uint32_t kGroupKeyBit = 0x80000000u;
// Longest resolved object path, terminator included; out buffers of
// ResolveObjectPath must hold this many bytes.
constexpr int kObjectPathMax = 1024;
constexpr int kContextPathSize = 256;

enum ObjectLookupMode { LookupObject = 0, LookupGroup = 1, LookupAny = 2 };

extern ObjectNode *gLayerRoot;
extern ObjectNode *gTaskRoot;
extern ObjectNode *gSoundRoot;
extern ObjectNode *gMenuRoot;
extern char *gLayerContext;  // 256-byte buffers, made by CreateObjectRoots (app/object_roots.h)
extern char *gTaskContext;
extern char *gSoundContext;
extern char *gMenuContext;
extern char gResolvedPath[kObjectPathMax];
extern uint8_t gPathSpecialChars[256];

// Name key of a name (low 31 bits of MurmurHash2, seed 0).
uint32_t ObjectNameKey(const char *name, uint32_t length);

// Marks ".", "/" and ":" in gPathSpecialChars (already set before start-up).
void InitPathSpecialChars();

// Writes the full path of name relative to context into out (kObjectPathMax
// bytes). 1: a group (trailing "/" removed), 0: a plain object, -1 after an
// error was reported (a space where none is allowed, or a path too long).
int ResolveObjectPath(char *out, const char *name, const char *context, int allowSpaces);

ObjectNode *FindObjectByPath(ObjectNode *root, const char *path, int mode);
ObjectNode *FindChildByName(ObjectNode *parent, const char *name, uint32_t length);
ObjectNode *WalkPathToParent(const char *path, ObjectNode *root);
ObjectNode *CreateObjectByPath(ObjectNode *root, const char *path, int isGroup, int64_t sortKey);

// 0, or -1 when the parent's index is missing or full (nothing changed).
int InsertChildByHash(ObjectNode *parent, ObjectNode *child);
// 0, or -1 when the child is not in the parent's index.
int RemoveChildFromIndex(ObjectNode *parent, ObjectNode *child);
void InsertChildSorted(ObjectNode *parent, ObjectNode *child, int64_t sortKey);
void UnlinkChildNode(ObjectNode *parent, ObjectNode *child);
ObjectNode *UnlinkObjectNode(ObjectNode *node);
int ResortNodeInParent(ObjectNode *node, int64_t newSortKey);
int ResortNodePair(ObjectNode *a, ObjectNode *b);
// Exchanges two nodes' places: each takes the other's priority and name, and
// so its entries in the parents' child indexes. 0 (nothing for a null node or
// a node with itself). The payloads stay where they are.
int ExchangeObjectNodes(ObjectNode *a, ObjectNode *b);

// The n-th child in sibling order (n below 2 gives the first); null when the
// node has fewer children.
ObjectNode *GetNthChild(ObjectNode *node, int64_t n);

// Frees a node's name and child index and the node itself (not its payload,
// not its children); for trees torn down by tests and shutdown.
void FreeObjectNode(ObjectNode *node);
// Frees a node's name and child index only: the record stays (unlinked
// nodes that others may still name).
void FreeObjectNodeIndex(ObjectNode *node);
