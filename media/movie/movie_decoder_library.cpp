// Opening the movie decoder's library on the first movie.
#include "media/movie/movie_decoder.h"

#include <mutex>
#include <string>

#include "platform/dynlib.h"
#include "platform/program_library.h"
#include "platform/settings.h"

namespace {

const MovieDecoderApi *sApi;

// Once per run; without the library every movie takes its failure path, and
// standard error says why once.
void OpenDecoderLibrary(void)
{
    std::string why;
    PlatDynLib *lib = PlatOpenProgramLibrary(kMovieDecoderLibrary, &why);
    if (lib) {
        MovieDecoderEntryFn entry = (MovieDecoderEntryFn)PlatDynLibSymbol(lib, "KotaveFfmpegMovieDecoder");
        if (entry)
            sApi = entry();
        else
            why = PlatDynLibLastError();
    }
    if (!sApi)
        PlatSayProblem("movies cannot be played: %s", why.c_str());
}

}  // namespace

const MovieDecoderApi *MovieDecoderOpenLibrary(void)
{
    static std::once_flag once;
    std::call_once(once, OpenDecoderLibrary);
    return sApi;
}
