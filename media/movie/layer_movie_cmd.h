// The layer movie commands: play a movie into a layer (slot 73), stop it
// (74), ask about it (75), and slot 76, which only evaluates its arguments.
#pragma once
#include <cstdint>

enum { SLOT_THEORA_PLAY = 73, SLOT_THEORA_STOP = 74, SLOT_THEORA_QUERY = 75, SLOT_ARGS_ONLY76 = 76 };

// The handlers: 0 go on, -1 stop the thread for this frame.
int8_t CmdTheoraPlay(void);
int8_t CmdTheoraStop(void);
int8_t CmdTheoraQuery(void);
int8_t CmdArgsOnly76(void);
// The same on arguments already in gDecodedArgs (tests).
int8_t TheoraPlayFromArgs(void);
int8_t TheoraQueryFromArgs(void);

// Start-up: the handlers of slots 73 to 76, the layer movie's frame step,
// and the layer deletion's notice that clears a deleted target.
void RegisterLayerMovieCommands(void);
