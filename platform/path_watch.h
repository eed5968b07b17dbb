// Knowing that names still stand for the same unchanged files without asking
// the system about each name every time.
//
// A watch asks the system to note every change to the files and folders on
// the way to each name it was given. The system notes a change inside the
// call that makes it (a write, a cut, a rename, a deletion, a new file), so
// a change whose call returned before PlatPathWatchUnchanged is called is
// always seen there, whichever thread or process made it: the answer is as
// fresh as asking the name itself, at the price of one look at the watch
// that costs less than a look at the name. Stores through a shared mapping
// are the exception: the system notes none, and they are seen once the
// writable descriptor the mapping was made from is closed (a mapping made
// before the watch and written through after it goes unseen).
//
// Where the system cannot promise that (no watch, too many watches, a name
// reached through a link or given relative to the current folder, a file
// system whose changes by others are not all noted, such as a network
// share), adding the name fails and the caller asks the name itself.
#pragma once

struct PlatPathWatch;

// nullptr when the system gives no watch (or gPlatPathWatchRefused is set).
PlatPathWatch *PlatPathWatchCreate(void);
void PlatPathWatchDestroy(PlatPathWatch *w);  // null does nothing
// Forgets every name added: their slots are given out again from 0. The
// system's watches stay, so that watching the same names again is cheap
// (ending a watch makes the system wait for its readers, milliseconds).
// Not while another thread looks.
void PlatPathWatchForget(PlatPathWatch *w);
// Starts watching the regular file a native path names and every folder on
// the way to it. Watch before opening the file: then nothing done between
// the two goes unseen. Returns the name's slot (0 or more), or a negative
// code when the name cannot be watched reliably.
int PlatPathWatchAdd(PlatPathWatch *w, const char *path);
// 1 while nothing has happened to the slot's name since it was added; 0 once
// something may have (the file written, cut, touched, renamed or deleted, its
// name taken by another file, a folder on its way renamed, deleted or
// changed, or notices lost), and from then on. 0 for a slot that is not one.
// Safe to call from several threads at once.
int PlatPathWatchUnchanged(PlatPathWatch *w, int slot);

// Set by tests: no watch is given and no name is watched, as on a system
// without watches.
extern int gPlatPathWatchRefused;
