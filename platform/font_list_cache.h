// The saved copy of the installed-font list (platform/font_list.cpp).
//
// Reading fontconfig's configuration costs tens of milliseconds of processor
// time at every start, more than the rest of start-up before the first
// frame, and the first text waits for it. The list it gives changes only
// when what fontconfig reads changes, so the built list is kept in the
// user's cache folder ($XDG_CACHE_HOME/kotave, else ~/.cache/kotave) beside
// the identity (device, inode, size, modification and change times) of
// everything the list came from: each configuration file and folder read,
// each font and cache folder, the folders that would hold a configuration
// not there yet, the program itself, and the settings that steer
// fontconfig. A copy whose every identity still holds is the list fontconfig
// would give; any difference, or a copy that cannot be read whole, and the
// list is built from fontconfig again and the copy replaced.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One entry of the list as font_list.cpp keeps it.
struct FontListRecord {
    std::string name;  // code page 932
    uint8_t pitch;
    uint8_t script;
    std::string file;
    int faceIndex;
    std::string boldFile;  // empty: no bold face
    int boldFaceIndex;
};

// The entries of the saved copy when every identity it names still holds.
// 0, or -1 when there is no usable copy (out is then left empty).
int ReadFontListCache(std::vector<FontListRecord> *out);

// The clock file times are taken from, in nanoseconds.
int64_t FontListScanClockNs(void);

// Saves entries with the identities of `sources` (paths fontconfig read or
// would read; a path not there is kept through its nearest existing folder)
// and of the program. scanBeganNs (FontListScanClockNs) is when fontconfig
// began reading them: a source whose times are not clearly older is taken
// as changing, and nothing is saved. Replaces the copy atomically; a copy
// that cannot be written is left out. 0, or -1.
int WriteFontListCache(const std::vector<FontListRecord> &entries, const std::vector<std::string> &sources,
                       int64_t scanBeganNs);

// The file of the saved copy, or "" when the user has no cache folder.
std::string FontListCachePath(void);
