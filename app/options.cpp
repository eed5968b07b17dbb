// Option files and the command line.
#include "app/options.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/process_entry.h"
#include "base/alloc.h"
#include "base/cp932.h"
#include "core/display_state.h"
#include "core/errors.h"
#include "core/shared_settings.h"
#include "platform/dialogs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/text.h"

namespace {

// A shared placeholder for empty slots. It is never freed, and FreeCommandLine skips it by
// comparing addresses.
char sEmptyText[2] = {0, 0};

// A null argument is copied as empty text. The converted text ends in two zero bytes. Null is
// returned on allocation failure with nothing reported, and the caller then puts sEmptyText in the
// slot.
char *CopyArgument(const char *arg)
{
    std::string cp932;
    PlatUtf8ToCp932(arg ? arg : "", &cp932);
    char *s = (char *)KtMalloc(cp932.size() + 2);
    if (!s) {
        return nullptr;
    }
    memcpy(s, cp932.c_str(), cp932.size() + 1);
    s[cp932.size() + 1] = 0;
    return s;
}

// A 0/1 option: any other value keeps the setting.
void TakeFlag(uint8_t *setting, uint32_t value)
{
    if (value <= 1) {
        *setting = (uint8_t)value;
    }
}

// Joins the program folder and the file name with exactly one '/': a folder "/game" or "/game/"
// with "ktcfg.dat" gives "/game/ktcfg.dat". It always returns 0.
int OptionFilePath(const char *fileName, std::string *path)
{
    *path = gExeDirNative;
    if (path->empty() || path->back() != '/') {
        path->push_back('/');
    }
    path->append(fileName);
    return 0;
}

}  // namespace

int CopyCommandLine(int argc, char **argv)
{
    // A previous copy is freed first, so calling again does not leak.
    FreeCommandLine();
    // count leaves out the program name and is capped. argc 3 gives 2, with slots 0 to 2 copied
    // and the rest empty; argc 0 gives 0, with slot 0 empty.
    int count = argc - 1;
    if (count < 0) {
        count = 0;
    }
    if (count > kCommandLineMaxArgs) {
        count = kCommandLineMaxArgs;
    }
    for (int i = 0; i <= count; i++) {
        // Slot 0 takes the program name. A null argv or a missing argument becomes an empty copy.
        gCommandLine.slot[i] = CopyArgument(i < argc && argv ? argv[i] : "");
        if (!gCommandLine.slot[i]) {
            gCommandLine.slot[i] = sEmptyText;
        }
    }
    for (int i = count + 1; i < kCommandLineSlots; i++) {
        gCommandLine.slot[i] = sEmptyText;
    }
    gCommandLine.count = count;
    return 0;
}

void FreeCommandLine(void)
{
    for (int i = 0; i < kCommandLineSlots; i++) {
        if (gCommandLine.slot[i] && gCommandLine.slot[i] != sEmptyText) {
            free(gCommandLine.slot[i]);
        }
        // Slots end null, not the empty text, until CopyCommandLine runs again.
        gCommandLine.slot[i] = nullptr;
    }
    gCommandLine.count = 0;
}

void ResetEngineOptions(void)
{
    // ApplyEngineOptions later changes these only for values in range, except the tile bounds and
    // sampler filters, which it always sets.
    gMovieUseDirectShow = 1;
    gUseSse = 1;
    gUseSse2 = 1;
    gMultiThreadedDrawing = 1;
    gFullscreenChangesMode = 1;
    gScaleMode = 1;
    gTextureStageMode.cpuFallback = 1;
    gCaptionDoubleClickOption = 0;
    gOption10 = 0;
    gNoHardwareVertexProcessing = 0;
    gTextureFormat = 21;
    gTextureBitsPerPixel = 32;
    gDitherTextures = 1;
    gDisableDesktopComposition = 0;
    gTileBounds[0] = gTileBounds[1] = 0;
    gSamplerFilters[0] = 1;
    gSamplerFilters[1] = 1;
    gSamplerFilters[2] = 0;
    BoundedCopyCp932(gSaveFolder, sizeof gSaveFolder, "save\\");
    gSaveFolderMode = 0;
}

