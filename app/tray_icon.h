// The tray command (slot 100): window 0's icon in the notification area,
// from a 16 x 16 layer or the program's icon, with a tip text, and the menu
// it opens (menu set 2).
#pragma once
#include <cstdint>

#include "script/machine/arg_decoder.h"

enum { SLOT_TRAY_ICON = 100 };
enum { kTrayCallbackMessage = 1034, kTrayRecordSize = 88, kTrayTipSize = 64 };

// The notification record as the system's first form holds it.
struct TrayIconData {
    uint32_t size;
    int32_t owner;
    uint32_t iconId;
    uint32_t flags;  // message, icon and tip
    uint32_t callbackMessage;
    const uint8_t *icon;  // 16 x 16 BGRA, or null for the program's icon
    char tip[kTrayTipSize];
};
enum { kTrayFlagMessage = 1, kTrayFlagIcon = 2, kTrayFlagTip = 4 };

extern TrayIconData gTrayIconData;
extern char gTrayTipText[kArgTextSize];
extern uint8_t gTrayIconShown;
extern uint8_t *gTrayIcon;  // the 16 x 16 pixels last made from a layer, or null

int8_t CmdTrayIcon(void);
int8_t TrayIconFromArgs(void);  // tests
// Takes the icon out of the tray (also when window 0 is destroyed).
void RemoveTrayIcon(void);
int8_t CmdArgsOnly101(void);

// Puts the handlers of slots 100 and 101 into the command table, and the
// removal into window 0's destruction (start-up).
void RegisterTrayCommands(void);
// No icon, no tip (tests).
void ResetTrayState(void);
