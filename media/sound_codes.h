// The sound thread's own error numbers: negative results of the stream,
// level and request functions, shown by number in the sound thread's box.
#pragma once

enum SoundErrorCode {
    kSndErrNoBuffer = -1,            // Play found no buffer
    kSndErrPlayFromIdle = -110,      // Play failed after a reload
    kSndErrPlayLoaded = -120,        // Play failed on a loaded sound
    kSndErrPlaybackNoBuffer = -310,  // position check: no buffer
    kSndErrPlaybackPosition = -320,  // position check: cursor query failed
    kSndErrRefillNoBuffer = -330,    // refill pass: no buffer
    kSndErrRefillPosition = -340,    // refill pass: cursor query failed
    kSndErrSuspendNoBuffer = -410,   // suspension: no buffer
    kSndErrSuspendPosition = -420,   // suspension: cursor query failed
    kSndErrResumeNoBuffer = -430,    // resumption: no buffer after reopening
    kSndErrResumePlay = -440,        // resumption: Play failed
    kSndErrAlreadyLoaded = -1010,    // the object already holds data
    kSndErrFileRead = -1020,         // the file cannot be found or read
    kSndErrOggOpen = -1030,          // not recognised as Ogg Vorbis
    kSndErrOggNotSeekable = -1040,   // Ogg stream cannot seek
    kSndErrOggChained = -1045,       // several chained Ogg streams
    kSndErrOggInfo = -1050,          // no stream information
    kSndErrCarryExists = -1060,      // carry buffer made twice
    kSndErrCarryAlloc = -1070,       // no memory for the carry buffer
    kSndErrScratchExists = -1080,    // scratch buffer made twice
    kSndErrScratchAlloc = -1090,     // no memory for the scratch buffer
    kSndErrBufferCreate = -1120,     // the device refused the buffer
    kSndErrSeekOpen = -2010,         // seek: the Ogg stream did not open
    kSndErrSeekOgg = -2020,          // seek: the Ogg seek failed
    kSndErrRefillOpen = -3010,       // refill: the Ogg stream did not open
    kSndErrRefillSeek = -3020,       // refill: the Ogg seek failed
    kSndErrBufferWrite = -3030,      // refill: writing the buffer failed
    kSndErrBufferLock = -3040,       // the buffer could not be locked
    kSndErrBufferUnlock = -3050,     // the buffer could not be unlocked
    kSndErrWaveOpen = -10030,        // no bytes to read a WAVE from
    kSndErrNotRiff = -10040,         // the file does not begin "RIFF"
    kSndErrNotWave = -10050,         // the RIFF form is not "WAVE"
    kSndErrNoFmtChunk = -10060,      // no "fmt " chunk
    kSndErrNoDataChunk = -10080,     // no "data" chunk
    kSndErrWaveChunks = -10090,      // PCM format chunk shorter than 14 bytes
    kSndErrNoDecoder = -10200,       // no decoder for the format tag
    kSndErrConvertAlloc = -10210,    // no memory for the conversion
    kSndErrConvertOutput = -10220,   // no memory for the converted PCM
    kSndErrConvertFailed = -10310,   // the conversion failed
    kSndErrOggHole = -90001,         // the Ogg decoder met a hole
    kSndErrOggBadLink = -90002,      // the Ogg decoder met a bad link
};
