// The screen saver's preview, headless: windows of "another program" that
// tests declare, the preview drawn into a surface of its parent's size, and
// the parent's end that tests bring about.
#include "platform/headless/headless.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/preview.h"

namespace {

// Preview waiters sleep on the condition variable until a paint is pending, the parent is gone, or
// the preview has ended; every change to those wakes them.
std::mutex sPreviewMutex;
std::condition_variable sPreviewCv;
std::map<uint64_t, std::pair<int, int>> sForeign;  // id -> client size
HeadlessPreview sPreview;
int sPaintPending;
// For each engine window index, the foreign window it draws into; a reset sets every entry to 0.
uint64_t sDrawInto[PLAT_WINDOW_COUNT];

}  // namespace

void PlatHeadlessAddForeignWindow(uint64_t id, int w, int h)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    sForeign[id] = {w, h};
}

void PlatHeadlessDestroyForeignWindow(uint64_t id)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    sForeign.erase(id);
    // Destroying the preview's parent marks it gone and wakes any waiter, so HeadlessPreviewWait
    // returns DESTROYED.
    if (sPreview.exists && sPreview.parent == id)
        sPreview.parentGone = 1;
    sPreviewCv.notify_all();
}

int PlatHeadlessGetPreview(HeadlessPreview *out)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    *out = sPreview;
    return sPreview.exists ? 0 : -1;
}

// The parent must have been declared as a foreign window, and the preview takes its client size.
int HeadlessPreviewCreate(uint64_t parent)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    auto it = sForeign.find(parent);
    if (it == sForeign.end())
        return PLAT_ERR;
    sPreview = HeadlessPreview{};
    sPreview.exists = 1;
    sPreview.parent = parent;
    sPreview.width = it->second.first;
    sPreview.height = it->second.second;
    sPreview.surface.assign((size_t)sPreview.width * sPreview.height * 4, 0);
    // The surface is width*height pixels of 4 bytes: the first three bytes of each pixel start at
    // 0 and the fourth at 255.
    for (size_t i = 3; i < sPreview.surface.size(); i += 4)
        sPreview.surface[i] = 255;
    // The first wait after creation reports a paint.
    sPaintPending = 1;
    return 0;
}

int HeadlessPreviewDraw(const PlatPicture *pic)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    if (!sPreview.exists || sPreview.ended)
        return PLAT_ERR;
    // Clears the first three bytes of every pixel and leaves the fourth as it is.
    for (size_t i = 0; i < sPreview.surface.size(); i += 4)
        sPreview.surface[i] = sPreview.surface[i + 1] = sPreview.surface[i + 2] = 0;
    if (pic) {
        // The picture is clipped to the preview. An 800x600 picture drawn into a 640x480 preview
        // copies 480 rows of 2560 bytes each.
        int w = pic->width < sPreview.width ? pic->width : sPreview.width;
        int h = pic->height < sPreview.height ? pic->height : sPreview.height;
        for (int y = 0; y < h; y++)
            memcpy(&sPreview.surface[(size_t)y * sPreview.width * 4], pic->pixels + (size_t)y * pic->stride,
                   (size_t)w * 4);
    }
    sPreview.draws++;
    return 0;
}

int HeadlessPreviewWait(void)
{
    std::unique_lock<std::mutex> g(sPreviewMutex);
    sPreviewCv.wait(g, [] { return sPaintPending || sPreview.parentGone || sPreview.ended; });
    // A paint is reported once per pending paint; once the parent is gone or the preview has
    // ended, every wait returns DESTROYED. Only creation sets a pending paint, so a second wait
    // blocks until one of those ends the preview.
    if (sPaintPending && !sPreview.parentGone && !sPreview.ended) {
        sPaintPending = 0;
        return PLAT_PREVIEW_PAINT;
    }
    return PLAT_PREVIEW_DESTROYED;
}

void HeadlessPreviewDestroy(void)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    sPreview.ended = 1;
    sPreviewCv.notify_all();
}

void HeadlessPreviewReset(void)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    sForeign.clear();
    sPreview = HeadlessPreview{};
    sPaintPending = 0;
    for (uint64_t &id : sDrawInto)
        id = 0;
    sPreviewCv.notify_all();
}

int HeadlessWindowDrawInto(int index, uint64_t foreign)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    // The target must be a declared foreign window.
    if (sForeign.find(foreign) == sForeign.end())
        return PLAT_ERR;
    sDrawInto[index] = foreign;
    return 0;
}

uint64_t HeadlessDrawnInto(int index)
{
    std::lock_guard<std::mutex> g(sPreviewMutex);
    return sDrawInto[index];
}
