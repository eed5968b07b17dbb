// Headless sound: no device and no audio thread. The mixer is rendered up to
// the clock's "now" before every buffer call (and at close), so a change
// takes effect at the sample the clock has reached, and a run on the virtual
// clock gives the same output every time. KOTAVE_AUDIO=file.wav keeps the
// output and writes it at close (or at exit); nodriver, allocated and
// nomemory make opening fail that way.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/mixer.h"
#include "platform/clock.h"
#include "platform/settings.h"

namespace {

const uint32_t kChunkFrames = 441;  // 10 ms: the write cursor's lead
// The capture keeps at most this much (20 minutes); later output is counted
// but not kept.
const uint64_t kCaptureMaxFrames = (uint64_t)PLAT_AUDIO_RATE * 60 * 20;

// Guarded by gAudioMixerMutex (the advance hook runs under it).
struct HeadlessAudioState {
    int open;
    uint32_t lastMs;      // clock value last looked at
    uint64_t elapsedMs;   // clock time since the device opened
    uint64_t framesDone;  // frames rendered since the device opened
    int capturing;
    int truncated;
    std::vector<int16_t> capture;
    std::string path;      // KOTAVE_AUDIO file, or empty
    int forcedOpenResult;  // tests: != 0 makes audioOpen fail so
    int atExitRegistered;
};
HeadlessAudioState sAudio;

void RenderFrames(uint64_t frames)
{
    while (frames) {
        uint32_t n = (uint32_t)std::min<uint64_t>(frames, 1u << 20);
        uint64_t room = 0;
        if (sAudio.capturing) {
            uint64_t kept = sAudio.capture.size() / 2;
            room = kept < kCaptureMaxFrames ? kCaptureMaxFrames - kept : 0;
            if (room < n)
                sAudio.truncated = 1;
        }
        uint32_t keep = (uint32_t)std::min<uint64_t>(room, n);
        if (keep) {
            size_t at = sAudio.capture.size();
            sAudio.capture.resize(at + (size_t)keep * 2);
            PlatAudioMixLocked(sAudio.capture.data() + at, keep);
        }
        if (n > keep)
            PlatAudioMixLocked(nullptr, n - keep);
        frames -= n;
        sAudio.framesDone += n;
    }
}

// The mixer's advance hook: renders up to the clock. A clock that went back
// (a test setting the virtual clock) renders nothing until it moves on.
void AdvanceToNow(void)
{
    if (!sAudio.open)
        return;
    uint32_t now = PlatClockMs();
    int32_t delta = (int32_t)(now - sAudio.lastMs);
    sAudio.lastMs = now;
    if (delta <= 0)
        return;
    sAudio.elapsedMs += (uint32_t)delta;
    uint64_t target = sAudio.elapsedMs * PLAT_AUDIO_RATE / 1000;
    if (target > sAudio.framesDone)
        RenderFrames(target - sAudio.framesDone);
}

void PutU16(std::string *s, uint16_t v)
{
    s->push_back((char)(v & 0xFF));
    s->push_back((char)(v >> 8));
}
void PutU32(std::string *s, uint32_t v)
{
    PutU16(s, (uint16_t)(v & 0xFFFF));
    PutU16(s, (uint16_t)(v >> 16));
}

// A 16-bit stereo WAVE file of the capture; 0 or -1.
int WriteCapture(const std::string &path, const std::vector<int16_t> &samples)
{
    uint32_t dataBytes = (uint32_t)(samples.size() * 2);
    std::string header = "RIFF";
    PutU32(&header, 36 + dataBytes);
    header += "WAVEfmt ";
    PutU32(&header, 16);
    PutU16(&header, 1);
    PutU16(&header, 2);
    PutU32(&header, PLAT_AUDIO_RATE);
    PutU32(&header, PLAT_AUDIO_RATE * 4);
    PutU16(&header, 4);
    PutU16(&header, 16);
    header += "data";
    PutU32(&header, dataBytes);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return -1;
    size_t wrote = fwrite(header.data(), 1, header.size(), f);
    std::string body(dataBytes, '\0');
    for (size_t i = 0; i < samples.size(); i++) {
        body[i * 2] = (char)(samples[i] & 0xFF);
        body[i * 2 + 1] = (char)((uint16_t)samples[i] >> 8);
    }
    wrote += fwrite(body.data(), 1, body.size(), f);
    int closed = fclose(f);
    return wrote == header.size() + body.size() && closed == 0 ? 0 : -1;
}

// Renders up to now, writes the capture file when one is asked for, and
// forgets the device. Called with the mixer lock held.
void FinishLocked(std::string *writePath, std::vector<int16_t> *samples)
{
    AdvanceToNow();
    if (!sAudio.path.empty()) {
        *writePath = sAudio.path;
        samples->swap(sAudio.capture);
    }
    sAudio.open = 0;
}

void ReportCaptureWrite(const std::string &path, const std::vector<int16_t> &samples, int truncated)
{
    if (path.empty())
        return;
    if (WriteCapture(path, samples) != 0)
        PlatSayProblem("KOTAVE_AUDIO=%s cannot be written", path.c_str());
    else if (truncated)
        PlatSayProblem("KOTAVE_AUDIO=%s holds only the first 20 minutes of the sound", path.c_str());
}

void CloseDevice(void)
{
    std::string path;
    std::vector<int16_t> samples;
    int truncated = 0;
    {
        std::lock_guard<std::mutex> g(gAudioMixerMutex);
        if (!sAudio.open)
            return;
        FinishLocked(&path, &samples);
        truncated = sAudio.truncated;
    }
    PlatAudioDeviceStopped();
    ReportCaptureWrite(path, samples, truncated);
}

void CloseAtExit(void) { CloseDevice(); }

int PrepareOpen(void)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    if (sAudio.forcedOpenResult)
        return sAudio.forcedOpenResult;
    std::string path;
    const char *env = getenv("KOTAVE_AUDIO");
    if (env && *env) {
        if (!strcmp(env, "nodriver"))
            return PLAT_AUDIO_ERR_NODRIVER;
        if (!strcmp(env, "allocated"))
            return PLAT_AUDIO_ERR_ALLOCATED;
        if (!strcmp(env, "nomemory"))
            return PLAT_AUDIO_ERR_NOMEMORY;
        path = env;
    }
    sAudio.open = 1;
    sAudio.lastMs = PlatClockMs();
    sAudio.elapsedMs = 0;
    sAudio.framesDone = 0;
    sAudio.truncated = 0;
    sAudio.capture.clear();
    sAudio.path = path;
    if (!path.empty())
        sAudio.capturing = 1;
    if (!path.empty() && !sAudio.atExitRegistered) {
        sAudio.atExitRegistered = 1;
        atexit(CloseAtExit);
    }
    return 0;
}

}  // namespace

