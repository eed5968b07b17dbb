// Presentation of the windows' pictures and the frame-step hooks.
#include "graphics/present.h"

#include "core/cpu_features.h"
#include "core/display_state.h"
#include "core/engine_options.h"
#include "core/frame_state.h"
#include "core/object_tree.h"
#include "core/window_events.h"
#include "core/window_records.h"
#include "graphics/compositor.h"
#include "graphics/layer_object.h"
#include "graphics/scalers.h"
#include "platform/window.h"

// Indexed by the window's index (0..3): the present step grows an entry by union with the root's
// changed bounds, and each paint resets it.
Rect64 gPendingPresentArea[4] = {kRect64BoundsReset, kRect64BoundsReset, kRect64BoundsReset,
                                 kRect64BoundsReset};

int IsWindowedPresent(void) { return !gFullscreen && !gWindowMaximized; }

static LayerObject *RootPicture(const WindowRecord *rec)
{
    // A window needs both its root and base layers, and a visible root picture; otherwise callers
    // paint it black.
    if (!rec || !rec->visible || !rec->rootLayer || !rec->baseLayer)
        return nullptr;
    LayerObject *root = (LayerObject *)rec->rootLayer->payload;
    if (!root || !root->visible)
        return nullptr;
    return root;
}

static void SetBitmapHeader(WindowRecord *rec, int32_t w, int32_t h)
{
    rec->bitmapHeader.width = w;
    // A negative height marks a picture stored top row first, as the layer's pixels are.
    rec->bitmapHeader.height = -h;
}

// Black over the game's width rounded past a multiple of 4, as the engine has
// always painted it.
static void PaintBlack(WindowRecord *rec, int win)
{
    static const uint8_t kBlackPixel[8] = {0};
    SetBitmapHeader(rec, 1, 1);
    PlatPicture pic = {kBlackPixel, 1, 1, 4};
    // Width 640 gives 640 - 0 + 4 = 644; width 642 gives 642 - 2 + 4 = 644.
    PlatRect dst = {0, 0, rec->width - (rec->width % 4) + 4, rec->height};
    PlatWindowStretchBlit(win, &pic, nullptr, &dst);
}

int PresentWindowGdi(WindowRecord *rec)
{
    // Read before any work, so every return below reports the same quit state.
    int quit = (int)gQuitRequested.load();
    if (!rec)
        return quit;
    int win = WindowHandleIndex(rec);
    LayerObject *root = RootPicture(rec);
    // With nothing to show, the window is blacked and presented at once in every frame, and no
    // pending paint stays asked.
    if (!root) {
        rec->needsPresent = 0;
        if (win >= 0 && PlatWindowExists(win)) {
            PaintBlack(rec, win);
            PlatWindowPresent(win, (uint32_t)gFrameCount);
        }
        return quit;
    }
    // Only windows 0..3 have a pending area, so only they are invalidated here; the paint message
    // does the drawing.
    if (root->needsCompose && rec->index < 4) {
        rec->needsPresent = 1;
        Rect64 &pending = gPendingPresentArea[rec->index];
        // An empty changed area leaves the pending one as it is, but the window is still
        // invalidated.
        if (!Rect64IsEmpty(root->boundsAccum))
            pending = Rect64Union(pending, root->boundsAccum);
        if (win >= 0)
            PlatWindowInvalidate(win);
    }
    return quit;
}

int PresentWindowAt(int w)
{
    if (w < 0 || w >= kWindowCount)
        return 0;
    return PresentWindowGdi(gWindows[w]);
}

// Scales the whole picture into the back buffer with the chosen scaler.
static int ScaleIntoBackBuffer(const LayerObject *root, int nearest, int toned)
{
    int32_t w = root->width, h = root->height;
    int32_t bw = gBackBufferSize.w, bh = gBackBufferSize.h;
    if (nearest)
        return ScaleNearestThreaded(gBackBuffer, root->pixels, 0, 0, w - 1, h - 1, 0, 0, w, h, bw, bh);
    // The scalers take positions in hundredths of a pixel: a 640 x 480 picture into 1280 x 960
    // gives sx1 = 63900 and dw = 128000.
    int64_t sx1 = (int64_t)(w - 1) * 100, sy1 = (int64_t)(h - 1) * 100;
    int64_t dw = (int64_t)bw * 100, dh = (int64_t)bh * 100;
    if (toned)
        return ScaleBilinearToned(gBackBuffer, root->pixels, 0, 0, sx1, sy1, 0, 0, w, h, dw, dh);
    // The threaded SSE scaler runs only when the processor has SSE and the option allows it;
    // otherwise the single-threaded plain one runs.
    if (gCpuFeatures.sse && gUseSse)
        return ScaleBilinearThreaded(gBackBuffer, root->pixels, 0, 0, sx1, sy1, 0, 0, w, h, dw, dh);
    return ScaleBilinear(gBackBuffer, root->pixels, 0, 0, sx1, sy1, 0, 0, w, h, dw, dh);
}

