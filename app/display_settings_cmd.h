// The display-settings command (slot 93): the screen saver, running while
// inactive, the game size of window 0 and the four script timers.
#pragma once
#include <cstdint>

int8_t CmdDisplaySettings(void);
int8_t DisplaySettingsFromArgs(void);  // on arguments already decoded (tests)
void RegisterDisplaySettingsCommand(void);
