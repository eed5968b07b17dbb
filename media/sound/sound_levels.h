// Sound levels and focus suspension: a sound's loudness follows its own
// volume and those of the groups above it (0..256 each); pan (0..512, 256 the
// centre) and frequency factor (0..512, 256 the file's own rate) are per
// sound. A playing sound is suspended (its buffer dropped, its position
// remembered) when the sound thread pauses the tree, and resumed there. All
// of it runs on the sound thread under gEngineLock.
#pragma once
#include <cstdint>

// A volume a script gives (a set or a fade target) is held to 0..256: above
// full is full, below silence is silence. Every level and fade step is then
// a small number, and no product or difference of the sound thread can
// overflow whatever a game asks. Pan and frequency keep the value given; the
// level functions count one outside 0..512 as the centre (256).
inline int32_t ClampSoundVolume(int32_t volume) { return volume < 0 ? 0 : (volume > 256 ? 256 : volume); }

struct ObjectNode;
struct SoundObject;

// 1 while the whole tree is paused because window 0 lost the focus.
extern uint8_t gSoundPausedAll;

// Hundredths of a decibel of a level of 0..256 (volume, or one side of the
// pan): trunc(log10(v / 256) x 4000), -10000 for 0; levels outside 0..256
// count as the nearest end.
int32_t LoudnessFromLevel(int32_t level);

int32_t GetEffectiveVolume(ObjectNode *node);
void ApplyNodeVolume(ObjectNode *node, int32_t volume);
int ApplyNodeVolumeValue(ObjectNode *node, int32_t volume);
void ApplyVolumeTree(ObjectNode *first);
int ApplyNodePan(SoundObject *object, int32_t pan);
void ApplyNodeFrequency(SoundObject *object, int32_t factor);

int SetSoundNodePaused(ObjectNode *node, int pause);
int SuspendSoundNode(ObjectNode *node);
int ResumeSoundNode(ObjectNode *node);
int IsSoundChainEnabled(ObjectNode *node);
int IsSoundChainPaused(ObjectNode *node);

// A node the position and refill passes look at: playing (state 2 to 4),
// not suspended, and neither it nor its groups nor the whole tree paused.
int IsSoundNodeRunning(ObjectNode *node);
// Once the quit request is seen: a loaded or playing node drops to volume 2
// (scaled by its groups) and state 0.
void DropSoundForQuit(ObjectNode *node);
