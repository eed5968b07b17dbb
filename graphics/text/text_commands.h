// The text-style command (slot 26): sets the styles of the font slots, slot
// 0's also in the message text state; and the text-metrics command (slot
// 27): a style value, a font's name or script, or a character's measured
// width or height into a variable element.
#pragma once
#include <cstdint>

enum { SLOT_TEXT_STYLE = 26, SLOT_TEXT_METRICS = 27 };

// The handlers: 0 go on, -1 after an error. The text-style command always
// leaves slot 0 current.
int8_t CmdTextStyle(void);
int8_t CmdTextMetrics(void);
// The same on arguments already in gDecodedArgs (tests).
int8_t TextStyleFromArgs(void);
int8_t TextMetricsFromArgs(void);

// Puts both handlers into the command table (start-up).
void RegisterTextCommands(void);
