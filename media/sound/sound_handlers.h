// The sound thread's request handlers and the fade pass. A handler only
// records where a fade starts, where it ends and how fast it moves; the fade
// pass computes the volume from the clock.
//
// Object states: 0 idle (no data; a file name may remain), 1 loaded (file in
// memory, buffer made), 2 playing while the volume moves toward the target,
// 3 playing at a steady volume, 4 fading out (the sound stops at volume 0).
#pragma once
#include <cstdint>

#include "media/sound/sound_thread.h"

struct ObjectNode;

// Fills the table by request code (entries 1 to 14).
void InstallSoundRequestHandlers(SoundRequestHandler table[kSoundRequestCodeCount]);

int HandleSoundLoad(int slot);
int HandleSoundPlay(int slot);
int HandleSoundPause(int slot);
int HandleSoundFadeOutStop(int slot);
int HandleSoundSetVolume(int slot);
int HandleSoundFadeVolume(int slot);
int HandleSoundSetLoopCount(int slot);
int HandleSoundSetEnd(int slot);
int HandleSoundSetStart(int slot);
int HandleSoundSetLoopStart(int slot);
int HandleSoundSetPan(int slot);
int HandleSoundSetFrequency(int slot);
int HandleSoundNoOp(int slot);
int HandleSoundStop(int slot);

// Moves the fades of every node in state 2 or 4 on to the clock.
void UpdateSoundFades(ObjectNode *first);