// The mixer is told outside the state's lock.
int HeadlessAudioOpen(void)
{
    int r = PrepareOpen();
    if (r == 0)
        PlatAudioDeviceStarted(kChunkFrames, AdvanceToNow, CloseDevice);
    return r;
}

void HeadlessAudioClose(void) { CloseDevice(); }

void HeadlessAudioReset(void)
{
    CloseDevice();
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    sAudio.forcedOpenResult = 0;
    sAudio.capturing = 0;
    sAudio.capture.clear();
    sAudio.truncated = 0;
}

int HeadlessAudioDeviceCount(int) { return 1; }

int HeadlessAudioDeviceGet(int capture, int i, PlatAudioDeviceInfo *out)
{
    if (i != 0)
        return PLAT_ERR_ARG;
    snprintf(out->name, sizeof out->name, "%s", capture ? "Headless Input" : "Headless Output");
    out->rate = PLAT_AUDIO_RATE;
    out->channels = 2;
    out->bits = 16;
    return 0;
}

void PlatHeadlessAudioSetOpenResult(int result)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    sAudio.forcedOpenResult = result;
}

void PlatHeadlessAudioCapture(int on)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    sAudio.capturing = on ? 1 : 0;
    sAudio.capture.clear();
}

void PlatHeadlessAudioTakeCapture(std::vector<int16_t> *out)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    if (sAudio.open)
        AdvanceToNow();
    out->swap(sAudio.capture);
    sAudio.capture.clear();
}

void PlatHeadlessAudioFail(int kind, int count) { PlatAudioFailNext(kind, count); }

int PlatHeadlessAudioBufferCount(void)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    return (int)gAudioMixer.buffers.size();
}

PlatSoundBuffer *PlatHeadlessAudioBuffer(int i)
{
    std::lock_guard<std::mutex> g(gAudioMixerMutex);
    if (i < 0 || i >= (int)gAudioMixer.buffers.size())
        return nullptr;
    return gAudioMixer.buffers[(size_t)i];
}
