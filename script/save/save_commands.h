// The save commands: build one slot's record into its pending stream and,
// when a destination is named, write every pending record into a save file
// or a memory save (or pack all memory saves into slot 1,024); read one
// slot's record back into a variable, a layer or the memory saves; drop the
// pending records.
#pragma once
#include <cstdint>

int8_t CmdSaveWrite(void);
int8_t CmdSaveLoad(void);
int8_t CmdFreeSaveStreams(void);

// The in-memory saves at start-up and shutdown: every stream and memory save
// emptied and freed, the scratch buffers too.
int ResetSaveData(void);
