// The payload records of the task and menu trees, as plain data (the layer
// record is graphics/layer_object.h's, the sound record
// media/sound/sound_object.h's). The modules of each tree own their
// constructors and behaviour; this header only fixes the fields.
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

// ---- Menus ------------------------------------------------------------------

struct MenuObject {
    char *label;      // 261-byte buffer
    uint8_t shown;    // 1
    int16_t enabled;  // 256
    uint8_t checkMark;
    int64_t commandId;
};

constexpr int kLabelBufferSize = 261;
