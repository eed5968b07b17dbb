// Object trees that tests build and tear down: a subtree freed with the
// payload freeing of the caller's choice, and the task tree of the script
// tests.
#pragma once
#include <cstdlib>

#include "core/object_tree.h"
#include "script/object_records.h"
#include "script/machine/runner.h"

// Frees node and everything below it, each payload through freePayload
// (null: payloads stay).
inline void FreeObjectSubtree(ObjectNode *node, void (*freePayload)(void *payload) = nullptr)
{
    if (!node)
        return;
    for (ObjectNode *c = node->firstChild; c;) {
        ObjectNode *next = c->nextSibling;
        FreeObjectSubtree(c, freePayload);
        c = next;
    }
    if (freePayload && node->payload)
        freePayload(node->payload);
    FreeObjectNode(node);
}

// A task tree of its own: the root and "SYSTEM", a system task of priority
// 100 without frames yet. Null when a node cannot be made.
inline ObjectNode *NewTestTaskTree(void)
{
    ObjectNode *root = (ObjectNode *)std::calloc(1, sizeof(ObjectNode));
    ObjectNode *sys = root ? CreateObjectByPath(root, "SYSTEM", 0, 100) : nullptr;
    if (!sys) {
        FreeObjectSubtree(root);
        return nullptr;
    }
    sys->payload = std::calloc(1, sizeof(TaskObject));
    ((TaskObject *)sys->payload)->isSystemTask = 1;
    return root;
}

// Frees a task tree with every task's frames and texts.
inline void FreeTaskTree(ObjectNode *root)
{
    FreeObjectSubtree(root, [](void *task) { FreeTaskObject((TaskObject *)task); });
}
