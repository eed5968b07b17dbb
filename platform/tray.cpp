// The public tray functions: argument checks and the tip in UTF-8.
#include "platform/tray.h"

#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/dbus_tray.h"
#include "platform/report.h"
#include "platform/text.h"

// The tip as the tray record holds it: at most PLAT_TRAY_TIP_MAX bytes, not
// ending inside a double-byte character.
static std::string CutTip(const char *cp932)
{
    std::string tip;
    for (const char *p = cp932 ? cp932 : ""; *p;) {
        unsigned char c = (unsigned char)*p;
        size_t n = ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && p[1] ? 2 : 1;
        if (tip.size() + n > (size_t)PLAT_TRAY_TIP_MAX)
            break;
        tip.append(p, n);
        p += n;
    }
    return tip;
}

// A backend without a tray of its own (SDL2) shows the icon on the desktop's
// session bus, through the library opened on the first show.
static bool sDesktopTrayUsed;

int PlatTrayIconSet(int owner, uint32_t iconId, uint32_t callbackMessage, const PlatPicture *icon,
                    const char *tipCp932, int add)
{
    if (icon &&
        (icon->width != PLAT_TRAY_ICON_SIZE || icon->height != PLAT_TRAY_ICON_SIZE || !icon->pixels ||
         icon->stride < icon->width * 4))
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    const PlatDbusTray *desktop = b->trayIconSet ? nullptr : PlatDbusTrayOpen();
    if (!b->trayIconSet && !desktop)
        return PLAT_ERR_UNSUPPORTED;
    std::string utf8;
    PlatCp932ToUtf8(CutTip(tipCp932).c_str(), &utf8);
    sDesktopTrayUsed = sDesktopTrayUsed || desktop != nullptr;
    int rc = desktop ? desktop->set(owner, iconId, callbackMessage, icon, utf8.c_str(), add ? 1 : 0)
                     : b->trayIconSet(owner, iconId, callbackMessage, icon, utf8.c_str(), add ? 1 : 0);
    if (rc == 0)
        PlatReportTray(1, utf8.c_str(), icon == nullptr);
    return rc;
}

int PlatTrayIconRemove(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    int rc = b->trayIconRemove ? b->trayIconRemove()
        : sDesktopTrayUsed     ? PlatDbusTrayOpen()->remove()
                               : PLAT_ERR_UNSUPPORTED;
    if (rc == 0)
        PlatReportTray(0, nullptr, 0);
    return rc;
}

int PlatTraySetMenu(const PlatMenuItem *items, int count)
{
    if (count < 0 || (count > 0 && !items))
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    const PlatDbusTray *desktop = b->traySetMenu ? nullptr : PlatDbusTrayOpen();
    if (!b->traySetMenu && !desktop)
        return PLAT_ERR_UNSUPPORTED;
    std::vector<std::string> texts((size_t)count);
    std::vector<PlatMenuItem> utf8(items, items + count);
    for (int i = 0; i < count; i++) {
        PlatCp932ToUtf8(items[i].text ? items[i].text : "", &texts[(size_t)i]);
        utf8[(size_t)i].text = texts[(size_t)i].c_str();
    }
    const PlatMenuItem *model = items ? utf8.data() : nullptr;
    return desktop ? desktop->setMenu(model, count) : b->traySetMenu(model, count);
}
