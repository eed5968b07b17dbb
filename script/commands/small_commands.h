// Small commands: exit and restart, the frame rate, the input switches,
// waits, facts about the script files, the slots that only decode their
// arguments or do nothing, and the key-hold counter assignment.
#pragma once
#include <cstdint>

int8_t CmdExit(void);
int8_t CmdFrameRate(void);
int8_t CmdInputSettings(void);
int8_t CmdNoOperation51(void);
int8_t CmdArgsOnly88(void);
int8_t CmdScriptFileInfo(void);
int8_t CmdArgsOnly99(void);
int8_t CmdWait(void);

// Sets the frame rate the pacing runs at and restarts the current second;
// -1 (nothing changed) for a rate below 1 or above 2^32 - 1, else 0.
int SetFrameRate(int64_t framesPerSecond);
// Assigns a key's hold counter, kept consistent with the key's state: an up
// key takes only negative values, a down key only positive ones, anything
// else becomes 0. -1 for a key outside 0..1023 (nothing written).
int SetKeyHoldCount(int64_t key, int64_t value);
// 1 when the E-mote player library is available.
extern uint8_t gEmoteAvailable;
