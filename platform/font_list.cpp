// The list of installed font families, from fontconfig, with the Windows
// Japanese face names in front (platform/fonts.h).
#include "platform/fonts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "platform/font_ahead.h"
#include "platform/font_list_cache.h"
#include "platform/sync.h"
#include "platform/text.h"

// "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "ＭＳ Ｐ明朝", "標準ゴシック", "標準明朝"
const char kFontMsGothic[] = "\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E";
const char kFontMsPGothic[] = "\x82\x6C\x82\x72 \x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kFontMsMincho[] = "\x82\x6C\x82\x72 \x96\xBE\x92\xA9";
const char kFontMsPMincho[] = "\x82\x6C\x82\x72 \x82\x6F\x96\xBE\x92\xA9";
const char kFontStdGothic[] = "\x95\x57\x8F\x80\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kFontStdMincho[] = "\x95\x57\x8F\x80\x96\xBE\x92\xA9";

namespace {

typedef FontListRecord FontEntry;

struct FontList {
    std::vector<FontEntry> entries;
    std::vector<PlatFontFace> faces;  // views of entries
};

FontList sInstalled;
FontList sReplacement;
std::once_flag sInstalledOnce;  // sInstalled is built once, by whichever thread comes first
PlatThread *sPrefetch;          // the thread of PlatFontPrefetch until PlatFontEndPrefetch
int sUseReplacement;

// The Windows face names games ask for, with the Windows pitch, drawn by the
// installed family of the same design (its fontconfig name).
struct FaceAlias {
    const char *name;  // code page 932
    uint8_t pitch;
    const char *family;
};

const FaceAlias kFaceAliases[] = {
    {kFontMsGothic, PLAT_FONT_PITCH_FIXED, "IPAGothic"},
    {kFontMsPGothic, PLAT_FONT_PITCH_VARIABLE, "IPAPGothic"},
    {kFontMsMincho, PLAT_FONT_PITCH_FIXED, "IPAMincho"},
    {kFontMsPMincho, PLAT_FONT_PITCH_VARIABLE, "IPAPMincho"},
    {kFontStdGothic, PLAT_FONT_PITCH_FIXED, "IPAGothic"},
    {kFontStdMincho, PLAT_FONT_PITCH_FIXED, "IPAMincho"},
};

// One installed family while the list is gathered: the faces seen so far
// and the best regular and bold candidates.
struct FamilyScan {
    std::string family;  // fontconfig's first family name (UTF-8)
    std::string name;    // code page 932
    int nameIsJapanese;
    uint8_t pitch;
    uint8_t script;
    std::string file, boldFile;
    int faceIndex, boldFaceIndex;
    int regularRank, boldRank;  // lower is better, -1 none yet
};

// How far a face is from the upright, normal-width face of a weight.
int FaceRank(int slant, int width, int weight, int wantWeight)
{
    return (slant != FC_SLANT_ROMAN ? 100000 : 0) + std::abs(width - FC_WIDTH_NORMAL) * 100 +
        std::abs(weight - wantWeight);
}

// 1 when the face becomes the candidate. Equal ranks keep the smaller path,
// so that the same fonts give the same list whatever order fontconfig
// reports them in.
int TakeFace(std::string *file, int *index, int *rank, const char *path, int faceIndex, int newRank)
{
    if (*rank >= 0 && (newRank > *rank || (newRank == *rank && file->compare(path) <= 0)))
        return 0;
    *file = path;
    *index = faceIndex;
    *rank = newRank;
    return 1;
}

// The family name in code page 932: the Japanese one when the face has one
// that converts cleanly, else the first that does. 0, or -1 when none does.
int PickFamilyName(FcPattern *p, std::string *out, int *isJapanese)
{
    FcChar8 *family = nullptr;
    int found = 0;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &family) == FcResultMatch; i++) {
        FcChar8 *lang = nullptr;
        int japanese = FcPatternGetString(p, FC_FAMILYLANG, i, &lang) == FcResultMatch &&
            strncmp((const char *)lang, "ja", 2) == 0;
        if (found && (*isJapanese || !japanese))
            continue;
        std::string cp932;
        if (PlatUtf8ToCp932((const char *)family, &cp932) != 0 || cp932.empty())
            continue;
        *out = cp932;
        *isJapanese = japanese;
        found = 1;
    }
    return found ? 0 : -1;
}

