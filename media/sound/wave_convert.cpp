// Compressed WAVE to PCM: the FFmpeg library of ours, opened on first use.
#include "media/sound/wave_convert.h"

#include <cstring>
#include <mutex>
#include <string>

#include "core/error_codes.h"
#include "platform/dynlib.h"
#include "platform/program_library.h"
#include "platform/settings.h"

namespace {

WaveConvertFn sConvert;

// Once per run; when the library cannot be had every compressed file gets
// kErrSoundNoDecoder, and standard error says why once.
void OpenConverter(void)
{
    std::string why;
    PlatDynLib *lib = PlatOpenProgramLibrary(kWaveConvertLibrary, &why);
    if (lib) {
        sConvert = (WaveConvertFn)PlatDynLibSymbol(lib, "KotaveFfmpegConvertWave");
        if (!sConvert)
            why = PlatDynLibLastError();
    }
    if (!sConvert)
        PlatSayProblem("compressed WAVE files cannot be decoded: %s", why.c_str());
}

}  // namespace

int ConvertCompressedWave(const uint8_t *file, uint32_t size, ConvertedWave *out)
{
    std::memset(out, 0, sizeof *out);
    static std::once_flag once;
    std::call_once(once, OpenConverter);
    if (!sConvert)
        return kErrSoundNoDecoder;
    return sConvert(file, size, out);
}
