// The command table and its registration point.
#include "script/machine/command_table.h"

#include "core/errors.h"

CommandHandler gCommandTable[kCommandSlotCount];

static CommandHandler sRegistered[kCommandSlotCount];

int8_t CmdUnassigned(void)
{
    ReportErrorNoArgs(kErrCommandUnassigned, kFatal);
    return -1;
}

int8_t CmdNoOperation(void) { return 0; }

void InstallCommandTable(void)
{
    for (int i = 0; i < kCommandSlotCount; i++)
        gCommandTable[i] = sRegistered[i] ? sRegistered[i] : CmdUnassigned;
}

int RegisterCommandHandler(int slot, CommandHandler handler)
{
    if (slot < 0 || slot >= kCommandSlotCount || !handler)
        return -1;
    sRegistered[slot] = handler;
    gCommandTable[slot] = handler;
    return 0;
}
