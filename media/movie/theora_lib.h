// The Ogg Theora companion ("TheoraLib.dll", built as libtheoralib.so from
// companions/theoralib): a video decoder and a sound decoder over an Ogg file
// held by the caller, both reading it through the caller's callbacks. The
// engine looks the 24 names up one by one; these declarations are what the
// library defines, and the engine's entry types are taken from them.
//
// Video ("m_"): pictures are delivered as rows of blue, green, red, alpha
// bytes (alpha 255), converted from 4:2:0, 4:2:2 or 4:4:4 Y'CbCr with the
// BT.601 limited-range matrix, cut to the picture rectangle the stream names
// (its offset applied). The library never keeps a picture buffer of the
// caller's: each row it writes is asked for through the row callback, and a
// null row is skipped. A chained file may change the picture size from one
// link to the next; the frame-size callback then tells the caller before any
// row of the new size is asked for.
//
// Sound ("w_"): the first Vorbis track of the file, handed out as
// interleaved 16-bit stereo at 44,100 Hz whatever its own rate and channels.
//
// Bad bytes end the stream where they start: decoding stops there, nothing
// is read outside what the size callback gives, and no call faults.
#pragma once
#include <cstdint>

// Copies min(count, size - offset) bytes of the file from offset into
// destination; the number copied (0 at or past the end).
typedef int32_t (*TheoraReadFn)(void *user, void *destination, int64_t offset, int32_t count);
// The byte size of the file.
typedef int64_t (*TheoraSizeFn)(void *user);
// Row `row` (0 is the first row the library writes) of a frame buffer
// width x 4 bytes wide, or null to skip that row.
typedef uint8_t *(*TheoraRowFn)(void *user, int32_t row);
// The picture is now width x height pixels.
typedef void (*TheoraFrameSizeFn)(void *user, int32_t width, int32_t height);

extern "C" {

// ---- Video ------------------------------------------------------------------
// A decoder, or null when memory runs out.
void *theoralib_m_create(void);
// Releases a decoder (null does nothing); 0.
int32_t theoralib_m_free(void *decoder);
// Reads the headers of the first Theora track through read and size (with
// sourceUser), calls frameSize (frameUser) with the picture size, and keeps
// the callbacks for the decoding. flags must be 0. 0, or -1 when the file has
// no Theora track whose headers read whole, or its picture exceeds
// 8192 x 8192.
int32_t theoralib_m_load(void *decoder, void *sourceUser, TheoraReadFn read, TheoraSizeFn size,
                         void *frameUser, TheoraRowFn row, TheoraFrameSizeFn frameSize, int32_t flags);
// 1: row 0 is the top of the picture; 0 (the default): row 0 is its bottom.
// Takes effect for the next picture delivered; 0.
int32_t theoralib_m_setvrevers(void *decoder, int32_t topDown);
// The number of frames of every Theora link in the file that reads whole
// (0 before a load).
int32_t theoralib_m_totalframe(void *decoder);
// Decodes forward to frame `frame` (an earlier frame starts again from the
// top of the file); 1 when a picture other than the one delivered last went
// into the rows, 0 when the rows already hold it (or the frame does not
// exist), -1 when the file is unusable from there on.
int32_t theoralib_m_decodeframe(void *decoder, int32_t frame);
// Not used by the engine: each returns 0.
int32_t theoralib_m_init(void *decoder);
int32_t theoralib_m_exists(void *decoder);
int32_t theoralib_m_setdecodemode(void *decoder, int32_t mode);
int32_t theoralib_m_nowframe(void *decoder);
int32_t theoralib_m_totaltime(void *decoder);
int32_t theoralib_m_info(void *decoder, void *out);
int32_t theoralib_m_comment(void *decoder, void *out);

// ---- Sound ------------------------------------------------------------------
void *theoralib_w_create(void);
int32_t theoralib_w_free(void *decoder);
// Reads the headers of the first Vorbis track; 0, or -1 when there is none.
int32_t theoralib_w_load(void *decoder, void *sourceUser, TheoraReadFn read, TheoraSizeFn size);
// Writes up to `frames` stereo frames (2 x frames samples) to out; the number
// written, 0 at the end of the track or without one.
int32_t theoralib_w_decodesample(void *decoder, int16_t *out, int32_t frames);
// The stereo frames handed out so far.
int32_t theoralib_w_nowsample(void *decoder);
// Not used by the engine: each returns 0.
int32_t theoralib_w_init(void *decoder);
int32_t theoralib_w_exists(void *decoder);
int32_t theoralib_w_totalsample(void *decoder);
int32_t theoralib_w_totaltime(void *decoder);
int32_t theoralib_w_info(void *decoder, void *out);
int32_t theoralib_w_comment(void *decoder, void *out);

}  // extern "C"
