// Opening the SDL backend library.
#include "platform/backend.h"

#include <mutex>
#include <string>

#include "platform/audio/mixer.h"
#include "platform/dynlib.h"
#include "platform/overlay.h"
#include "platform/program_library.h"
#include "platform/text.h"
#include "platform/ui/input_dialog.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/ui_text.h"

// Host functions handed to the library's open entry, so the library calls back into the program
// for messages, dialogs, menus, audio mixing and overlays; they are matched to PlatSdlHost's
// fields by position, so the order must follow that struct, and static storage keeps the table
// alive for as long as the library holds it.
static const PlatSdlHost kHost = {PlatPostMessage,
                                  PlatSendMessage,
                                  PlatPostQuit,
                                  PlatPendingMessageCount,
                                  PlatTerminationSignalled,
                                  PlatDropCreate,
                                  PlatUtf8ToCp932,
                                  UiBoxLayout,
                                  UiBoxKey,
                                  UiBoxMouse,
                                  UiBoxPaint,
                                  UiTextShutdown,
                                  UiPopupOpen,
                                  UiPopupKey,
                                  UiPopupMouse,
                                  UiPopupPaint,
                                  UiInputLayout,
                                  UiInputKey,
                                  UiInputText,
                                  UiInputCompose,
                                  UiInputMouse,
                                  UiInputWheel,
                                  UiInputPaint,
                                  UiTextDialogLayout,
                                  UiEditOpen,
                                  UiEditInsert,
                                  UiEditKey,
                                  UiEditCompose,
                                  UiEditPaint,
                                  UiBarLayout,
                                  UiBarHit,
                                  UiBarTitleEnabled,
                                  UiBarSubmenu,
                                  UiBarPaint,
                                  PlatAudioMix,
                                  PlatAudioDeviceStarted,
                                  PlatAudioDeviceStopped,
                                  PlatOverlayDrawnCount,
                                  PlatOverlayComposite};

// Stays null if the open failed, for good, since call_once runs OpenLibrary only once.
static const PlatBackend *sBackend;
static PlatSdlInitErrorFn sInitError;
// Why loading failed: the library could not be opened, or the open entry was missing or returned
// null.
static std::string sLoadError;

// The library's entries, from the program (when it was linked with the
// library, as the window tests are) or from the library beside the program.
static void OpenLibrary(void)
{
    // The process is searched first; if it lacks KotaveSdlOpen, both entries come from the library
    // file instead.
    void *open = PlatProcessSymbol("KotaveSdlOpen");
    void *initError = PlatProcessSymbol("KotaveSdlInitError");
    if (!open) {
        std::string why;
        PlatDynLib *lib = PlatOpenProgramLibrary("libkotave_sdl.so", &why);
        if (!lib) {
            sLoadError =
                "libkotave_sdl.so, the window library beside the program, cannot be loaded (" + why + ")";
            return;
        }
        // A library without KotaveSdlOpen leaves open null, so sBackend stays null and the reason
        // comes from PlatDynLibLastError.
        open = PlatDynLibSymbol(lib, "KotaveSdlOpen");
        initError = PlatDynLibSymbol(lib, "KotaveSdlInitError");
    }
    sInitError = (PlatSdlInitErrorFn)initError;
    sBackend = open ? ((PlatSdlOpenFn)open)(&kHost) : nullptr;
    if (!sBackend)
        sLoadError = PlatDynLibLastError();
}

// Safe to call from several threads; every call returns the same pointer, null when loading
// failed.
const PlatBackend *PlatSdlBackend(void)
{
    static std::once_flag once;
    std::call_once(once, OpenLibrary);
    return sBackend;
}

const char *PlatSdlInitError(void)
{
    // Once the backend is open, its own reporter explains startup failures; otherwise the recorded
    // load reason, empty if none was recorded (also before PlatSdlBackend is first called).
    if (sBackend && sInitError)
        return sInitError();
    return sLoadError.c_str();
}
