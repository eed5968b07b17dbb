// The message text: the one shared text of the current message, with a
// parallel string of width marks ("1" single-byte, "2" double-byte, "E" the
// end of the message), collected by the text commands of scenario lines and
// read back by the scripts as string system values 122 and 123.
#pragma once
#include <cstdint>

constexpr uint32_t kMessageTextSize = 8192;
constexpr uint32_t kMessageLiteralLimit = 8190;
constexpr uint32_t kMessageValueLimit = 8189;
constexpr uint32_t kMessageValueMax = 1024;

struct MessageTextState {
    uint32_t fontSize;          // 20
    uint32_t secondSize;        // 20
    uint32_t colour;            // 0xFFFFFF
    uint32_t secondColour;      // 0xFFFFFFFF
    uint8_t gradientDirection;  // 1
    uint8_t gradientVariant;
    uint8_t bold;
    uint8_t extraStyle;
    uint8_t smooth;      // 1
    uint8_t needsClear;  // 1
    char *text;          // kMessageTextSize bytes
    char *widthMarks;    // kMessageTextSize bytes
    uint32_t textLength;
    uint32_t markCount;
};

extern MessageTextState *gMessageText;

// 0, or 1 when an allocation fails (nothing is kept then).
int CreateMessageTextState(void);
// Empties the message when needsClear is set. 0.
int ClearMessageText(void);
// Frees the state (tests; the engine keeps it to the end of the process).
void FreeMessageTextState(void);

int8_t CmdAppendText(void);
int8_t CmdAppendValueText(void);
int8_t CmdMessageEnd(void);
