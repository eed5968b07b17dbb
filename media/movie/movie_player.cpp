// The movie player's thread: decoding ahead, pictures shown by the clock,
// sound streamed into the mixer.
#include "media/movie/movie_player.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "media/movie/movie_decoder.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/fs.h"
#include "platform/overlay.h"
#include "platform/sync.h"

namespace {

// The sound buffer: one second, refilled up to kSoundAheadFrames ahead of
// its play position.
const uint32_t kSoundBufferFrames = PLAT_AUDIO_RATE;
const uint32_t kSoundAheadFrames = PLAT_AUDIO_RATE / 4;
// Pictures decoded ahead of the clock: a few, more while the sound that is
// due is further on in the file.
const size_t kPictureQueue = 3;
const size_t kPictureQueueMax = 12;
// The longest sleep of a pass.
const uint32_t kPassMs = 10;

struct QueuedPicture {
    int64_t timeMs;
    int width, height;
    std::vector<uint8_t> bgra;  // packed rows
};

struct FileIo {
    PlatFile *file;
    MovieIo io;
};

struct Player {
    const MovieDecoderApi *api;
    MovieDecoder *decoder;
    MovieInfo info;
    FileIo input;
    PlatThread *thread;
    std::atomic<int> stop;
    std::atomic<int> inLoop;  // 1 from the start until the thread leaves its loop
    int overlay;
    int window;
    uint32_t endMessage;
    uint64_t endWParam;

    // The thread's own.
    std::deque<QueuedPicture> pictures;
    std::vector<int16_t> pcm;  // decoded sound not yet in the buffer
    size_t pcmRead;
    int decoderDone;
    PlatSoundBuffer *sound;
    uint64_t framesWritten;  // into the buffer, silence included
    uint64_t soundEnd;       // where the movie's last sample written so far ends
    uint64_t framesPlayed;
    uint32_t lastPlay;
    uint32_t startMs;