int ReadOptionValues(const char *fileName, uint32_t *values)
{
    // values is zeroed first, so a missing file returns -1 with all values 0.
    memset(values, 0, kOptionValueCount * sizeof(uint32_t));
    std::string path;
    OptionFilePath(fileName, &path);
    PlatFile *f = nullptr;
    if (PlatFileOpen(path.c_str(), PLAT_OPEN_READ, &f) != 0) {
        return -1;
    }
    uint8_t bytes[kOptionFileBytes];
    memset(bytes, 0, sizeof bytes);
    size_t got = 0;
    // Reading stops when the buffer is full, at end of file or on an error. A short file leaves
    // the remaining bytes 0, so its missing values read as 0.
    while (got < sizeof bytes) {
        int64_t n = PlatFileRead(f, bytes + got, sizeof bytes - got);
        if (n <= 0) {
            break;
        }
        got += (size_t)n;
    }
    PlatFileClose(f);
    for (int i = 0; i < kOptionValueCount; i++) {
        const uint8_t *p = bytes + i * 4;
        // The values are little-endian: bytes 01 02 00 00 give 0x201, which is 513.
        values[i] = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    }
    return 0;
}

void ApplyEngineOptions(const uint32_t *v)
{
    TakeFlag(&gMovieUseDirectShow, v[0]);
    TakeFlag(&gUseSse, v[2]);
    TakeFlag(&gUseSse2, v[3]);
    // Any nonzero value turns this on, unlike the 0/1 flags, which ignore other values.
    gMultiThreadedDrawing = v[4] == 0 ? 0 : 1;
    // This option is inverted: 0 turns mode changes on, 1 turns them off, and anything else keeps
    // the setting.
    if (v[6] == 0) {
        gFullscreenChangesMode = 1;
    } else if (v[6] == 1) {
        gFullscreenChangesMode = 0;
    }
    // File values 0 to 3 map to modes 1, 2, 3 and 0, so 3 gives 0. Larger values keep the current
    // mode.
    static const uint8_t kScaleModes[4] = {1, 2, 3, 0};
    if (v[7] <= 3) {
        gScaleMode = kScaleModes[v[7]];
    }
    // Values 0 to 2 turn the fallback on, 3 turns it off, and others keep it.
    if (v[8] <= 2) {
        gTextureStageMode.cpuFallback = 1;
    } else if (v[8] == 3) {
        gTextureStageMode.cpuFallback = 0;
    }
    TakeFlag(&gCaptionDoubleClickOption, v[9]);
    // The value is stored as given only when it is 0 or 1.
    if (v[10] <= 1) {
        gOption10 = v[10];
    }
    TakeFlag(&gNoHardwareVertexProcessing, v[12]);
    // 1 selects the 16-bit texture format and 0 the 32-bit one. Any other value keeps both
    // settings, so they always change together.
    if (v[13] == 1) {
        gTextureFormat = 26;
        gTextureBitsPerPixel = 16;
    } else if (v[13] == 0) {
        gTextureFormat = 21;
        gTextureBitsPerPixel = 32;
    }
    TakeFlag(&gDitherTextures, v[14]);
    TakeFlag(&gDisableDesktopComposition, v[22]);
    // These are set whatever the file says.
    gTileBounds[0] = 512;
    gTileBounds[1] = 256;
    gSamplerFilters[0] = 1;
    gSamplerFilters[1] = 1;
    gSamplerFilters[2] = 0;
}

int ReadEngineOptions(void)
{
    uint32_t values[kOptionValueCount];
    // A missing file is not an error: the defaults stay and 0 is returned.
    if (ReadOptionValues("ktcfg.dat", values) != 0) {
        return 0;
    }
    ApplyEngineOptions(values);
    return 0;
}

int ChooseSaveFolder(void)
{
    uint32_t values[kOptionValueCount];
    uint32_t mode = 0;
    // The mode comes from value 21. A missing file or a value above 3 gives mode 0, the relative
    // "save\\" folder.
    if (ReadOptionValues("ktsfs.dat", values) == 0 && values[21] <= 3) {
        mode = values[21];
    }
    char tail[128];
    // The tail is built from two fixed names and appended to the base folder the mode picks. Mode
    // 3 puts it under a "My Games" folder in the documents folder.
    FormatText(tail, sizeof tail, "\\%s_SaveData\\%s\\save\\", "MOSSLIGHT", "TIDEFERN_B5");
    switch (mode) {
    case 1:
        FormatText(gSaveFolder, sizeof gSaveFolder, "%s%s", (const char *)gAppDataDir, (const char *)tail);
        break;
    case 2:
        FormatText(gSaveFolder, sizeof gSaveFolder, "%s%s", (const char *)gDocumentsDir, (const char *)tail);
        break;
    case 3:
        FormatText(gSaveFolder, sizeof gSaveFolder, "%s\\My Games%s", (const char *)gDocumentsDir,
                   (const char *)tail);
        break;
    default: BoundedCopyCp932(gSaveFolder, sizeof gSaveFolder, "save\\"); break;
    }
    gSaveFolderMode = mode;
    return 0;
}

