// The menu commands (slots 62 to 68) on the menu tree.
#include "app/menu_commands.h"

#include <cstdlib>

#include "app/menus.h"
#include "base/arith.h"
#include "base/cp932.h"
#include "core/display_state.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "platform/input.h"
#include "script/machine/arg_decoder.h"
#include "script/machine/command_table.h"
#include "script/machine/variables.h"

namespace {

// Ids of the node command and the query.
enum {
    // Argument ids of the node command (slot SLOT_MENU_NODE).
    NODE_NAME = 0,
    NODE_LABEL = 1,
    NODE_PRIORITY = 2,
    NODE_SHOWN = 3,
    NODE_ENABLED = 4,
    NODE_CHECK = 5,
    NODE_ID = 6
};
enum { QUERY_TARGET = 0, QUERY_NAME = 1, QUERY_LABEL = 2, QUERY_EXISTS = 3, QUERY_PRIORITY = 4 };
enum { QUERY_SHOWN = 5, QUERY_ENABLED = 6, QUERY_CHECK = 7, QUERY_ID = 8 };

// The node named by a text argument: 1 for a group name, 0 for an object,
// -1 after a resolver error.
int ResolveMenuName(int id, char *path) { return ResolveObjectPath(path, ArgText(id), gMenuContext, 0); }

// With no menu root, nothing is found; mode picks whether a group, an object or either may match.
ObjectNode *FindMenuNode(const char *path, int mode)
{
    return gMenuRoot ? FindObjectByPath(gMenuRoot, path, mode) : nullptr;
}

// 0, or -1 when the store ended the run.
int8_t Stored(int rc) { return rc == 0 || !gQuitRequested ? 0 : -1; }

}  // namespace

// The new sort key. The base is the node's key wrapped to 32 bits, or 1 when there is no node. Op
// 0 assigns the value and op 1 adds with 32-bit wrap, and neither is clamped. Ops 2 to 4 subtract,
// multiply or divide, and their result is raised to at least 1. For example, with base 5, op 2 and
// value 7, the result is -2, which becomes 1. Division by zero and unknown ops keep the base.
int64_t MenuNodePriority(int exists, int64_t current, int op, int64_t value)
{
    int32_t b = exists ? WrapToInt32(current) : 1;
    int64_t r;
    switch (op) {
    case 0: return WrapToInt32(value);
    case 1: return (int32_t)((uint32_t)b + (uint32_t)value);
    case 2: r = SubWrap64(b, value); break;
    case 3: r = MulWrap64(b, value); break;
    case 4:
        if (value == 0)
            return b;
        r = (int64_t)b / value;  // b is a 32-bit number: no overflow
        break;
    default: return b;
    }
    return WrapToInt32(r < 1 ? 1 : r);
}

int8_t MenuNodeFromArgs(void)
{
    char path[kObjectPathMax];
    int group = ResolveMenuName(NODE_NAME, path);
    if (group < 0)
        return -1;
    ObjectNode *node = FindMenuNode(path, group ? LookupGroup : LookupObject);
    // -1 marks the priority as not given; only the creation path checks it.
    int64_t priority = -1;
    if (int p = ArgPos(NODE_PRIORITY)) {
        // For an existing node, the result is applied at once by re-sorting the node within its
        // parent.
        priority = MenuNodePriority(node != nullptr, node ? node->sortKey : 0, gDecodedArgs.gArgAssignOp[p],
                                    gDecodedArgs.gArgValue[p]);
        if (node)
            ResortNodeInParent(node, priority);
    }
    MenuObject *m;
    if (node) {
        // The label is overwritten only when the node has a payload with a label buffer, with a
        // bound of kLabelBufferSize bytes.
        m = (MenuObject *)node->payload;
        if (m && m->label && ArgPos(NODE_LABEL))
            BoundedCopyCp932(m->label, kLabelBufferSize, ArgText(NODE_LABEL));
    } else {
        // A new node needs both a label and a priority; each omission is a fatal script error and
        // creates nothing.
        if (!ArgPos(NODE_LABEL)) {
            ReportScriptError(kErrMenuNoLabel, kFatal, CommandNameOf(SLOT_MENU_NODE), path);
            return -1;
        }
        if (priority == -1) {
            ReportScriptError(kErrObjectNoPriority, kFatal, CommandNameOf(SLOT_MENU_NODE));
            return -1;
        }
        node = CreateObjectByPath(gMenuRoot, path, group, priority);
        if (!node)
            return -1;
        m = CreateMenuObject(node, ArgText(NODE_LABEL));
        // If the menu object can't be made, the new node is destroyed again, so no node without a
        // payload is left in the tree.
        if (!m) {
            DestroyMenuNode(node);
            return -1;
        }
    }
    // An existing node with no payload accepts only the priority change.
    if (!m)
        return 0;
    if (ArgPos(NODE_SHOWN))
        m->shown = (uint8_t)ArgInt(NODE_SHOWN, 0);
    if (ArgPos(NODE_ENABLED))
        m->enabled = (int16_t)(uint16_t)ArgInt(NODE_ENABLED, 0);
    if (ArgPos(NODE_CHECK))
        m->checkMark = (uint8_t)ArgInt(NODE_CHECK, 0);
    if (ArgPos(NODE_ID))
        m->commandId = ArgInt(NODE_ID, 0);
    return 0;
}

