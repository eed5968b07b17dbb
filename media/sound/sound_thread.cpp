// The sound thread: the request ring, the loop of passes, the focus pause,
// the waits of the producers and the box of a sound error.
#include "media/sound/sound_thread.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/cp932.h"
#include "base/kt_assert.h"
#include "core/engine_lock.h"
#include "core/error_codes.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/input_state.h"
#include "core/object_tree.h"
#include "core/window_records.h"
#include "media/sound/sound_commands.h"
#include "media/sound/sound_handlers.h"
#include "media/sound/sound_levels.h"
#include "media/sound/sound_stream.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "media/sound/sound_object.h"
#include "script/project_settings.h"

// Shared by the producers, which write through PostSoundRequest, and the sound thread, which reads
// through RunSoundRequests. Every field is touched only under the engine lock. The ring is empty
// when readIndex equals writeIndex, and one slot always stays unused, so at most kSoundRingSlots -
// 1 requests can wait at once.
SoundRequestRing gSoundRing;
// Indexed by request code and filled by InstallSoundRequestHandlers once the ring exists.
// RunSoundRequests skips code 0, out-of-range codes and empty entries, but still marks their slot
// done so that waiters return.
SoundRequestHandler gSoundRequestHandlers[kSoundRequestCodeCount];
// 0xFF before the thread starts or after a failed start, 0 while the thread is in its loop, and 1
// once it has left the loop and released every stream. WaitForSound and JoinSoundThread both stop
// waiting on any non-zero value.
uint8_t gSoundThreadState = 0xFF;

