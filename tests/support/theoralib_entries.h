// The Ogg Theora companion opened from the build's companions folder, with
// the entries tests and fuzz entries call.
#pragma once
#include <string>

#include "media/movie/theora_lib.h"
#include "platform/dynlib.h"

// Holds the opened library and one function pointer for each theoralib_ entry listed below. Each
// pointer has the type of the entry declared in theora_lib.h, so calls through it are
// type-checked. All are null until Open fills them.
struct TheoraLibEntries {
    PlatDynLib *lib = nullptr;
// For example, THEORALIB_ENTRY(m_create) declares a member m_create of type
// decltype(&theoralib_m_create), set to null.
#define THEORALIB_ENTRY(name) decltype(&theoralib_##name) name = nullptr;
    THEORALIB_ENTRY(m_create)
    THEORALIB_ENTRY(m_free)
    THEORALIB_ENTRY(m_load)
    THEORALIB_ENTRY(m_setvrevers)
    THEORALIB_ENTRY(m_totalframe)
    THEORALIB_ENTRY(m_decodeframe)
    THEORALIB_ENTRY(w_create)
    THEORALIB_ENTRY(w_free)
    THEORALIB_ENTRY(w_load)
    THEORALIB_ENTRY(w_decodesample)
    THEORALIB_ENTRY(w_nowsample)
#undef THEORALIB_ENTRY

    bool Open(void)
    {
        std::string path = std::string(KOTAVE_BUILD_DIR) + "/companions/libtheoralib.so";
        lib = PlatDynLibOpen(path.c_str());
        if (!lib)
            return false;
// Each lookup uses the full exported name, theoralib_ plus the member's name, and casts the result
// to the member's type. The return below needs every entry to be non-null.
#define THEORALIB_FIND(name) name = (decltype(name))PlatDynLibSymbol(lib, "theoralib_" #name);
        THEORALIB_FIND(m_create)
        THEORALIB_FIND(m_free)
        THEORALIB_FIND(m_load)
        THEORALIB_FIND(m_setvrevers)
        THEORALIB_FIND(m_totalframe)
        THEORALIB_FIND(m_decodeframe)
        THEORALIB_FIND(w_create)
        THEORALIB_FIND(w_free)
        THEORALIB_FIND(w_load)
        THEORALIB_FIND(w_decodesample)
        THEORALIB_FIND(w_nowsample)
#undef THEORALIB_FIND
        return m_create && m_free && m_load && m_setvrevers && m_totalframe && m_decodeframe && w_create &&
            w_free && w_load && w_decodesample && w_nowsample;
    }
    // Open returns false with lib still open when an entry is missing, so Close is wanted after
    // either answer. The entry pointers keep their values after Close and must not be called.
    void Close(void)
    {
        PlatDynLibClose(lib);
        lib = nullptr;
    }
};
