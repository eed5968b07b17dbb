// Opening the SDL backend library beside the program.
#include "platform/backend.h"

#include <mutex>
#include <string>

#include "platform/audio/mixer.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_text.h"

static const PlatSdlHost kHost = {PlatPostMessage,
                                  PlatSendMessage,
                                  PlatPostQuit,
                                  PlatPendingMessageCount,
                                  PlatDropCreate,
                                  PlatUtf8ToCp932,
                                  UiBoxLayout,
                                  UiBoxKey,
                                  UiBoxMouse,
                                  UiBoxPaint,
                                  UiTextShutdown,
                                  PlatAudioMix,
                                  PlatAudioDeviceStarted,
                                  PlatAudioDeviceStopped};

const PlatBackend *PlatSdlBackendFrom(PlatSdlOpenFn open) { return open ? open(&kHost) : nullptr; }

static const PlatBackend *sBackend;
static PlatSdlInitErrorFn sInitError;
static std::string sLoadError;

const PlatBackend *PlatSdlBackend(void)
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::string dir;
        if (PlatExecutableDir(&dir) < 0) {
            sLoadError = "the program folder is unknown";
            return;
        }
        // Kept open to the end of the process, as SDL is.
        PlatDynLib *lib = PlatDynLibOpen((dir + "/libkotave_sdl.so").c_str());
        if (!lib) {
            sLoadError = PlatDynLibLastError();
            return;
        }
        sInitError = (PlatSdlInitErrorFn)PlatDynLibSymbol(lib, "KotaveSdlInitError");
        sBackend = PlatSdlBackendFrom((PlatSdlOpenFn)PlatDynLibSymbol(lib, "KotaveSdlOpen"));
        if (!sBackend)
            sLoadError = PlatDynLibLastError();
    });
    return sBackend;
}

const char *PlatSdlInitError(void)
{
    if (sBackend && sInitError)
        return sInitError();
    return sLoadError.c_str();
}