static void BlitBackBuffer(int win, int32_t x, int32_t y)
{
    PlatPicture bb = {gBackBuffer, gBackBufferSize.w, gBackBufferSize.h, gBackBufferSize.w * 4};
    PlatWindowBlit(win, &bb, nullptr, x, y);
}

int PresentWindowFrame(WindowRecord *rec, ObjectNode *rootNode, Rect64 area)
{
    if (gQuitRequested || !rec || !rootNode || !rootNode->payload)
        return 0;
    LayerObject *root = (LayerObject *)rootNode->payload;
    int win = WindowHandleIndex(rec);
    int32_t left = (int32_t)area.left, top = (int32_t)area.top;
    // The area is inclusive: left 0 and right 99 give a width of 100.
    int32_t aw = (int32_t)area.right - left + 1, ah = (int32_t)area.bottom - top + 1;
    if (aw < 1 || ah < 1 || gBackBufferSize.w < 1 || gBackBufferSize.h < 1 || win < 0 || !LayerHasImage(root))
        return 0;
    SetBitmapHeader(rec, root->width, root->height);
    PlatPicture pic = {root->pixels, root->width, root->height, root->width * 4};
    int bilinear = gTextureStageMode.cpuFallback == 1;

    if (rec->index == 0 && (gFullscreen || gWindowMaximized)) {
        // The back buffer is centred in the client area: a client 1920 wide with a buffer 1600
        // wide gives x offset 160.
        gClientOffset.x = (gClientSize.w - gBackBufferSize.w) / 2;
        gClientOffset.y = (gClientSize.h - gBackBufferSize.h) / 2;
        int maximizedWindow = gWindowMaximized && !gFullscreen;
        // The whole test reduces to a non-zero scale mode or a maximised, not fullscreen, window.
        // Nearest is used only for fullscreen with a scale mode and no CPU bilinear fallback.
        // Scale mode 0 in fullscreen leaves the stretch to the platform.
        if ((gScaleMode != 0 && bilinear) || maximizedWindow || gScaleMode != 0) {
            if (!gBackBuffer)
                return 0;
            SetBitmapHeader(rec, gBackBufferSize.w, gBackBufferSize.h);
            int nearest = !((gScaleMode != 0 && bilinear) || maximizedWindow);
            ScaleIntoBackBuffer(root, nearest, 0);
            BlitBackBuffer(win, gClientOffset.x, gClientOffset.y);
        } else {
            PlatRect dst = {gClientOffset.x, gClientOffset.y, gBackBufferSize.w, gBackBufferSize.h};
            PlatWindowStretchBlit(win, &pic, nullptr, &dst);
        }
        return 0;
    }

    gClientOffset.x = 0;
    gClientOffset.y = 0;
    // A windowed main picture whose size differs from the back buffer is scaled whole. Toned
    // tables are used only with bilinear and the logic thread mode, and the result is placed at
    // the root's position rather than centred.
    if (rec->index == 0 && (root->width != gBackBufferSize.w || root->height != gBackBufferSize.h)) {
        if (!gBackBuffer)
            return 0;
        SetBitmapHeader(rec, gBackBufferSize.w, gBackBufferSize.h);
        ScaleIntoBackBuffer(root, !bilinear, bilinear && gLogicThreadMode);
        BlitBackBuffer(win, (int32_t)root->x, (int32_t)root->y);
        return 0;
    }

    // 1:1: only the changed area. An area at the left edge that reaches the
    // bottom is copied with the full height of its columns.
    int32_t dstX = (int32_t)root->x + left, dstY = (int32_t)root->y + top;
    PlatRect src = {left, top, aw, ah};
    if (dstX == 0 && dstY > 0 && ah + dstY >= root->height) {
        src = PlatRect{left, 0, aw, root->height};
        dstX = left + (int32_t)root->x;
        dstY = (int32_t)root->y;
    }
    PlatWindowBlit(win, &pic, &src, dstX, dstY);
    return 0;
}

void RedrawWindowPicture(WindowRecord *rec)
{
    if (!rec)
        return;
    // `& 3` keeps any window index inside the four pending areas.
    int win = WindowHandleIndex(rec);
    if (win < 0 || !PlatWindowExists(win))
        return;
    LayerObject *root = RootPicture(rec);
    if (!root) {
        PaintBlack(rec, win);
    } else {
        Rect64 area = {0, 0, (int64_t)root->width - 1, (int64_t)root->height - 1};
        Rect64 &pending = gPendingPresentArea[rec->index & 3];
        // The pending area counts only when the present step asked for this paint, and it is
        // clipped to the picture.
        if (rec->needsPresent && !Rect64IsEmpty(pending))
            area = Rect64Intersect(pending, area);
        PresentWindowFrame(rec, rec->rootLayer, area);
    }
    // Reset after every paint, the black one included, so the next paint starts from no pending
    // area.
    gPendingPresentArea[rec->index & 3] = kRect64BoundsReset;
    rec->needsPresent = 0;
    PlatWindowPresent(win, (uint32_t)gFrameCount);
}