namespace {

// Null before StartSoundThread, after a failed start and after JoinSoundThread; JoinSoundThread
// returns at once while it is null.
PlatThread *sSoundThread;

const char kDebugCaption[] = "DEBUG Message";

// エラー番号：%d\n\nサウンドバッファがありませんでした。
const char kNoBufferText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\n\x83T\x83"
    "E\x83\x93\x83h\x83o\x83"
    "b\x83t\x83@\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// エラー番号：%d\n\nサウンド再生エラーです。
const char kPlayText[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
                         "F%d\n\n\x83T\x83"
                         "E\x83\x93\x83h\x8D\xC4\x90\xB6\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81"
                         "B";
// エラー番号：%d\n\nサウンド再生位置取得エラーです。
const char kPositionText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\n\x83T\x83"
    "E\x83\x93\x83h\x8D\xC4\x90\xB6\x88\xCA\x92u\x8E\xE6\x93\xBE\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81"
    "B";
// エラー番号：%d\n\nファイルが開けませんでした。
const char kFileOpenText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\n\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// エラー番号：%d\n\noggファイルとして正しく認識できませんでした。
const char kOggOpenText[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
                            "F%d\n\nogg\x83t\x83@\x83"
                            "C\x83\x8B\x82\xC6\x82\xB5\x82\xC4\x90\xB3\x82\xB5\x82\xAD\x94"
                            "F\x8E\xAF\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
                            "B";
// エラー番号：%d\n\nシークできないoggファイルでした。
const char kOggSeekableText[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
                                "F%d\n\n\x83V\x81[\x83N\x82\xC5\x82\xAB\x82\xC8\x82\xA2ogg\x83t\x83@\x83"
                                "C\x83\x8B\x82\xC5\x82\xB5\x82\xBD\x81"
                                "B";
// 複数曲連結OGGには対応していません。
const char kOggChainedText[] =
    "\x95\xA1\x90\x94\x8B\xC8\x98"
    "A\x8C\x8BOGG\x82\xC9\x82\xCD\x91\xCE\x89\x9E\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";
// エラー番号：%d\n\noggファイルの詳細を取得できませんでした。
const char kOggInfoText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\nogg\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x8F\xDA\x8D\xD7\x82\xF0\x8E\xE6\x93\xBE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// エラー番号：%d\n\nDirectSoundバッファエラーです。
const char kBufferText[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
                           "F%d\n\nDirectSound\x83o\x83"
                           "b\x83t\x83@\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81"
                           "B";
// エラー番号：%d\n\nDirectSoundバッファが確保できませんでした。
const char kBufferAllocText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\nDirectSound\x83o\x83"
    "b\x83t\x83@\x82\xAA\x8Am\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// エラー番号：%d\n\nDirectSoundバッファ作成エラーです。
const char kBufferCreateText[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
                                 "F%d\n\nDirectSound\x83o\x83"
                                 "b\x83t\x83@\x8D\xEC\x90\xAC\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81"
                                 "B";
// エラー番号：%d\n\noggファイルをシークできませんでした。
const char kOggSeekText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\nogg\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x83V\x81[\x83N\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// エラー番号：%d\n\noggファイルを正しく開けませんでした。
const char kOggReopenText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\nogg\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x90\xB3\x82\xB5\x82\xAD\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// エラー番号：%d\n\nサウンドバッファに書き込みできませんでした。
const char kWriteText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\n\x83T\x83"
    "E\x83\x93\x83h\x83o\x83"
    "b\x83t\x83@\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B";
// エラー番号：%d\n\nサウンドバッファをロックできませんでした。
const char kLockText[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
                         "F%d\n\n\x83T\x83"
                         "E\x83\x93\x83h\x83o\x83"
                         "b\x83t\x83@\x82\xF0\x83\x8D\x83"
                         "b\x83N\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
                         "B";
// エラー番号：%d\n\nサウンドバッファをアンロックできませんでした。
const char kUnlockText[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
                           "F%d\n\n\x83T\x83"
                           "E\x83\x93\x83h\x83o\x83"
                           "b\x83t\x83@\x82\xF0\x83"
                           "A\x83\x93\x83\x8D\x83"
                           "b\x83N\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
                           "B";
// エラー番号：%d\n\noggデコードエラーです。
const char kOggDecodeText[] = "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
                              "F%d\n\nogg\x83"
                              "f\x83R\x81[\x83h\x83G\x83\x89\x81[\x82\xC5\x82\xB7\x81"
                              "B";
// エラー番号：%d\n\nサウンド関係で内部エラーが発生しました。処理を停止します。\n\nこのエラーが発生した場合、宜しければエラー番号と一緒に\nシステム制作者までご報告いただけますと非常に助かります。
const char kInternalText[] =
    "\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x81"
    "F%d\n\n\x83T\x83"
    "E\x83\x93\x83h\x8A\xD6\x8CW\x82\xC5\x93\xE0\x95\x94\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "B\x8F\x88\x97\x9D\x82\xF0\x92\xE2\x8E~\x82\xB5\x82\xDC\x82\xB7\x81"
    "B\n\n\x82\xB1\x82\xCC\x83G\x83\x89\x81[\x82\xAA\x94\xAD\x90\xB6\x82\xB5\x82\xBD\x8F\xEA\x8D\x87\x81"
    "A\x8BX\x82\xB5\x82\xAF\x82\xEA\x82\xCE\x83G\x83\x89\x81[\x94\xD4\x8D\x86\x82\xC6\x88\xEA\x8F\x8F\x82\xC9\n\x83V\x83X\x83"
    "e\x83\x80\x90\xA7\x8D\xEC\x8E\xD2\x82\xDC\x82\xC5\x82\xB2\x95\xF1\x8D\x90\x82\xA2\x82\xBD\x82\xBE\x82\xAF\x82\xDC\x82\xB7\x82\xC6\x94\xF1\x8F\xED\x82\xC9\x8F\x95\x82\xA9\x82\xE8\x82\xDC\x82\xB7\x81"
    "B";

// Maps one error code to its box text; several codes share the same text.
struct SoundErrorEntry {
    int code;
    const char *text;
};
// Scanned in order by SoundErrorText, so the first entry for a code wins; a code not listed here
// gets kInternalText.
const SoundErrorEntry kSoundErrorTexts[] = {
    {kErrSoundNoBuffer, kNoBufferText},
    {kErrSoundPlaybackNoBuffer, kNoBufferText},
    {kErrSoundRefillNoBuffer, kNoBufferText},
    {kErrSoundSuspendNoBuffer, kNoBufferText},
    {kErrSoundResumeNoBuffer, kNoBufferText},
    {kErrSoundAlreadyLoaded, kNoBufferText},
    {kErrSoundPlayFromIdle, kPlayText},
    {kErrSoundPlayLoaded, kPlayText},
    {kErrSoundResumePlay, kPlayText},
    {kErrSoundPlaybackPosition, kPositionText},
    {kErrSoundRefillPosition, kPositionText},
    {kErrSoundSuspendPosition, kPositionText},
    {kErrSoundFileRead, kFileOpenText},
    {kErrSoundOggOpen, kOggOpenText},
    {kErrSoundOggNotSeekable, kOggSeekableText},
    {kErrSoundOggChained, kOggChainedText},
    {kErrSoundOggInfo, kOggInfoText},
    {kErrSoundCarryExists, kBufferText},
    {kErrSoundScratchExists, kBufferText},
    {kErrSoundCarryAlloc, kBufferAllocText},
    {kErrSoundScratchAlloc, kBufferAllocText},
    {kErrSoundBufferCreate, kBufferCreateText},
    {kErrSoundSeekOgg, kOggSeekText},
    {kErrSoundRefillSeek, kOggSeekText},
    {kErrSoundSeekOpen, kOggReopenText},
    {kErrSoundRefillOpen, kOggReopenText},
    {kErrSoundBufferWrite, kWriteText},
    {kErrSoundBufferLock, kLockText},
    {kErrSoundBufferUnlock, kUnlockText},
    {kErrSoundOggHole, kOggDecodeText},
    {kErrSoundOggBadLink, kOggDecodeText},
};

// The passes start at the root's first child, so the root node itself is never visited by them.
ObjectNode *FirstSound(void) { return gSoundRoot ? gSoundRoot->firstChild : nullptr; }

// Window 0 counts as active while there is no window record (tests).
bool WindowZeroActive(void) { return !gWindows[0] || gWindows[0]->active; }

// Pauses or resumes the whole tree when the focus or the pause interval
// changes.
void FollowFocus(void)
{
    // The pause is always decided on window 0 and the two settings; SetSoundTreePaused then walks
    // the whole tree.
    ObjectNode *first = FirstSound();
    // When sound is not meant to run while inactive, window 0's focus decides, unless the pause
    // interval is set. Example: focus is lost with gInactivePause 0, so gSoundPausedAll becomes 1
    // and the tree is suspended; when focus returns, the third branch resumes it.
    if (!gRunWhileInactive) {
        // This branch pauses again on every pass while it holds. That costs little, because
        // SuspendSoundNode returns 0 at once for a node whose suspendTime is already set.
        if (gInactivePause) {
            gSoundPausedAll = 1;
            SetSoundTreePaused(first, 1);
        } else if (!WindowZeroActive() && !gSoundPausedAll) {
            gSoundPausedAll = 1;
            SetSoundTreePaused(first, 1);
        } else if (WindowZeroActive() && gSoundPausedAll) {
            gSoundPausedAll = 0;
            SetSoundTreePaused(first, 0);
        }
        return;
    }
    // When sound runs while inactive, focus is ignored; only changes of gInactivePause pause or
    // resume the tree, and each of them only on a change of gSoundPausedAll.
    if (gInactivePause && !gSoundPausedAll) {
        gSoundPausedAll = 1;
        SetSoundTreePaused(first, 1);
    }
    if (!gInactivePause && gSoundPausedAll) {
        gSoundPausedAll = 0;
        SetSoundTreePaused(first, 0);
    }
}

// Takes the lock itself, because RunSoundLoop calls it after the pass has released the lock.
int RingEmpty(void)
{
    EngineLockGuard lock;
    return gSoundRing.readIndex == gSoundRing.writeIndex;
}

// The thread's own body. State 1 is written only after ReleaseAllSoundStreams, so a joiner or
// waiter never sees the thread as gone while buffers are still being released.
void SoundThreadProc(void *)
{
    {
        EngineLockGuard lock;
        gSoundThreadState = 0;
    }
    PlatClockFollow(1);
    RunSoundLoop();
    ReleaseAllSoundStreams();
    {
        EngineLockGuard lock;
        gSoundThreadState = 1;
    }
    PlatClockFollow(0);
}

// Carries the slot through WaitForSound's untyped context.
struct RequestWait {
    int slot;
};
// Always called by WaitForSound with the lock held; the flag is set by RunSoundRequests as the
// slot is consumed.
int RequestDone(void *context) { return gSoundRing.done[((RequestWait *)context)->slot] != 0; }

// A node with no sound payload counts as idle, so a wait on it ends.
int NodeIdle(void *context)
{
    SoundObject *o = SoundObjectOf((ObjectNode *)context);
    return !o || o->state == kSoundIdle;
}

}  // namespace

// Does nothing when the ring already exists. Each array is zero-filled by KtCalloc, so name
// strings that were never allocated stay null.
int CreateSoundRequestRing(void)
{
    if (gSoundRing.nodes)
        return 0;
    SoundRequestRing r = {};
    r.nodes = (ObjectNode **)KtCalloc(kSoundRingSlots, sizeof(ObjectNode *));
    r.codes = (uint8_t *)KtCalloc(kSoundRingSlots, 1);
    r.names = (char **)KtCalloc(kSoundRingSlots, sizeof(char *));
    r.arguments = (int32_t *)KtCalloc(kSoundRingSlots, sizeof(int32_t));
    r.done = (int32_t *)KtCalloc(kSoundRingSlots, sizeof(int32_t));
    bool ok = r.nodes && r.codes && r.names && r.arguments && r.done;
    for (int i = 0; ok && i < kSoundRingSlots; i++)
        ok = (r.names[i] = (char *)KtCalloc(kSoundNameSize, 1)) != nullptr;
    // Published before the check so that FreeSoundRequestRing sees, and frees, every array
    // allocated so far.
    gSoundRing = r;
    if (!ok) {
        FreeSoundRequestRing();
        return -1;
    }
    // Handlers are installed only for a complete ring.
    InstallSoundRequestHandlers(gSoundRequestHandlers);
    return 0;
}

// Frees the name strings before the array that holds them. Zeroing the ring afterwards makes
// PostSoundRequest refuse requests and lets CreateSoundRequestRing build a new ring.
void FreeSoundRequestRing(void)
{
    if (gSoundRing.names)
        for (int i = 0; i < kSoundRingSlots; i++)
            std::free(gSoundRing.names[i]);
    std::free(gSoundRing.nodes);
    std::free(gSoundRing.codes);
    std::free(gSoundRing.names);
    std::free(gSoundRing.arguments);
    std::free(gSoundRing.done);
    gSoundRing = SoundRequestRing{};
}

int StartSoundThread(void)
{
    // The thread counts as in its loop, and as following the virtual clock,
    // from its start on: a producer may post and wait at once, and no sleep
    // of the frame thread can pass it by, without waiting here for it to run.
    {
        EngineLockGuard lock;
        gSoundThreadState = 0;
    }
    // On failure the state goes back to 0xFF, so any producer already waiting returns 0 on its
    // next check.
    sSoundThread = PlatThreadStart(SoundThreadProc, nullptr);
    if (!sSoundThread) {
        EngineLockGuard lock;
        gSoundThreadState = 0xFF;
        return -1;
    }
    // Registers the new thread with the clock from the caller's side, before the thread itself
    // calls PlatClockFollow.
    PlatClockFollowThread(sSoundThread);
    return 0;
}

// Does not set gQuitRequested itself. The loop ends only when a pass sees the quit request or
// fails, so the wait below lasts until one of those happens.
void JoinSoundThread(void)
{
    if (!sSoundThread)
        return;
    // Sleeps rather than a bare join: on the virtual clock the thread's last
    // sleeps end only when this thread moves time on.
    for (;;) {
        {
            EngineLockGuard lock;
            if (gSoundThreadState != 0)
                break;
        }
        PlatSleepMs(1);
    }
    PlatThreadJoin(sSoundThread);
    sSoundThread = nullptr;
}

// The ring comes before the thread, and the thread before the root. A pass made before the root
// exists only checks for the quit request.
int InitSoundSystem(void)
{
    if (CreateSoundRequestRing() != 0 || StartSoundThread() != 0)
        return -1;
    if (gSoundMode && CreateSoundRoot() != 0)
        return -1;
    return 0;
}

// Returns the slot index for WaitForSoundRequest, or -1 when there is no ring or it is full. A
// null name stores an empty string, and a longer one is cut to kSoundNameSize.
int PostSoundRequest(ObjectNode *node, int code, int32_t argument, const char *name)
{
    EngineLockGuard lock;
    SoundRequestRing &r = gSoundRing;
    if (!r.nodes)
        return -1;
    // A full ring refuses the request: writing it would make the ring read
    // as empty and lose every request waiting in it.
    int next = (r.writeIndex + 1) % kSoundRingSlots;
    if (next == r.readIndex) {
        ReportError(kErrSoundRingFull, kNotFatal);
        return -1;
    }
    int slot = r.writeIndex;
    r.nodes[slot] = node;
    r.codes[slot] = (uint8_t)code;
    r.arguments[slot] = argument;
    r.names[slot][0] = 0;
    if (name)
        BoundedCopyCp932(r.names[slot], kSoundNameSize, name);
    r.done[slot] = 0;
    r.writeIndex = next;
    return slot;
}

// Returns 1 once ready holds, or 0 when the thread is not in its loop or quit was requested. ready
// is tested first, so a request finished just before the thread stopped still counts. The 1 ms
// sleep happens outside the lock, so the sound thread can take it.
int WaitForSound(int (*ready)(void *context), void *context)
{
    for (;;) {
        {
            EngineLockGuard lock;
            if (ready(context))
                return 1;
            if (gSoundThreadState != 0 || gQuitRequested)
                return 0;
        }
        PlatSleepMs(1);
    }
}

// A failed post (slot -1) returns 0 without waiting.
int WaitForSoundRequest(int slot)
{
    if (slot < 0)
        return 0;
    RequestWait w = {slot};
    return WaitForSound(RequestDone, &w);
}

int WaitForSoundIdle(ObjectNode *node) { return WaitForSound(NodeIdle, node); }

// Runs requests in ring order. A positive handler result finishes the slot. A result of 0 leaves
// readIndex on the slot, so it and every later request wait for the next pass. A negative result
// is returned as the pass's error.
int RunSoundRequests(void)
{
    KT_ASSERT(EngineLockHeld());
    SoundRequestRing &r = gSoundRing;
    while (r.readIndex != r.writeIndex) {
        int slot = r.readIndex;
        uint8_t code = r.codes[slot];
        if (r.nodes[slot] && code > 0 && code < kSoundRequestCodeCount && gSoundRequestHandlers[code]) {
            int result = gSoundRequestHandlers[code](slot);
            if (result <= 0)
                return result;  // an error, or the slot runs again in the next pass
        }
        // done is set before readIndex moves on, both under the same lock, so a waiter never sees
        // a slot reused before it is marked done.
        r.done[slot] = 1;
        r.readIndex = (slot + 1) % kSoundRingSlots;
    }
    return 0;
}

// Returns 1 to end the loop on a quit request, a negative code on an error, and 0 to go on. A
// request left for retry returns 0, so fades and playback still run in that pass.
int RunSoundPass(void)
{
    EngineLockGuard lock;
    if (!gSoundRoot)
        return gQuitRequested ? 1 : 0;
    // The focus pause is applied before the requests run, so sounds started in this pass see the
    // current gSoundPausedAll.
    FollowFocus();
    int r = RunSoundRequests();
    if (r >= 0) {
        UpdateSoundFades(FirstSound());
        // Playback is updated before the refill; a negative code from either step skips the steps
        // after it.
        r = UpdateSoundPlayback(FirstSound());
    }
    if (r >= 0)
        r = RefillSoundStreams(FirstSound());
    if (r < 0) {
        // The quit request first; the box comes after the lock is left, so
        // that no producer waits on the lock while it is open.
        gQuitRequested = 1;
        return r;
    }
    return gQuitRequested ? 1 : 0;
}

void RunSoundLoop(void)
{
    // Each sleep is chosen as a pass ends (3 ms while requests wait, else
    // 20 ms); the first is the idle one, since nothing is posted before the
    // thread runs. On the virtual clock the choice is then made while the
    // thread that moves time waits for this one, and a run repeats exactly.
    uint32_t sleep = 20;
    for (;;) {
        // The thread sleeps before each pass, so the first pass comes 20 ms after the start.
        PlatSleepMs(sleep);
        int r = RunSoundPass();
        if (r > 0)
            return;
        if (r < 0) {
            ShowSoundErrorBox(r);
            return;
        }
        // Checked after the pass, with a fresh lock, so requests posted during the pass shorten
        // the next sleep to 3 ms.
        sleep = RingEmpty() ? 20 : 3;
    }
}

// A linear scan of the table; any code not listed gets the internal error text.
const char *SoundErrorText(int code)
{
    for (const SoundErrorEntry &t : kSoundErrorTexts)
        if (t.code == code)
            return t.text;
    return kInternalText;
}

void ShowSoundErrorBox(int code)
{
    // The chained-Ogg text has no number; the formatter leaves it alone.
    ShowMessageF(kDebugCaption, SoundErrorText(code), code < 0 ? -code : code);
}

void ReleaseAllSoundStreams(void)
{
    // The pause the buffers get before they go; taken outside the lock,
    // which a follower of the virtual clock never sleeps in.
    PlatSleepMs(20);
    EngineLockGuard lock;
    // ReleaseSoundBuffer frees fileData too. Returning 0 from the callback keeps the walk going
    // over the whole tree.
    ForEachSoundNode(
        FirstSound(),
        [](ObjectNode *node, void *) {
            if (SoundObject *o = SoundObjectOf(node))
                ReleaseSoundBuffer(o);
            return 0;
        },
        nullptr);
}

// The pause flag reaches every node through the context pointer. The walk stops at the first
// negative result of SetSoundNodePaused, such as kErrSoundSuspendNoBuffer, and returns it; nodes
// after that one keep their old state.
int SetSoundTreePaused(ObjectNode *first, int pause)
{
    return ForEachSoundNode(
        first, [](ObjectNode *node, void *context) { return SetSoundNodePaused(node, *(int *)context); },
        &pause);
}
