// The clipboard through SDL: on X11 the selection is owned and answered by
// the main thread, which collects SDL's events, so both calls run there.
#include <SDL.h>

#include "platform/sdl/sdl_internal.h"

int SdlClipboardSetText(const char *utf8)
{
    int r = 0;
    SdlOnMain([&] { r = SDL_SetClipboardText(utf8) == 0 ? 0 : PLAT_ERR; });
    return r;
}

int SdlClipboardGetText(std::string *utf8)
{
    int r = 0;
    SdlOnMain([&] {
        utf8->clear();
        if (!SDL_HasClipboardText())
            return;
        char *text = SDL_GetClipboardText();
        if (!text)
            return;
        utf8->assign(text);
        SDL_free(text);
        r = utf8->empty() ? 0 : 1;
    });
    return r;
}
