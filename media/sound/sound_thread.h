// The sound thread and its request ring. Script commands never touch a sound
// buffer: they post requests into a ring of 1024 slots, and the sound thread
// takes them out in order, runs the handler of each request code, moves the
// fades on, tracks play positions, refills the stream buffers and pauses or
// resumes every sound when window 0 loses or regains the focus. The ring and
// the sound tree are guarded by gEngineLock.
//
// The thread is a loop over one pass (RunSoundPass), which tests run one by
// one. It never sleeps while it holds gEngineLock.
#pragma once
#include <cstdint>

struct ObjectNode;

enum SoundRequestCode : uint8_t {
    kSoundLoad = 1,           // file name in the slot's name buffer
    kSoundPlay = 2,           // fade-in ms
    kSoundPause = 3,          // 1 pause, 0 resume
    kSoundFadeOutStop = 4,    // fade-out ms
    kSoundSetVolume = 5,      // volume 0..256
    kSoundFadeVolume = 6,     // target volume 0..256
    kSoundSetLoopCount = 7,   // loop count (0 endless)
    kSoundSetEnd = 8,         // end ms
    kSoundSetStart = 9,       // start ms
    kSoundSetLoopStart = 10,  // loop start ms
    kSoundSetPan = 11,        // pan 0..512
    kSoundSetFrequency = 12,  // frequency factor 0..512
    kSoundNoOp = 13,
    kSoundStop = 14,
    kSoundRequestCodeCount = 15,  // handler table size (entry 0 unused)
};

constexpr int kSoundRingSlots = 1024;
constexpr int kSoundNameSize = 261;  // like SoundObject::fileName

struct SoundRequestRing {
    ObjectNode **nodes;  // null makes the slot a no-op
    uint8_t *codes;      // SoundRequestCode
    char **names;        // kSoundNameSize bytes each, for Load
    int32_t *arguments;
    int32_t *done;       // 0 when posted, 1 once the thread has completed it
    int32_t readIndex;   // advanced by the sound thread only
    int32_t writeIndex;  // advanced by the producers only
};
extern SoundRequestRing gSoundRing;

// A handler takes the slot index: a negative sound error, 0 to run the slot
// again in the next pass (nothing behind it runs in this pass), 1 when done.
typedef int (*SoundRequestHandler)(int slot);
extern SoundRequestHandler gSoundRequestHandlers[kSoundRequestCodeCount];

// 0xFF before the thread is started, 0 from its start while it runs its
// loop, 1 once it has left it and released everything (shutdown waits for
// that).
extern uint8_t gSoundThreadState;

// The ring, the thread, and with sound on the ROOT sound; -1 when one of
// them cannot be made, else 0. Start-up calls it once.
int InitSoundSystem(void);
int CreateSoundRequestRing(void);
int StartSoundThread(void);
// Waits (1 ms sleeps) until the thread has left its loop and released
// everything, then for its end; nothing when it was never started.
void JoinSoundThread(void);
// Frees the ring (after the thread has ended; tests).
void FreeSoundRequestRing(void);

// Posts a request (under gEngineLock). Returns its slot, or -1 when the ring
// is full: error 110200 (not fatal) is reported and the request refused,
// and nothing queued is lost.
int PostSoundRequest(ObjectNode *node, int code, int32_t argument, const char *name);
// Waits (1 ms sleeps, without the lock) until ready(context) reads true under
// the lock: 1. Ends with 0 when the sound thread is not in its loop or the
// quit request is set, so that no producer waits for an answer that never
// comes.
int WaitForSound(int (*ready)(void *context), void *context);
// The common waits: a slot's request done, an object's state 0.
int WaitForSoundRequest(int slot);
int WaitForSoundIdle(ObjectNode *node);

// One pass of the loop without its sleep: the focus, the requests, the
// fades, the positions and the refills. 0 to go on, 1 when it saw the quit
// request, or a negative sound error (the quit request is then set and the
// lock already left: the caller shows the error box).
int RunSoundPass(void);
int RunSoundRequests(void);
void RunSoundLoop(void);
// The box that ends the thread after a sound error: its text by the code,
// with the code's absolute value as the number (caption "DEBUG Message").
void ShowSoundErrorBox(int code);
const char *SoundErrorText(int code);
// Every sound's buffers and data, once the loop has ended.
void ReleaseAllSoundStreams(void);
// Suspends (1) or resumes (0) the node, its following siblings and the
// children of groups; the first negative result ends the walk.
int SetSoundTreePaused(ObjectNode *first, int pause);