    // Read by other threads under sStatsMutex.
    MoviePlayerStats stats;
};

Player sPlayer;
int sActive;
std::mutex sStatsMutex;

int IoRead(void *opaque, uint8_t *buf, int size)
{
    int64_t n = PlatFileRead((PlatFile *)opaque, buf, (size_t)size);
    return n < 0 ? -1 : (int)n;
}

int64_t IoSeek(void *opaque, int64_t offset, int whence)
{
    return PlatFileSeek((PlatFile *)opaque, offset, whence);
}

void NoteStats(void (*change)(MoviePlayerStats *s, int64_t v), int64_t v)
{
    std::lock_guard<std::mutex> g(sStatsMutex);
    change(&sPlayer.stats, v);
}

// The movie's clock: what the sound buffer has played (silence written
// while the decoder fell behind included, so the clock never stalls), or the
// millisecond clock since the start for a silent movie.
int64_t ClockMs(Player &p)
{
    if (!p.sound)
        return (int64_t)(uint32_t)(PlatClockMs() - p.startMs);
    uint32_t play = 0, write = 0;
    if (PlatSoundBufferGetPosition(p.sound, &play, &write) == 0) {
        uint32_t bytes = kSoundBufferFrames * 4;
        p.framesPlayed += ((play + bytes - p.lastPlay) % bytes) / 4;
        p.lastPlay = play;
    }
    return (int64_t)(p.framesPlayed * 1000 / PLAT_AUDIO_RATE);
}

// Writes decoded sound (then silence, once the movie's sound is over) into
// the buffer up to kSoundAheadFrames past its play position.
void FeedSound(Player &p)
{
    if (!p.sound)
        return;
    uint64_t ahead = p.framesWritten - p.framesPlayed;
    if (ahead >= kSoundAheadFrames)
        return;
    uint32_t want = (uint32_t)(kSoundAheadFrames - ahead);
    uint32_t offset = (uint32_t)((p.framesWritten % kSoundBufferFrames) * 4);
    PlatSoundRegion a, b;
    if (PlatSoundBufferLock(p.sound, offset, want * 4, &a, &b) != 0)
        return;
    PlatSoundRegion *regions[2] = {&a, &b};
    for (PlatSoundRegion *r : regions) {
        uint32_t frames = r->bytes / 4;
        uint32_t have = (uint32_t)((p.pcm.size() - p.pcmRead) / 2);
        uint32_t n = frames < have ? frames : have;
        if (n)
            memcpy(r->data, p.pcm.data() + p.pcmRead, (size_t)n * 4);
        if (frames > n)
            memset(r->data + (size_t)n * 4, 0, (size_t)(frames - n) * 4);
        p.pcmRead += (size_t)n * 2;
        if (n)
            p.soundEnd = p.framesWritten + n;
        p.framesWritten += frames;
    }
    PlatSoundBufferUnlock(p.sound, &a, &b);
    if (p.pcmRead == p.pcm.size()) {
        p.pcm.clear();
        p.pcmRead = 0;
    }
}

// Decodes until a picture waits beyond the clock and enough sound is at
// hand, or the decoder is done.
void DecodeAhead(Player &p, int64_t clock)
{
    // The decoder gave a picture at the queue's limit while sound was
    // wanted: it holds all it may, or the file has no more sound. Asked
    // again on the next pass, so the queue grows by one picture at most.
    bool soundOutOfReach = false;
    while (!p.decoderDone && !p.stop.load()) {
        size_t pcmFrames = (p.pcm.size() - p.pcmRead) / 2;
        bool pictureAhead = p.info.width == 0 || (!p.pictures.empty() && p.pictures.back().timeMs > clock);
        bool soundEnough = !p.sound || pcmFrames >= kSoundAheadFrames;
        if (pictureAhead && soundEnough)
            return;
        // Streams far apart in the file: neither queue grows without bound.
        if (p.pictures.size() >= kPictureQueue && (soundEnough || pcmFrames >= kSoundBufferFrames))
            return;
        // Pictures enough but sound short: the decoder reads on to the sound
        // and keeps the pictures it passes for later. Without this the
        // buffer would be fed silence until the pictures caught up with the
        // sound in the file, and the movie's sound would be lost.
        bool wantSound =
            !soundEnough && !soundOutOfReach && (pictureAhead || p.pictures.size() >= kPictureQueue);
        if (p.pictures.size() >= kPictureQueueMax && !wantSound)
            return;
        MovieUnit u;
        if (p.api->next(p.decoder, wantSound ? MOVIE_UNIT_SOUND : 0, &u) != 0 || u.kind == MOVIE_UNIT_END) {
            p.decoderDone = 1;
            return;
        }
        if (u.kind == MOVIE_UNIT_SOUND) {
            if (p.sound)
                p.pcm.insert(p.pcm.end(), u.samples, u.samples + (size_t)u.frames * 2);
            continue;
        }
        // A picture the codec still held comes before any sound; only one at
        // the queue's limit says the sound is out of reach.
        if (wantSound && p.pictures.size() >= kPictureQueueMax)
            soundOutOfReach = true;
        int64_t t =
            u.timeMs < 0 ? (p.pictures.empty() ? 0 : p.pictures.back().timeMs + p.info.frameMs) : u.timeMs;
        if (t + p.info.frameMs <= clock) {
            NoteStats([](MoviePlayerStats *s, int64_t) { s->picturesDropped++; }, 0);
            continue;
        }
        MoviePicture pic;
        if (p.api->picture(p.decoder, &pic) != 0)
            continue;
        QueuedPicture q;
        q.timeMs = t;
        q.width = pic.width;
        q.height = pic.height;
        q.bgra.resize((size_t)pic.width * 4 * (size_t)pic.height);
        for (int y = 0; y < pic.height; y++)
            memcpy(q.bgra.data() + (size_t)y * pic.width * 4, pic.bgra + (size_t)y * pic.stride,
                   (size_t)pic.width * 4);
        p.pictures.push_back(std::move(q));
    }
}

// Shows the newest picture due by the clock; the older due ones are dropped.
void ShowDue(Player &p, int64_t clock)
{
    const QueuedPicture *due = nullptr;
    int dropped = 0;
    while (!p.pictures.empty() && p.pictures.front().timeMs <= clock) {
        if (p.pictures.size() > 1 && p.pictures[1].timeMs <= clock) {
            p.pictures.pop_front();
            dropped++;
            continue;
        }
        due = &p.pictures.front();
        break;
    }
    if (due) {
        PlatPicture pic{due->bgra.data(), due->width, due->height, due->width * 4};
        PlatOverlaySetPicture(p.overlay, &pic);
        p.pictures.pop_front();
    }
    std::lock_guard<std::mutex> g(sStatsMutex);
    p.stats.picturesDropped += dropped;
    p.stats.picturesShown += due ? 1 : 0;
    p.stats.clockMs = clock;
}

bool SoundPlayedOut(Player &p)
{
    return !p.sound || (p.pcmRead >= p.pcm.size() && p.framesPlayed >= p.soundEnd);
}

// How long to sleep: until the next picture is due, at most one pass.
uint32_t SleepMs(Player &p, int64_t clock)
{
    if (!p.pictures.empty()) {
        int64_t wait = p.pictures.front().timeMs - clock;
        if (wait < 1)
            return 1;
        return wait < kPassMs ? (uint32_t)wait : kPassMs;
    }
    return kPassMs;
}

void PlayerLoop(Player &p)
{
    uint32_t sleep = 0;
    for (;;) {
        if (sleep)
            PlatSleepMs(sleep);
        if (p.stop.load())
            return;
        int64_t clock = ClockMs(p);
        DecodeAhead(p, clock);
        FeedSound(p);
        ShowDue(p, clock);
        if (p.decoderDone && p.pictures.empty() && SoundPlayedOut(p)) {
            PlatPostMessage(p.window, p.endMessage, p.endWParam, 0);
            std::lock_guard<std::mutex> g(sStatsMutex);
            p.stats.ended = 1;
            return;
        }
        sleep = SleepMs(p, clock);
    }
}

void PlayerThread(void *arg)
{
    Player &p = *(Player *)arg;
    PlatClockFollow(1);
    if (p.sound)
        PlatSoundBufferPlay(p.sound, 1);
    p.startMs = PlatClockMs();
    PlayerLoop(p);
    if (p.sound)
        PlatSoundBufferStop(p.sound);
    p.inLoop.store(0);
    PlatClockFollow(0);
}

// A streaming buffer for the sound, silent to begin with; nullptr when the
// movie is silent or the device is closed (the movie then plays silently).
PlatSoundBuffer *CreateSound(int32_t volumeMb)
{
    if (!PlatAudioIsOpen())
        return nullptr;
    PlatPcmFormat f = {2, 16, PLAT_AUDIO_RATE, 4};
    PlatSoundBuffer *b = nullptr;
    if (PlatSoundBufferCreate(&f, kSoundBufferFrames * 4, &b) != 0)
        return nullptr;
    PlatSoundBufferSetVolume(b, volumeMb);
    return b;
}

void Release(Player &p)
{
    if (p.decoder)
        p.api->close(p.decoder);
    p.decoder = nullptr;
    PlatFileClose(p.input.file);
    p.input.file = nullptr;
    PlatSoundBufferRelease(p.sound);
    p.sound = nullptr;
    if (p.overlay >= 0)
        PlatOverlayDestroy(p.overlay);
    p.overlay = -1;
    p.pictures.clear();
    std::vector<int16_t>().swap(p.pcm);
}

}  // namespace

