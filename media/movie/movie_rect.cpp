/*
 * Applies a command's rectangle arguments to four int32 fields of a record and rescales rectangles
 * to window 0's shown size. ApplyRectArgs combines each given argument with its field through that
 * argument's assignment operator. DefaultMissingRectArgs then fills the fields that were left out
 * with 0, 0 and the game size. When window 0 is missing, the game size reads as 0 x 0.
 */
#include "media/movie/movie_rect.h"

#include <cmath>
#include <string>

#include "base/arith.h"
#include "core/display_state.h"
#include "core/window_records.h"
#include "platform/fs.h"
#include "script/machine/arg_decoder.h"

void ApplyRectArgs(const RectArgFields &r)
{
    for (int i = 0; i < 4; i++) {
        int p = ArgPos(r.firstId + i);
        if (p)
            *r.fields[i] =
                (int32_t)ApplyArithOp(gDecodedArgs.gArgAssignOp[p], *r.fields[i], gDecodedArgs.gArgValue[p]);
    }
}

void DefaultMissingRectArgs(const RectArgFields &r)
{
    const int64_t fallback[4] = {0, 0, GameWidth(), GameHeight()};
    for (int i = 0; i < 4; i++)
        if (!ArgPos(r.firstId + i))
            *r.fields[i] = (int32_t)fallback[i];
}

int64_t GameWidth(void) { return gWindows[0] ? gWindows[0]->width : 0; }

int64_t GameHeight(void) { return gWindows[0] ? gWindows[0]->height : 0; }

// For example, v 100 with part 960 and whole 640 gives 150; with whole 0 it gives 100.
int32_t ScaleToShown(int64_t v, int64_t part, int64_t whole)
{
    return (int32_t)(whole ? v * part / whole : v);
}

// The offset is half of the client size minus the back buffer size, plus the scaled position. For
// example, client 800, back buffer 640, x 10 and sx 1.25 give 80 + 12.5, truncated to 92.
MovieRect RectAfterResize(int32_t x, int32_t y, int32_t w, int32_t h, double sx, double sy)
{
    return MovieRect{(int32_t)std::trunc((gClientSize.w - gBackBufferSize.w) / 2 + x * sx),
                     (int32_t)std::trunc((gClientSize.h - gBackBufferSize.h) / 2 + y * sy),
                     ScaleToShown(w, gBackBufferSize.w, GameWidth()),
                     ScaleToShown(h, gBackBufferSize.h, GameHeight())};
}

int MovieHostWindow(void)
{
    int index = WindowHandleIndex(gWindows[0]);
    return index >= 0 ? index : 0;
}

// Only checks that the file opens; the file is closed again at once.
bool OpensForReading(const char *name)
{
    std::string native;
    PlatFile *f = nullptr;
    if (PlatResolvePath("", name, &native) < 0 || PlatFileOpen(native.c_str(), PLAT_OPEN_READ, &f) < 0)
        return false;
    PlatFileClose(f);
    return true;
}
