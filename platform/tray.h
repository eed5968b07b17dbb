// The notification-area (tray) icon of window 0: one icon with a tip text,
// drawn from a 16 x 16 picture or the program's own icon. Clicks on it reach
// the owner's procedure as PLAT_MSG_TRAY (wParam the icon id, lParam the
// mouse message: PLAT_MSG_LBUTTONDOWN to activate, PLAT_MSG_RBUTTONUP for
// its menu); a chosen item of the exported tray menu posts PLAT_MSG_COMMAND
// with the id's low 16 bits. A desktop without a tray host shows nothing and
// says nothing.
#pragma once
#include <cstdint>

#include "platform/dialogs.h"
#include "platform/window.h"

enum { PLAT_TRAY_ICON_SIZE = 16, PLAT_TRAY_TIP_MAX = 63 };

// Adds the icon (add 1) or changes it (add 0). icon null: the program's
// icon. The tip (code page 932) is cut to PLAT_TRAY_TIP_MAX bytes at a
// character boundary. 0 or PLAT_ERR_*.
int PlatTrayIconSet(int owner, uint32_t iconId, uint32_t callbackMessage, const PlatPicture *icon,
                    const char *tipCp932, int add);
int PlatTrayIconRemove(void);
// The menu the tray exports for hosts that show only exported menus (null:
// none).
int PlatTraySetMenu(const PlatMenuItem *items, int count);
