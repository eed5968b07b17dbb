// The payload records of the task, sound and menu trees, as plain data (the
// layer record is graphics/layer_object.h's). The modules of each tree own
// their constructors and behaviour; this header only fixes the fields.
#pragma once
#include <cstdint>

// ---- Tasks ------------------------------------------------------------------

struct BlockFrame;
struct CallFrame;
struct LoopFrame;

struct TaskObject {
    uint64_t lastRunCycle;
    uint8_t isSystemTask;
    uint8_t messageWait;
    uint32_t messageEndValues[2];
    uint8_t runFlagA;
    uint8_t runFlagB;
    uint32_t waitFrames;
    uint32_t wakeTime;
    uint32_t pc;
    // The script view: copies of the current script's tables.
    void *handlerArrays;
    void *extraWords;
    void *argCounts;
    void *argRecords;
    void *data;
    void *lineTable;
    uint16_t scriptNumber;
    int8_t blockDepth;
    BlockFrame *blockFrames[64];
    int8_t callDepth;
    CallFrame *callFrames[64];
    int8_t loopDepth;
    LoopFrame *loopFrames[64];
    int64_t intLocals[17];
    double floatLocals[17];
    char *stringLocals[17];
};

// Sizes of the frames every task starts with.
constexpr int kBlockFrameSize = 12;
constexpr int kCallFrameSize = 808;
constexpr int kLoopFrameSize = 32;

// ---- Sounds -----------------------------------------------------------------

struct SoundWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct SoundStreamState {
    uint8_t *fileData;
    uint8_t *scratch;
    uint8_t *carry;
    uint32_t writeOffset;
    uint32_t lastCursor;
    int32_t decodePos;
    uint8_t nextHalf;
    uint32_t sourcePos;
    int32_t carryCount;
    int64_t leadSilence;
    int64_t bytesPerSecond;
    void *buffer;
    uint32_t readPos;
    uint32_t fileSize;
    uint8_t *pcmData;
    uint32_t pcmSize;
    uint32_t bufferSize;
    SoundWaveFormat format;
    void *decoder;  // Ogg: the decoder kept between refills (OggVorbis_File)
};

struct SoundObject {
    char fileName[261];
    uint8_t format;
    uint8_t enabled;  // 1
    uint8_t decoderKind;
    uint8_t state;
    uint8_t paused;
    int32_t loopCount;
    int32_t playsDone;
    int32_t loopsLeft;
    int64_t playedBytes;
    int64_t lengthMs;
    int32_t startMs;
    int32_t loopStartMs;
    uint32_t suspendTime;
    int32_t endMs;
    int32_t wrapLoopStartMs;
    int32_t wrapEndMs;
    int32_t pan;  // 256
    int32_t frequency;
    int32_t volume;  // 256
    int32_t fadeStartVolume;
    int32_t targetVolume;    // 256
    int32_t previousTarget;  // 256
    int32_t fadeMs;
    int32_t fadeStep;
    uint32_t fadeStartTime;
    uint32_t fadeEndTime;
    SoundStreamState stream;
};

// ---- Menus ------------------------------------------------------------------

struct MenuObject {
    char *label;      // 261-byte buffer
    uint8_t shown;    // 1
    int16_t enabled;  // 256
    uint8_t checkMark;
    int64_t commandId;
};

constexpr int kLabelBufferSize = 261;