void ScanFace(FcPattern *p, std::vector<FamilyScan> *families)
{
    FcChar8 *family = nullptr, *file = nullptr;
    if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch ||
        FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
        return;
    FamilyScan *f = nullptr;
    for (FamilyScan &s : *families) {
        if (s.family == (const char *)family) {
            f = &s;
            break;
        }
    }
    std::string name;
    int japanese = 0;
    int named = PickFamilyName(p, &name, &japanese) == 0;
    if (!f) {
        if (!named)
            return;
        families->push_back(FamilyScan{(const char *)family, name, japanese, PLAT_FONT_PITCH_VARIABLE,
                                       PLAT_FONT_SCRIPT_OTHER, "", "", 0, 0, -1, -1});
        f = &families->back();
    } else if (named && japanese && !f->nameIsJapanese) {
        f->name = name;
        f->nameIsJapanese = 1;
    }
    int index = 0, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL, weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    FcPatternGetInteger(p, FC_SLANT, 0, &slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &width);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
    if (TakeFace(&f->file, &f->faceIndex, &f->regularRank, (const char *)file, index,
                 FaceRank(slant, width, weight, FC_WEIGHT_REGULAR))) {
        // Pitch and script follow the face that draws the regular weight.
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(p, FC_SPACING, 0, &spacing);
        f->pitch = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL
            ? PLAT_FONT_PITCH_FIXED
            : PLAT_FONT_PITCH_VARIABLE;
        FcLangSet *langs = nullptr;
        f->script = FcPatternGetLangSet(p, FC_LANG, 0, &langs) == FcResultMatch &&
                FcLangSetHasLang(langs, (const FcChar8 *)"ja") != FcLangDifferentLang
            ? PLAT_FONT_SCRIPT_JAPANESE
            : PLAT_FONT_SCRIPT_OTHER;
    }
    if (weight >= FC_WEIGHT_DEMIBOLD)
        TakeFace(&f->boldFile, &f->boldFaceIndex, &f->boldRank, (const char *)file, index,
                 FaceRank(slant, width, weight, FC_WEIGHT_BOLD));
}

// Adds every path of a fontconfig list to out.
void AddPaths(FcStrList *list, std::vector<std::string> *out)
{
    for (FcChar8 *path; list && (path = FcStrListNext(list)) != nullptr;)
        out->push_back((const char *)path);
    if (list)
        FcStrListDone(list);
}

// What the list depends on besides the settings: the configuration files and
// folders read and the folders they sit in (where a new file would be read
// too), the font and cache folders, and the user's configuration files that
// fontconfig reads when they exist.
void CollectSources(FcConfig *config, std::vector<std::string> *sources)
{
    std::vector<std::string> read;
    AddPaths(FcConfigGetConfigFiles(config), &read);
    for (const std::string &path : read) {
        sources->push_back(path);
        size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0)
            sources->push_back(path.substr(0, slash));
    }
    AddPaths(FcConfigGetConfigDirs(config), sources);
    AddPaths(FcConfigGetFontDirs(config), sources);
    AddPaths(FcConfigGetCacheDirs(config), sources);
    const char *home = getenv("HOME");
    const char *configHome = getenv("XDG_CONFIG_HOME");
    std::string userConfig = configHome && configHome[0] == '/' ? configHome
        : home && home[0] == '/'                                ? std::string(home) + "/.config"
                                                                : "";
    if (!userConfig.empty()) {
        sources->push_back(userConfig + "/fontconfig/fonts.conf");
        sources->push_back(userConfig + "/fontconfig/conf.d");
    }
    if (home && home[0] == '/') {
        sources->push_back(std::string(home) + "/.fonts.conf");
        sources->push_back(std::string(home) + "/.fonts.conf.d");
    }
}

// Scans fontconfig's outline fonts; sources gets what the result came from.
// -1 when fontconfig has no configuration.
int ScanInstalledFamilies(std::vector<FamilyScan> *families, std::vector<std::string> *sources)
{
    FcConfig *config = FcInitLoadConfigAndFonts();
    if (!config)
        return -1;
    // Only outline fonts scale to any cell height.
    FcPattern *pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_FILE, FC_INDEX, FC_SPACING, FC_LANG,
                                            FC_SLANT, FC_WIDTH, FC_WEIGHT, (char *)nullptr);
    FcFontSet *set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    for (int i = 0; set && i < set->nfont; i++)
        ScanFace(set->fonts[i], families);
    int rc = set ? 0 : -1;
    if (set)
        FcFontSetDestroy(set);
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    CollectSources(config, sources);
    FcConfigDestroy(config);
    return rc;
}

FontEntry EntryOf(const FamilyScan &f, const char *name, uint8_t pitch, uint8_t script)
{
    return FontEntry{name, pitch, script, f.file, f.faceIndex, f.boldFile, f.boldFaceIndex};
}