// The settings tool lies beside the program. It is started with an explicit
// program path and argument vector; no shell sees either.
int StartSettingsTool(void)
{
    std::string path;
    OptionFilePath("tessaly.exe", &path);
    const char *argv[] = {path.c_str(), "/ktcfg", nullptr};
    // The spawn's result is returned, but RunCommandLineAction returns 1 whatever it is.
    return PlatSpawn(path.c_str(), argv, 0, nullptr);
}

int RunCommandLineAction(void)
{
    // Only the first argument is checked. With no arguments it is empty, and neither action runs.
    const char *arg = gCommandLine.count >= 1 ? gCommandLine.slot[1] : "";
    if (CompareNoCaseCp932(arg, "/ktcfg") == 0) {
        StartSettingsTool();
        return 1;
    }
    if (CompareNoCaseCp932(arg, "/info") == 0) {
        // Longer than a formatted message may be: shown as it is, as
        // information ("情報"), not under the default caption of errors.
        PlatMessageBox(-1, "\x8F\xEE\x95\xF1", kLicenceText, PLAT_MB_OK | PLAT_MB_ICONINFORMATION);
        return 1;
    }
    return 0;
}

// RunCommandLineAction passes this text as the message box body for "/info".
const char kLicenceText[] =
    "This program uses the following libraries.\n"
    "\n"
    "zlib - Copyright (C) 1995-2024 Jean-loup Gailly and Mark Adler. zlib licence.\n"
    "libpng - Copyright (c) 1995-2024 The PNG Reference Library Authors. "
    "PNG Reference Library License version 2.\n"
    "libjpeg - This software is based in part on the work of the Independent JPEG Group "
    "(libjpeg-turbo: IJG licence, Modified BSD licence, zlib licence).\n"
    "Ogg Vorbis (libogg, libvorbis) - Copyright (c) 2002-2020 Xiph.org Foundation. "
    "BSD-style licence.\n"
    "Snappy - Copyright 2011 Google Inc. BSD-style licence.\n"
    "libwebp - Copyright (c) 2010 Google Inc. BSD-style licence.\n"
    "libtheora - Copyright (c) 2002-2009 Xiph.org Foundation. BSD-style licence.\n"
    "SDL2 - Copyright (C) 1997-2024 Sam Lantinga. zlib licence.\n"
    "libX11, libXext - Copyright (C) the X.Org Foundation and others. MIT licence.\n"
    "FreeType - Portions of this software are copyright (C) The FreeType Project "
    "(www.freetype.org). All rights reserved. FreeType License.\n"
    "Fontconfig - Copyright (C) 2000-2007 Keith Packard and others. MIT-style licence.\n"
    "FFmpeg (libavcodec, libavformat, libavutil, libswresample, libswscale) - Copyright (c) "
    "2000-2024 the FFmpeg developers. GNU Lesser General Public License version 2.1 or later.\n"
    "GLib (GIO) - Copyright (C) 1995-2024 the GLib authors. GNU Lesser General Public License "
    "version 2.1 or later.\n"
    "libglvnd (libEGL, libGLESv2) and Mesa - Copyright (c) NVIDIA Corporation, Brian Paul and "
    "others. MIT-style licences.\n"
    "SQLite - public domain. D-Bus (libdbus-1) - Copyright (C) Red Hat, Inc. and others. "
    "Academic Free License 2.1.\n"
    "\n"
    "The BSD-style licences permit redistribution with or without modification, provided that "
    "the copyright notice, the conditions and the disclaimer are retained; the software is "
    "provided \"as is\" without warranty. FFmpeg, GLib and D-Bus are the system's shared "
    "libraries, which their licences let a user replace.";
