// The sound commands and sound objects. Scripts address sounds by path in
// the sound tree: the group "S0" holds the scripts' sounds, and the silent
// looping sound "ROOT" stands beside it for the whole run. sound_load (slot
// 89) makes a sound and turns each argument given into a request for the
// sound thread, sound_release (90) stops and unlinks sounds, and sound_info
// (91) reads one property into a script variable.
#pragma once
#include <cstdint>

struct ObjectNode;
struct SoundObject;

enum { SLOT_SOUND_LOAD = 89, SLOT_SOUND_RELEASE = 90, SLOT_SOUND_INFO = 91 };

// A new record on the node (volume, target volumes and pan 256, enabled);
// null for a null node, or after error kErrOutOfMemory (fatal).
SoundObject *CreateSoundObject(ObjectNode *node);

int8_t CmdSoundLoad(void);
int8_t CmdSoundRelease(void);
int8_t CmdSoundInfo(void);
void RegisterSoundCommands(void);

// "ROOT" with the built-in silent WAVE: volume 2, loaded and played looping
// by requests that nobody waits for. -1 when the node or record cannot be
// made.
int CreateSoundRoot(void);

// Stop, wait for the sound thread to have stopped it, unlink. The records
// stay until the thread has ended (requests in the ring may name them).
void ReleaseSoundNode(ObjectNode *node);
void ReleaseSoundChildren(ObjectNode *group);
void ReleaseSoundSubtree(ObjectNode *group);
// Frees the records of released nodes (once the sound thread has ended).
void FreeReleasedSoundNodes(void);

// The level 0..32767 of a sample under the play cursor (a 16-bit -32768
// reads -32768), or -1: the first (left) sample, or the right one.
int32_t ReadSoundLevelAtCursor(SoundObject *object);
int32_t ReadSoundLevelRight(SoundObject *object);
