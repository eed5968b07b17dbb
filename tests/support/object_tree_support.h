// Tears down object trees that tests build: every node below and including
// `node`, each payload through `freePayload` (null: payloads stay).
#pragma once
#include "core/object_tree.h"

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
