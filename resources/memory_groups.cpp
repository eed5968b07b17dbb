// Memory file groups: loading files into them, moving and dropping entries.
#include "resources/memory_groups.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/cp932.h"
#include "core/engine_lock.h"
#include "core/errors.h"

namespace {

// The entry of the group named name, or -1. The caller holds the lock.
int FindGroupEntry(const MemoryFileGroup &grp, const char *name)
{
    for (int s = 0; s < grp.count; s++) {
        if (grp.slots[s].name && CompareNoCaseCp932(grp.slots[s].name, name) == 0)
            return s;
    }
    return -1;
}

// Puts slot after the group's last entry. The caller holds the lock and has
// made room.
void AppendMemoryFile(MemoryFileGroup &grp, const MemoryFileSlot &slot)
{
    // There is no bound check here, and the caller has ensured that count is below the slot
    // array's size.
    grp.slots[grp.count++] = slot;
    grp.byteTotal += slot.size;
}

void FreeSlot(MemoryFileSlot *slot)
{
    // The slot is zeroed after its memory is freed, so a second FreeSlot on it frees nothing.
    std::free(slot->name);
    std::free(slot->data);
    *slot = MemoryFileSlot{};
}

}  // namespace

MemoryFileSlot RemoveMemoryFile(int group, int entry)
{
    EngineLockGuard lock;
    MemoryFileSlot taken = {};
    if (group < 0 || group >= kMemoryFileGroupCount)
        return taken;
    MemoryFileGroup &grp = gMemoryFileGroups[group];
    if (entry < 0 || entry >= grp.count)
        return taken;
    taken = grp.slots[entry];
    // The later entries move down one place and keep their load order. For example, with count 5
    // and entry 1, slots 2–4 become 1–3, count becomes 4 and slot 4 is cleared.
    std::memmove(&grp.slots[entry], &grp.slots[entry + 1],
                 sizeof(MemoryFileSlot) * (size_t)(grp.count - entry - 1));
    grp.count--;
    // The vacated last slot is cleared so it keeps no copy of a pointer that the moved entry now
    // owns.
    grp.slots[grp.count] = MemoryFileSlot{};
    grp.byteTotal -= taken.size;
    return taken;
}

int LoadFileIntoMemoryGroup(int group, const char *name, int resourceClass)
{
    if (group < 0 || group >= kMemoryFileGroupCount)
        return -1;
    char lookup[kResourceNameMax * 4];
    // The name is copied because ResolveResourceFile rewrites its name argument in place.
    BoundedCopyCp932(lookup, sizeof lookup, name ? name : "");
    char fullName[kResourceNameMax];
    FileSourceRecord record = {};
    int found = ResolveResourceFile(&record, fullName, lookup, resourceClass);
    if (found < 0)
        return -1;
    // A name that no source holds still returns success, with nothing kept.
    if (found > 0)
        return 0;
    MemoryFileGroup &grp = gMemoryFileGroups[group];
    {
        EngineLockGuard lock;
        int held = FindGroupEntry(grp, fullName);
        if (held >= 0) {
            // A file already held is taken out and appended again, which makes it the newest; the
            // byte total comes out unchanged.
            AppendMemoryFile(grp, RemoveMemoryFile(group, held));
            return 0;
        }
    }
    // The read below runs without the lock, since loose and pack reads do not touch the groups.
    record.data = nullptr;
    record.size = 0;
    if (ReadFileSource(&record, fullName) != 0 || !record.data) {
        std::free(record.data);
        return -1;
    }
    MemoryFileSlot slot = {};
    slot.name = (char *)KtMalloc(kResourceNameMax + 1);
    if (!slot.name) {
        std::free(record.data);
        ReportErrorNoArgs(kErrOutOfMemory, kFatal);
        return -1;
    }
    BoundedCopyCp932(slot.name, kResourceNameMax + 1, fullName);
    slot.size = record.size;
    slot.data = record.data;
    slot.typeCode = record.typeCode;

    // This lock lasts to the end of the function and covers both the eviction and the append.
    EngineLockGuard lock;
    // For example, a group holding 512 files drops slot 0, the oldest, and the new file lands at
    // index 511.
    if (grp.count >= kMemoryGroupEntryLimit) {
        MemoryFileSlot oldest = RemoveMemoryFile(group, 0);
        FreeSlot(&oldest);
    }
    AppendMemoryFile(grp, slot);
    return 0;
}

void FreeMemoryFileGroups(void)
{
    EngineLockGuard lock;
    for (MemoryFileGroup &grp : gMemoryFileGroups) {
        for (int s = 0; s < grp.count; s++)
            FreeSlot(&grp.slots[s]);
        grp.count = 0;
        grp.byteTotal = 0;
    }
}
