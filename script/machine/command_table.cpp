// The command table and its registration point.
#include "script/machine/command_table.h"

#include <string>

#include "core/errors.h"
#include "script/data_set.h"
#include "script/object_records.h"
#include "script/script_files.h"

CommandHandler gCommandTable[kCommandSlotCount];

static CommandHandler sRegistered[kCommandSlotCount];

// The slot of the running instruction, or -1.
static int RunningSlot(void)
{
    TaskObject *t = gCurrentTask;
    if (!t || !gScripts || t->scriptNumber >= gScriptCount)
        return -1;
    const ScriptRecord *s = gScripts[t->scriptNumber];
    if (!s || !s->instructionWords || gCurrentPc >= (uint32_t)s->instructionCount)
        return -1;
    return s->instructionWords[4 * (size_t)gCurrentPc];
}

int8_t CmdUnassigned(void)
{
    // The report carries neither the command nor the line; the author
    // needs both to find what this build does not have.
    int slot = RunningSlot();
    if (slot >= 0)
        SayToAuthor(("command slot " + std::to_string(slot) + " is not built in this engine").c_str());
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
