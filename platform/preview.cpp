/*
 * Passes preview and foreign-window calls to the current backend's function table, answering with
 * an error or an ended-preview result when there is no backend or the entry is empty. It also
 * reads the window number xscreensaver puts in the environment.
 */
#include "platform/preview.h"

#include "platform/backend.h"

#include <cstdlib>

int PlatPreviewCreate(uint64_t parent)
{
    const PlatBackend *b = PlatCurrentBackend();
    return b && b->previewCreate ? b->previewCreate(parent) : PLAT_ERR;
}

int PlatPreviewDraw(const PlatPicture *pic)
{
    const PlatBackend *b = PlatCurrentBackend();
    // A null picture passes unchecked; otherwise stride must hold width * 4 bytes per row, so
    // width 100 needs a stride of at least 400.
    if (pic && (!pic->pixels || pic->width <= 0 || pic->height <= 0 || pic->stride < pic->width * 4))
        return PLAT_ERR_ARG;
    return b && b->previewDraw ? b->previewDraw(pic) : PLAT_ERR_UNSUPPORTED;
}

int PlatPreviewWait(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    // Without a backend, the wait reports the preview as ended so that a caller's wait loop stops.
    return b && b->previewWait ? b->previewWait() : PLAT_PREVIEW_DESTROYED;
}

void PlatPreviewDestroy(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    if (b && b->previewDestroy)
        b->previewDestroy();
}

int PlatScreensaverHostWindow(uint64_t *id)
{
    *id = 0;
    const char *text = getenv("XSCREENSAVER_WINDOW");
    // The first character must be a digit because strtoull would accept leading spaces or a sign;
    // base 0 reads both "42" and "0x2A" as 42.
    if (!text || text[0] < '0' || text[0] > '9')
        return PLAT_ERR;
    char *end = nullptr;
    unsigned long long n = strtoull(text, &end, 0);
    if (*end != 0 || n == 0)
        return PLAT_ERR;
    *id = n;
    return 0;
}

int PlatWindowDrawInto(int index, uint64_t foreign)
{
    if (index < 0 || index >= PLAT_WINDOW_COUNT || foreign == 0)
        return PLAT_ERR_ARG;
    const PlatBackend *b = PlatCurrentBackend();
    return b && b->windowDrawInto ? b->windowDrawInto(index, foreign) : PLAT_ERR_UNSUPPORTED;
}