int8_t MenuSetFromArgs(void)
{
    char path[kObjectPathMax];
    if (ResolveMenuName(0, path) < 0)
        return -1;
    ObjectNode *node = FindMenuNode(path, LookupAny);
    // A missing node, or argument 1 absent or different from 1, does nothing and succeeds.
    if (!node || !ArgPos(1) || ArgInt(1, 0) != 1)
        return 0;
    // Only the request is recorded here; the frame step later runs the popup and posts the chosen
    // command id.
    BuildContextMenuSet(MENU_SET_CONTEXT, node);
    int x = 0, y = 0;
    PlatCursorScreenPos(&x, &y);
    gPopupMenuRequest.menuSet = MENU_SET_CONTEXT;
    // The cursor's screen position is turned into client coordinates by subtracting gClientOffset.
    gPopupMenuRequest.x = x - gClientOffset.x;
    gPopupMenuRequest.y = y - gClientOffset.y;
    return 0;
}

int8_t MenuDeleteFromArgs(void)
{
    char path[kObjectPathMax];
    int group = ResolveMenuName(0, path);
    if (group < 0)
        return -1;
    ObjectNode *node = FindMenuNode(path, group ? LookupGroup : LookupObject);
    if (!node)
        return 0;
    // A group takes its whole subtree with it; an object name removes only that node. A name that
    // matches nothing is not an error.
    if (group)
        DeleteMenuSubtree(node);
    else
        DestroyMenuNode(node);
    return 0;
}

int8_t MenuQueryFromArgs(void)
{
    char path[kObjectPathMax];
    int group = ResolveMenuName(QUERY_NAME, path);
    if (group < 0)
        return -1;
    // Without a target variable, the name is still resolved (so its errors still fail the
    // command), but nothing is stored.
    int target = ArgPos(QUERY_TARGET);
    uint32_t var = target ? (uint32_t)gDecodedArgs.gArgVarNumber[target] : 0;
    int64_t element = target ? gDecodedArgs.gArgElementIndex[target] : 0;
    VariableRecord *v = target ? GetVariableRecord(var) : nullptr;
    ObjectNode *node = FindMenuNode(path, group ? LookupGroup : LookupObject);
    const MenuObject *m = node ? (const MenuObject *)node->payload : nullptr;
    if (!v)
        return 0;
    // A missing node clears the target according to its type: an empty text, 0.0 or 0.
    if (!node || !m) {
        // Whatever was asked, the element is cleared.
        if (v->type == VAR_TEXT)
            return Stored(SetStringVarElement(var, element, ""));
        if (v->type == VAR_DOUBLE)
            return Stored(SetVarElementFromDouble(var, element, 0.0));
        return Stored(SetNumberVarElement(var, element, 0));
    }
    // Only the first query argument present in this order is answered. For example, with both
    // shown and label given, only shown is stored.
    static const int kOrder[] = {QUERY_EXISTS, QUERY_SHOWN, QUERY_ENABLED, QUERY_PRIORITY,
                                 QUERY_CHECK,  QUERY_ID,    QUERY_LABEL};
    for (int id : kOrder) {
        if (!ArgPos(id))
            continue;
        switch (id) {
        case QUERY_EXISTS:
            // Exists can be stored only in an integer or double variable; a text target is a fatal
            // assignment-type error.
            if (v->type == VAR_INT || v->type == VAR_DOUBLE)
                return Stored(SetNumberVarElement(var, element, 1));
            ReportScriptErrorNoArgs(kErrAssignType, kFatal);
            return -1;
        // Shown and the check mark are read as signed 8-bit numbers, so a stored 255 comes back as
        // -1.
        case QUERY_SHOWN: return Stored(SetNumberVarElement(var, element, (int8_t)m->shown));
        case QUERY_ENABLED: return Stored(SetNumberVarElement(var, element, m->enabled));
        case QUERY_PRIORITY: return Stored(SetNumberVarElement(var, element, node->sortKey));
        case QUERY_CHECK: return Stored(SetNumberVarElement(var, element, (int8_t)m->checkMark));
        case QUERY_ID: return Stored(SetNumberVarElement(var, element, m->commandId));
        default:
            // The label goes only into a text variable; any other type stores nothing and
            // succeeds.
            if (v->type == VAR_TEXT)
                return Stored(SetStringVarElement(var, element, m->label ? m->label : ""));
            return 0;
        }
    }
    return 0;
}

int8_t CmdMenuNode(void) { return DecodeCommandArgs(SLOT_MENU_NODE) != 0 ? -1 : MenuNodeFromArgs(); }
int8_t CmdMenuSet(void) { return DecodeCommandArgs(SLOT_MENU_SET) != 0 ? -1 : MenuSetFromArgs(); }
int8_t CmdMenuDelete(void) { return DecodeCommandArgs(SLOT_MENU_DELETE) != 0 ? -1 : MenuDeleteFromArgs(); }
int8_t CmdMenuQuery(void) { return DecodeCommandArgs(SLOT_MENU_QUERY) != 0 ? -1 : MenuQueryFromArgs(); }
// Slots 66 to 68 decode their arguments and do nothing more.
int8_t CmdArgsOnly66(void) { return DecodeCommandArgs(66) != 0 ? -1 : 0; }
int8_t CmdArgsOnly67(void) { return DecodeCommandArgs(67) != 0 ? -1 : 0; }
int8_t CmdArgsOnly68(void) { return DecodeCommandArgs(68) != 0 ? -1 : 0; }

void RegisterMenuCommands(void)
{
    RegisterCommandHandler(SLOT_MENU_NODE, CmdMenuNode);
    RegisterCommandHandler(SLOT_MENU_SET, CmdMenuSet);
    RegisterCommandHandler(SLOT_MENU_DELETE, CmdMenuDelete);
    RegisterCommandHandler(SLOT_MENU_QUERY, CmdMenuQuery);
    RegisterCommandHandler(66, CmdArgsOnly66);
    RegisterCommandHandler(67, CmdArgsOnly67);
    RegisterCommandHandler(68, CmdArgsOnly68);
}
