#include "platform/preview.h"

#include "platform/backend.h"

int PlatPreviewCreate(uint64_t parent)
{
    const PlatBackend *b = PlatCurrentBackend();
    return b && b->previewCreate ? b->previewCreate(parent) : PLAT_ERR;
}

int PlatPreviewDraw(const PlatPicture *pic)
{
    const PlatBackend *b = PlatCurrentBackend();
    if (pic && (!pic->pixels || pic->width <= 0 || pic->height <= 0 || pic->stride < pic->width * 4))
        return PLAT_ERR_ARG;
    return b && b->previewDraw ? b->previewDraw(pic) : PLAT_ERR_UNSUPPORTED;
}

int PlatPreviewWait(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    return b && b->previewWait ? b->previewWait() : PLAT_PREVIEW_DESTROYED;
}

void PlatPreviewDestroy(void)
{
    const PlatBackend *b = PlatCurrentBackend();
    if (b && b->previewDestroy)
        b->previewDestroy();
}
