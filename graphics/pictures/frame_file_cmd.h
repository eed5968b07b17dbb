// The frame-container commands: attach a container to a layer and decode a
// frame (slot 109), drop it (slot 110), read its frame count and values
// (slot 111). Each names its layer by ids 0 and 1, looked up as a plain layer.
#pragma once
#include <cstdint>

enum { SLOT_FRAME_FILE_LOAD = 109, SLOT_FRAME_FILE_RELEASE = 110, SLOT_FRAME_FILE_INFO = 111 };

// The handlers: 0 go on, -1 stop the thread for this frame.
int8_t CmdFrameFileLoad(void);
int8_t CmdFrameFileRelease(void);
int8_t CmdFrameFileInfo(void);
// The same on arguments already in gDecodedArgs (tests).
int8_t FrameFileLoadFromArgs(void);
int8_t FrameFileReleaseFromArgs(void);
int8_t FrameFileInfoFromArgs(void);

// Start-up: the handlers of slots 109 to 111.
void RegisterFrameFileCommands(void);
