// Opening the sound device, and the box that names why it did not open.
#include "media/sound/sound_device.h"

#include "core/errors.h"
#include "platform/audio.h"
#include "platform/window.h"

// Set to 1 only by a successful InitDirectSound and cleared only by ReleaseSoundDevice.
uint8_t gDirectSound;

namespace {

// "サウンド初期化エラー"
const char kCaption[] = "\x83T\x83"
                        "E\x83\x93\x83h\x8F\x89\x8A\xFA\x89\xBB\x83G\x83\x89\x81[";
// "サウンドリソースが使用中でした。他の音楽プレーヤー等、起動、常駐しているソフトがあれば終了させてください。"
const char kAllocatedText[] =
    "\x83T\x83"
    "E\x83\x93\x83h\x83\x8A\x83\x5C\x81[\x83X\x82\xAA\x8Eg\x97p\x92\x86\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\x91\xBC\x82\xCC\x89\xB9\x8Ay\x83v\x83\x8C\x81[\x83\x84\x81[\x93\x99\x81"
    "A\x8BN\x93\xAE\x81"
    "A\x8F\xED\x92\x93\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x83\x5C\x83t\x83g\x82\xAA\x82\xA0\x82\xEA\x82\xCE\x8FI"
    "\x97\xB9\x82\xB3\x82\xB9\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
    "B";
// "利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要があります。"
const char kNoDriverText[] =
    "\x97\x98\x97p\x89\xC2\x94\x5C\x82\xC8\x83T\x83"
    "E\x83\x93\x83h\x83h\x83\x89\x83"
    "C\x83o\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81"
    "B\x8BN\x93\xAE\x82\xC9\x82\xCD\x83T\x83"
    "E\x83\x93\x83h\x8B@\x94\x5C\x82\xAA\x90\xB3\x8F\xED\x82\xC9\x93\xAE\x8D\xEC\x82\xB5\x82\xC4\x82\xA2\x82"
    "\xE9\x95K\x97v\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\x81"
    "B";
// "メモリ不足です。"
const char kNoMemoryText[] = "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xC5\x82\xB7\x81"
                             "B";
// "無効なパラメータです。"
const char kInvalidArgText[] = "\x96\xB3\x8C\xF8\x82\xC8\x83p\x83\x89\x83\x81\x81[\x83^\x82\xC5\x82\xB7\x81"
                               "B";

struct OpenFailureText {
    int result;
    const char *text;
};
// Only these four open results have a text; any other failure falls through without a box.
const OpenFailureText kOpenFailureTexts[] = {
    {PLAT_AUDIO_ERR_ALLOCATED, kAllocatedText},
    {PLAT_AUDIO_ERR_NODRIVER, kNoDriverText},
    {PLAT_AUDIO_ERR_NOMEMORY, kNoMemoryText},
    {PLAT_ERR_ARG, kInvalidArgText},
};

}  // namespace

int InitDirectSound(void)
{
    // 0 is the only success value.
    int r = PlatAudioOpen();
    if (r == 0) {
        gDirectSound = 1;
        return 1;
    }
    // Other failures show no box.
    for (const OpenFailureText &t : kOpenFailureTexts)
        if (t.result == r)
            ShowMessageF(kCaption, t.text);
    // Every failure returns 0, whether or not a box was shown.
    return 0;
}

void ReleaseSoundDevice(void)
{
    // Without an open device nothing is closed, so a second call, or a call after a failed open,
    // does nothing.
    if (!gDirectSound)
        return;
    PlatAudioClose();
    gDirectSound = 0;
}
