// The back buffer: the picture window 0's client area shows, sized by the
// scale mode.
#include "graphics/back_buffer.h"

#include "core/display_state.h"
#include "graphics/image_buffer.h"

int ReallocBackBuffer(int32_t width, int32_t height)
{
    FreePictureBuffer(gBackBuffer);
    gBackBuffer = AllocUntouchedPictureBuffer(width, height);
    return gBackBuffer ? 0 : -1;
}

// The picture of the game's aspect that fits inside (cover = 0) or covers
// (cover = 1) the client area. A zero game side counts as 1 in the comparison
// and leaves the other side as the client has it.
static DisplaySize FitPicture(int32_t gw, int32_t gh, int32_t cw, int32_t ch, int cover)
{
    double gwc = gw != 0 ? gw : 1;
    double ghc = gh != 0 ? gh : 1;
    int taller = (double)ch > ghc * (double)cw / gwc;
    if (cover)
        taller = !taller;
    DisplaySize out;
    if (taller) {
        out.w = cw;
        out.h = (int32_t)MulDivOr(gh, cw, gw, ch);
    } else {
        out.w = (int32_t)MulDivOr(gw, ch, gh, cw);
        out.h = ch;
    }
    return out;
}

int ResizeScreenBuffer(int32_t gameWidth, int32_t gameHeight, int32_t clientWidth, int32_t clientHeight)
{
    DisplaySize pic;
    int mode = gScaleMode;
    if (gScaleMode == 1 || (gWindowMaximized && !gFullscreen))
        mode = 1;
    switch (mode) {
    case 1: pic = FitPicture(gameWidth, gameHeight, clientWidth, clientHeight, 0); break;
    case 2: pic = FitPicture(gameWidth, gameHeight, clientWidth, clientHeight, 1); break;
    case 3: pic = {clientWidth, clientHeight}; break;
    default: pic = {gameWidth, gameHeight}; break;
    }
    // A picture larger than the screen is shown at half the screen size
    // (covering may overflow on purpose).
    if (gScaleMode != 2 && gScreenSize.w > 0 && gScreenSize.h > 0 &&
        (pic.w > gScreenSize.w || pic.h > gScreenSize.h)) {
        pic.w = gScreenSize.w / 2;
        pic.h = gScreenSize.h / 2;
    }
    if (gBackBuffer && pic.w == gBackBufferSize.w && pic.h == gBackBufferSize.h)
        return 0;
    gBackBufferSize = pic;
    return ReallocBackBuffer(pic.w, pic.h);
}