int MoviePlayerStart(const MoviePlayDesc *desc)
{
    MoviePlayerStop();
    Player &p = sPlayer;
    std::string native;
    PlatFile *f = nullptr;
    if (!desc->name || PlatResolvePath("", desc->name, &native) < 0 ||
        PlatFileOpen(native.c_str(), PLAT_OPEN_READ, &f) < 0)
        return MOVIE_ERR_NO_FILE;
    p.api = MovieDecoderOpenLibrary();
    if (!p.api) {
        PlatFileClose(f);
        return MOVIE_ERR_NO_LIBRARY;
    }
    p.input.file = f;
    p.input.io = MovieIo{f, IoRead, IoSeek, PlatFileSize(f)};
    p.overlay = -1;
    if (p.api->open(&p.input.io, &p.decoder) != 0) {
        p.decoder = nullptr;
        Release(p);
        return MOVIE_ERR_NOT_MOVIE;
    }
    p.api->info(p.decoder, &p.info);
    p.overlay = PlatOverlayCreate(desc->window, &desc->rect);
    if (p.overlay < 0) {
        Release(p);
        return MOVIE_ERR_RESOURCES;
    }
    p.window = desc->window;
    p.endMessage = desc->endMessage;
    p.endWParam = desc->endWParam;
    p.pcmRead = 0;
    p.decoderDone = 0;
    p.sound = p.info.hasSound ? CreateSound(desc->volumeMb) : nullptr;
    p.framesWritten = p.soundEnd = p.framesPlayed = 0;
    p.lastPlay = 0;
    {
        std::lock_guard<std::mutex> g(sStatsMutex);
        p.stats = MoviePlayerStats{0, 0, 0, 0, p.overlay};
    }
    // The first pictures and sound are decoded before the buffer plays, so
    // that the sound starts with the movie; the first picture is up before
    // this returns, so the frame drawn next shows it whenever the thread
    // gets to run. The stop of the movie before is forgotten first: it
    // would end the decoding at once and start this movie with silence.
    p.stop.store(0);
    DecodeAhead(p, 0);
    FeedSound(p);
    ShowDue(p, 0);
    p.inLoop.store(1);
    p.thread = PlatThreadStart(PlayerThread, &p);
    if (!p.thread) {
        p.inLoop.store(0);
        Release(p);
        return MOVIE_ERR_RESOURCES;
    }
    PlatClockFollowThread(p.thread);
    sActive = 1;
    return 0;
}

void MoviePlayerStop(void)
{
    Player &p = sPlayer;
    if (!sActive)
        return;
    p.stop.store(1);
    // Sleeps rather than a bare join: on the virtual clock the thread's
    // last sleep ends only when this thread moves time on.
    while (p.inLoop.load())
        PlatSleepMs(1);
    PlatThreadJoin(p.thread);
    p.thread = nullptr;
    Release(p);
    sActive = 0;
    std::lock_guard<std::mutex> g(sStatsMutex);
    p.stats.overlay = -1;
}

int MoviePlayerActive(void) { return sActive; }

int MoviePlayerSetRect(const PlatRect *rect)
{
    if (!sActive)
        return -1;
    return PlatOverlaySetRect(sPlayer.overlay, rect);
}

int MoviePlayerSetVolume(int32_t mB)
{
    if (!sActive || !sPlayer.sound)
        return -1;
    return PlatSoundBufferSetVolume(sPlayer.sound, mB);
}

void MoviePlayerGetStats(MoviePlayerStats *out)
{
    std::lock_guard<std::mutex> g(sStatsMutex);
    *out = sPlayer.stats;
    if (!sActive)
        out->overlay = -1;
}
