// The menu commands: CmdMenuNode (slot 62) defines or changes a menu node,
// CmdMenuSet (63) opens a context menu on the next frame, CmdMenuDelete (64)
// removes nodes, CmdMenuQuery (65) reads a node's property into a variable;
// slots 66 to 68 only check their arguments. Node names are resolved against
// gMenuContext, spaces not allowed.
#pragma once
#include <cstdint>

enum {
    SLOT_MENU_NODE = 62,
    SLOT_MENU_SET = 63,
    SLOT_MENU_DELETE = 64,
    SLOT_MENU_QUERY = 65,
};

// The priority CmdMenuNode gives: from the node's (its low 32 bits; 1 for a
// new node) by the argument's assignment operator; "-=", "*=" and "/=" hold
// the result at 1 or more, "/=" 0 and unknown operators keep it. Wraps, as
// the 32-bit and 64-bit arithmetic of the operators does.
int64_t MenuNodePriority(int exists, int64_t current, int op, int64_t value);

int8_t CmdMenuNode(void);
int8_t CmdMenuSet(void);
int8_t CmdMenuDelete(void);
int8_t CmdMenuQuery(void);
int8_t CmdArgsOnly66(void);
int8_t CmdArgsOnly67(void);
int8_t CmdArgsOnly68(void);
// The same on arguments already in gDecodedArgs (tests).
int8_t MenuNodeFromArgs(void);
int8_t MenuSetFromArgs(void);
int8_t MenuDeleteFromArgs(void);
int8_t MenuQueryFromArgs(void);

// Puts the handlers of slots 62 to 68 into the command table (start-up).
void RegisterMenuCommands(void);
