// Memory file groups: the four groups of whole files that the file command
// loads and that every resource lookup searches first (resources/
// file_sources.h holds the record, gMemoryFileGroups). Scripts number the
// groups 1 to 4; here they are 0 to 3. A group keeps at most
// kMemoryGroupEntryLimit files in load order, oldest first, with their count
// and the total of their sizes.
//
// The script thread alone changes the groups; the sound thread reads them
// through the file sources. Both do so holding gEngineLock.
#pragma once
#include "resources/file_sources.h"

constexpr int kMemoryGroupEntryLimit = 512;

// Looks name up over the file sources with the default extensions of
// resourceClass (ResourceImage or ResourceSound) and keeps the file in the
// group. A file the group holds already moves to its end, not read again; a
// full group drops its oldest file first. 0, also when no source holds the
// name (nothing is kept); -1 for a group outside 0..3, or when the lookup or
// the read failed (the file sources report those).
int LoadFileIntoMemoryGroup(int group, const char *name, int resourceClass);

// Takes entry out of the group: the later entries move one place down, the
// count and the byte total drop. The entry (its name and bytes now the
// caller's) is returned; an entry outside the group gives an empty one.
MemoryFileSlot RemoveMemoryFile(int group, int entry);

// Frees every file of the four groups and empties them.
void FreeMemoryFileGroups(void);