void BuildFaceViews(FontList *list)
{
    list->faces.clear();
    for (const FontEntry &e : list->entries) {
        list->faces.push_back(PlatFontFace{e.name.c_str(), e.pitch, e.script, e.file.c_str(), e.faceIndex,
                                           e.boldFile.empty() ? nullptr : e.boldFile.c_str(),
                                           e.boldFaceIndex});
    }
}

void BuildInstalledList(void)
{
    // The saved copy, while everything it came from is as it was, is what
    // fontconfig would give (platform/font_list_cache.h).
    if (ReadFontListCache(&sInstalled.entries) == 0) {
        BuildFaceViews(&sInstalled);
        return;
    }
    std::vector<FamilyScan> families;
    std::vector<std::string> sources;
    int64_t began = FontListScanClockNs();
    int scanned = ScanInstalledFamilies(&families, &sources);
    std::sort(families.begin(), families.end(), [](const FamilyScan &a, const FamilyScan &b) {
        return a.name != b.name ? a.name < b.name : a.family < b.family;
    });
    std::vector<FontEntry> &out = sInstalled.entries;
    out.clear();
    for (const FaceAlias &a : kFaceAliases) {
        const FamilyScan *target = nullptr;
        for (const FamilyScan &f : families) {
            if (f.name == a.name) {  // the Windows font itself is installed
                target = &f;
                break;
            }
            if (!target && f.family == a.family)
                target = &f;
        }
        if (target)
            out.push_back(EntryOf(*target, a.name, a.pitch, PLAT_FONT_SCRIPT_JAPANESE));
    }
    // A name already listed (a Windows font installed under its own name, two
    // families spelled alike in code page 932) is listed once.
    for (const FamilyScan &f : families) {
        int taken = 0;
        for (size_t i = 0; i < out.size() && !taken; i++)
            taken = out[i].name == f.name;
        if (!taken)
            out.push_back(EntryOf(f, f.name.c_str(), f.pitch, f.script));
    }
    BuildFaceViews(&sInstalled);
    // A scan that failed is not kept: the next run asks fontconfig again.
    if (scanned == 0)
        WriteFontListCache(out, sources, began);
}

const FontList &ActiveList(void)
{
    if (sUseReplacement)
        return sReplacement;
    std::call_once(sInstalledOnce, BuildInstalledList);
    return sInstalled;
}

// The prefetch thread's work: the list, then the face the slots start on
// (graphics/text/font_slots.cpp: the first "ＭＳ ゴシック" of the installed
// list), opened for the first text to take.
void Prefetch(void *)
{
    std::call_once(sInstalledOnce, BuildInstalledList);
    for (const PlatFontFace &f : sInstalled.faces) {
        if (strcmp(f.name, kFontMsGothic) == 0) {
            PlatFontOpenAhead(f.file, f.faceIndex);
            break;
        }
    }
}

}  // namespace

void PlatFontPrefetch(void)
{
    if (sPrefetch)
        return;
    // Without a thread the first use builds the list, as it always may.
    sPrefetch = PlatThreadStart(Prefetch, nullptr);
}

void PlatFontEndPrefetch(void)
{
    if (sPrefetch)
        PlatThreadJoin(sPrefetch);
    sPrefetch = nullptr;
}

int PlatFontReloadInstalled(void)
{
    PlatFontEndPrefetch();
    std::call_once(sInstalledOnce, [] {});
    BuildInstalledList();
    return (int)sInstalled.faces.size();
}

int PlatFontCount(void) { return (int)ActiveList().faces.size(); }

const PlatFontFace *PlatFontAt(int index)
{
    const FontList &list = ActiveList();
    if (index < 0 || (size_t)index >= list.faces.size())
        return nullptr;
    return &list.faces[(size_t)index];
}

int PlatFontFind(const char *nameCp932)
{
    if (!nameCp932)
        return -1;
    const FontList &list = ActiveList();
    for (size_t i = 0; i < list.faces.size(); i++) {
        if (strcmp(list.faces[i].name, nameCp932) == 0)
            return (int)i;
    }
    return -1;
}

int PlatFontUseList(const PlatFontFace *faces, int count)
{
    sReplacement.entries.clear();
    sUseReplacement = faces != nullptr;
    for (int i = 0; faces && i < count; i++) {
        const PlatFontFace &f = faces[i];
        sReplacement.entries.push_back(FontEntry{f.name ? f.name : "", f.pitch, f.script,
                                                 f.file ? f.file : "", f.faceIndex,
                                                 f.boldFile ? f.boldFile : "", f.boldFaceIndex});
    }
    BuildFaceViews(&sReplacement);
    return 0;
}
