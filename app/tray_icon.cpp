// The tray command: the icon, its tip and its menu.
#include "app/tray_icon.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/menus.h"
#include "app/window_proc.h"
#include "base/alloc.h"
#include "base/cp932.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "graphics/layer_object.h"
#include "platform/tray.h"
#include "script/machine/command_table.h"

TrayIconData gTrayIconData;
char gTrayTipText[kArgTextSize];
uint8_t gTrayIconShown;
uint8_t *gTrayIcon;

namespace {

enum { TRAY_MODE = 0, TRAY_TIP = 1, TRAY_LAYER = 2, TRAY_MENU = 3 };
constexpr int kTrayIconSide = 16;

// "ICON ERR.\r\nレイヤサイズが %dx%d ではありません。"
const char kIconSizeText[] =
    "ICON ERR.\r\n\x83\x8C\x83"
    "C\x83\x84\x83T\x83"
    "C\x83Y\x82\xAA %dx%d \x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
    "B";
// "ICON CreateDIBSection エラー"
const char kIconBitmapFailed[] = "ICON CreateDIBSection \x83G\x83\x89\x81[";

// The icon's pixels from a 16 x 16 layer, or null (after the size box, or
// the box of no memory; a layer without pixels gives none quietly).
uint8_t *MakeTrayIcon(const LayerObject *layer)
{
    if (!layer || layer->width != kTrayIconSide || layer->height != kTrayIconSide) {
        ShowMessageF(nullptr, kIconSizeText, kTrayIconSide, kTrayIconSide);
        return nullptr;
    }
    if (!LayerHasImage(layer))
        return nullptr;
    size_t bytes = (size_t)kTrayIconSide * kTrayIconSide * 4;
    uint8_t *pixels = (uint8_t *)KtMalloc(bytes);
    if (!pixels) {
        ShowMessageF(nullptr, kIconBitmapFailed);
        return nullptr;
    }
    std::memcpy(pixels, layer->pixels, bytes);
    return pixels;
}

void ShowTrayIcon(const LayerObject *layer)
{
    gTrayIconData = TrayIconData{};
    gTrayIconData.size = kTrayRecordSize;
    gTrayIconData.owner = 0;
    gTrayIconData.iconId = kTrayIconId;
    gTrayIconData.flags = kTrayFlagMessage | kTrayFlagIcon | kTrayFlagTip;
    gTrayIconData.callbackMessage = kTrayCallbackMessage;
    // The record holds 63 bytes of tip; a longer one is cut at a character.
    BoundedCopyCp932(gTrayIconData.tip, sizeof gTrayIconData.tip, gTrayTipText);
    std::free(gTrayIcon);
    gTrayIcon = layer ? MakeTrayIcon(layer) : nullptr;
    gTrayIconData.icon = gTrayIcon;
    PlatPicture pic = {gTrayIcon, kTrayIconSide, kTrayIconSide, kTrayIconSide * 4};
    // A desktop without a tray host refuses quietly; the icon counts as shown,
    // so the next call changes it and the last one removes it.
    PlatTrayIconSet(0, gTrayIconData.iconId, gTrayIconData.callbackMessage, gTrayIcon ? &pic : nullptr,
                    gTrayIconData.tip, gTrayIconShown == 0);
    gTrayIconShown = 1;
}

// The tray's menu, set 2, also handed to hosts that show exported menus.
void BuildTrayMenu(ObjectNode *node)
{
    BuildContextMenuSet(MENU_SET_TRAY, node);
    std::vector<PlatMenuItem> model;
    MenuModelOf(MENU_SET_TRAY, 1, &model);
    PlatTraySetMenu(model.data(), (int)model.size());
}

}  // namespace

void RemoveTrayIcon(void)
{
    if (gTrayIconShown != 1)
        return;
    gTrayIconShown = 0;
    PlatTrayIconRemove();
    std::free(gTrayIcon);
    gTrayIcon = nullptr;
    gTrayIconData.icon = nullptr;
}

int8_t TrayIconFromArgs(void)
{
    char path[kObjectPathMax];
    const LayerObject *layer = nullptr;
    if (ArgPos(TRAY_LAYER)) {
        if (ResolveObjectPath(path, ArgText(TRAY_LAYER), gLayerContext, 0) < 0)
            return -1;
        ObjectNode *node = gLayerRoot ? FindObjectByPath(gLayerRoot, path, LookupAny) : nullptr;
        if (!node)
            return 0;
        layer = (const LayerObject *)node->payload;
    }
    if (ArgPos(TRAY_TIP))
        BoundedCopyCp932(gTrayTipText, sizeof gTrayTipText, ArgText(TRAY_TIP));
    if (ArgPos(TRAY_MODE)) {
        if (ArgInt(TRAY_MODE, 0) == 1)
            ShowTrayIcon(layer);
        else
            RemoveTrayIcon();
    }
    if (ArgPos(TRAY_MENU)) {
        if (ResolveObjectPath(path, ArgText(TRAY_MENU), gMenuContext, 0) < 0)
            return -1;
        ObjectNode *node = gMenuRoot ? FindObjectByPath(gMenuRoot, path, LookupAny) : nullptr;
        if (!node)
            return 0;
        BuildTrayMenu(node);
    }
    return 0;
}

int8_t CmdTrayIcon(void) { return DecodeCommandArgs(SLOT_TRAY_ICON) != 0 ? -1 : TrayIconFromArgs(); }
int8_t CmdArgsOnly101(void) { return DecodeCommandArgs(101) != 0 ? -1 : 0; }

void RegisterTrayCommands(void)
{
    RegisterCommandHandler(SLOT_TRAY_ICON, CmdTrayIcon);
    RegisterCommandHandler(101, CmdArgsOnly101);
    gWindowProcHooks.removeTrayIcon = RemoveTrayIcon;
}

void ResetTrayState(void)
{
    RemoveTrayIcon();
    gTrayIconData = TrayIconData{};
    gTrayTipText[0] = 0;
}
