// The font slots, the installed-font accessors and the glyph tables.
#include "graphics/text/font_slots.h"

#include <cstring>

#include "graphics/text/glyphs.h"
#include "platform/fonts.h"

FontSlotTable gFontSlotTable;
uint16_t gGlyphBitmapSides[kMaxFontSize + 1];
uint16_t gInkCounts[256];
uint8_t gCoverageAlpha[32];

namespace {

// The faces a slot starts on: the first when installed, else the last of the
// others that is.
const char *const kFallbackFaces[] = {kFontStdGothic, kFontMsPGothic, kFontMsMincho, kFontStdMincho};

// Set by InitFontListOnFirstUse: the slots' faces are chosen when a slot's
// face is first read or set.
uint8_t sSlotFacesPending;

// Starts every slot on its first default face installed (see InitFontList).
// Slots are read and set on the script thread alone, so the pending flag
// needs no lock; it is lowered once every slot has its face.
void ChooseSlotFaces(void)
{
    for (FontSlot &slot : gFontSlotTable.slots) {
        slot.font = 0;
        int index = PlatFontFind(kFontMsGothic);
        if (index < 0) {
            for (const char *face : kFallbackFaces) {
                int found = PlatFontFind(face);
                if (found >= 0)
                    index = found;
            }
        }
        if (index >= 0)
            slot.font = index;
    }
    sSlotFacesPending = 0;
}

FontSlot &Current(void)
{
    if (sSlotFacesPending)
        ChooseSlotFaces();
    return gFontSlotTable.slots[gFontSlotTable.current];
}

int BitCount4(int v) { return (v & 1) + (v >> 1 & 1) + (v >> 2 & 1) + (v >> 3 & 1); }

}  // namespace

void InitFontList(void)
{
    // Objects made for an earlier list would be found again by index.
    ReleaseGlyphSlotObjects();
    ChooseSlotFaces();
    gFontSlotTable.current = 0;
    InitTextRendering();
}

void InitFontListOnFirstUse(void)
{
    ReleaseGlyphSlotObjects();
    sSlotFacesPending = 1;
    gFontSlotTable.current = 0;
    InitTextRendering();
}

void InitTextRendering(void)
{
    for (int s = 0; s <= kMaxFontSize; s++)
        gGlyphBitmapSides[s] = (uint16_t)(64 + 32 * (s / 8));
    for (int v = 0; v < 256; v++)
        gInkCounts[v] = (uint16_t)((4 - BitCount4(v >> 4)) * 256 + (4 - BitCount4(v & 15)));
    for (int n = 0; n < 32; n++)
        gCoverageAlpha[n] = (uint8_t)(18 * n < 255 ? 18 * n : 255);
    for (FontSlot &slot : gFontSlotTable.slots) {
        slot.fontSize = 20;
        slot.secondSize = 20;
        slot.bold = 0;
        slot.colour = 0xFFFFFF;
        slot.secondColour = 0xFFFFFF;
        slot.gradientDirection = 1;
        slot.gradientVariant = 0;
        slot.smooth = 1;
        slot.extraStyle = 0;
    }
}

int GetFontCount(void) { return PlatFontCount(); }

const char *GetFontName(int index)
{
    const PlatFontFace *f = PlatFontAt(index);
    return f ? f->name : "";
}

int GetFontScriptFlag(int index)
{
    const PlatFontFace *f = PlatFontAt(index);
    return f ? f->script : (int)PLAT_FONT_SCRIPT_OTHER;
}

int SetCurrentFontSlot(int64_t slot)
{
    int32_t s = (int32_t)(uint32_t)(uint64_t)slot;
    if (s < 0 || s >= kFontSlotCount)
        return -1;
    gFontSlotTable.current = s;
    return 0;
}

int SelectFontByIndex(int64_t index)
{
    if (index < 0 || index >= GetFontCount())
        return 0;
    Current().font = (int32_t)index;
    return 1;
}

int SelectFontByName(const char *name)
{
    int index = PlatFontFind(name);
    if (index < 0)
        return 0;
    Current().font = index;
    return 1;
}

int GetSelectedFontIndex(void) { return Current().font; }

const char *GetSelectedFontName(void) { return GetFontName(Current().font); }

int IsSelectedFontProportional(void)
{
    const PlatFontFace *f = PlatFontAt(Current().font);
    return f ? f->pitch : (int)PLAT_FONT_PITCH_OTHER;
}
