// Key numbers: SDL scancodes and keycodes to Windows virtual-key numbers.
//
// Keys are placed by their position on a US keyboard, as the engine's key
// table expects; letters and digits follow the active layout (the keycode),
// as Windows does. The Japanese keys take the numbers of a JIS keyboard.
#include "platform/sdl/sdl_internal.h"

namespace {

// One entry of the fixed table: an SDL scancode and the virtual-key number it maps to, which fits
// a byte.
struct KeyPair {
    SDL_Scancode scancode;
    uint8_t vk;
};

// Applied after the ranges in BuildScancodeTable, so an entry here wins over a range value for the
// same scancode. Several scancodes share one number (RETURN and KP_ENTER both give 0x0D), so the
// map cannot be turned back into scancodes. Scancodes listed nowhere stay 0.
const KeyPair kKeyPairs[] = {
    {SDL_SCANCODE_RETURN, 0x0D},
    {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_BACKSPACE, 0x08},
    {SDL_SCANCODE_TAB, 0x09},
    {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_NONUSHASH, 0xDC},
    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_CAPSLOCK, 0x14},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C},
    {SDL_SCANCODE_SCROLLLOCK, 0x91},
    {SDL_SCANCODE_PAUSE, 0x13},
    {SDL_SCANCODE_INSERT, 0x2D},
    {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_PAGEUP, 0x21},
    {SDL_SCANCODE_DELETE, 0x2E},
    {SDL_SCANCODE_END, 0x23},
    {SDL_SCANCODE_PAGEDOWN, 0x22},
    {SDL_SCANCODE_RIGHT, 0x27},
    {SDL_SCANCODE_LEFT, 0x25},
    {SDL_SCANCODE_DOWN, 0x28},
    {SDL_SCANCODE_UP, 0x26},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_ENTER, 0x0D},
    {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_1, 0x61},
    {SDL_SCANCODE_KP_2, 0x62},
    {SDL_SCANCODE_KP_3, 0x63},
    {SDL_SCANCODE_KP_4, 0x64},
    {SDL_SCANCODE_KP_5, 0x65},
    {SDL_SCANCODE_KP_6, 0x66},
    {SDL_SCANCODE_KP_7, 0x67},
    {SDL_SCANCODE_KP_8, 0x68},
    {SDL_SCANCODE_KP_9, 0x69},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_COMMA, 0x6C},
    {SDL_SCANCODE_SEPARATOR, 0x6C},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_MENU, 0x5D},
    {SDL_SCANCODE_EXECUTE, 0x2B},
    {SDL_SCANCODE_HELP, 0x2F},
    {SDL_SCANCODE_SELECT, 0x29},
    {SDL_SCANCODE_CLEAR, 0x0C},
    {SDL_SCANCODE_CANCEL, 0x03},
    {SDL_SCANCODE_CRSEL, 0xF7},
    {SDL_SCANCODE_EXSEL, 0xF8},
    {SDL_SCANCODE_SLEEP, 0x5F},
    // Japanese keyboard: ro, katakana/hiragana, yen, henkan, muhenkan,
    // eisu, zenkaku/hankaku.
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2},
    {SDL_SCANCODE_INTERNATIONAL2, 0x15},
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC},
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C},
    {SDL_SCANCODE_INTERNATIONAL5, 0x1D},
    {SDL_SCANCODE_LANG1, 0x15},
    {SDL_SCANCODE_LANG2, 0x19},
    {SDL_SCANCODE_LANG5, 0xF3},
    // Modifiers: the side-specific numbers.
    {SDL_SCANCODE_LSHIFT, 0xA0},
    {SDL_SCANCODE_RSHIFT, 0xA1},
    {SDL_SCANCODE_LCTRL, 0xA2},
    {SDL_SCANCODE_RCTRL, 0xA3},
    {SDL_SCANCODE_LALT, 0xA4},
    {SDL_SCANCODE_RALT, 0xA5},
    {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C},
    // Media and browser keys.
    {SDL_SCANCODE_MUTE, 0xAD},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xAF},
    {SDL_SCANCODE_AUDIOMUTE, 0xAD},
    {SDL_SCANCODE_AUDIONEXT, 0xB0},
    {SDL_SCANCODE_AUDIOPREV, 0xB1},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2},
    {SDL_SCANCODE_AUDIOPLAY, 0xB3},
    {SDL_SCANCODE_MAIL, 0xB4},
    {SDL_SCANCODE_MEDIASELECT, 0xB5},
    {SDL_SCANCODE_APP1, 0xB6},
    {SDL_SCANCODE_APP2, 0xB7},
    {SDL_SCANCODE_AC_BACK, 0xA6},
    {SDL_SCANCODE_AC_FORWARD, 0xA7},
    {SDL_SCANCODE_AC_REFRESH, 0xA8},
    {SDL_SCANCODE_AC_STOP, 0xA9},
    {SDL_SCANCODE_AC_SEARCH, 0xAA},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xAB},
    {SDL_SCANCODE_AC_HOME, 0xAC},
};

// Indexed by scancode. As a namespace-scope array it starts zeroed, so 0 is the answer for every
// key that neither a range nor kKeyPairs sets.
uint8_t gScancodeToVk[SDL_NUM_SCANCODES];
// Set once the table is filled; SdlVkFromScancode fills it on its first call.
bool gScancodeTableBuilt = false;

// SDL orders its digit scancodes 1..9 and then 0, while the numbers run 0x30..0x39, so 1..9 is one
// loop and 0 is set on its own.
void BuildScancodeTable(void)
{
    for (int i = 0; i < 26; i++)
        gScancodeToVk[SDL_SCANCODE_A + i] = (uint8_t)(0x41 + i);
    for (int i = 0; i < 9; i++)
        gScancodeToVk[SDL_SCANCODE_1 + i] = (uint8_t)(0x31 + i);
    gScancodeToVk[SDL_SCANCODE_0] = 0x30;
    // F1..F12 and F13..F24 are two separate runs of SDL scancodes, hence two loops: F1 gives 0x70
    // and F12 0x7B, then F13 gives 0x7C and F24 gives 0x7C + 11 = 0x87.
    for (int i = 0; i < 12; i++)
        gScancodeToVk[SDL_SCANCODE_F1 + i] = (uint8_t)(0x70 + i);
    for (int i = 0; i < 12; i++)
        gScancodeToVk[SDL_SCANCODE_F13 + i] = (uint8_t)(0x7C + i);
    for (const KeyPair &p : kKeyPairs)
        gScancodeToVk[p.scancode] = p.vk;
    gScancodeTableBuilt = true;
}

}  // namespace

// Scancode 0 and any value outside SDL's range return 0 before indexing, as do scancodes the table
// leaves unset.
int SdlVkFromScancode(int scancode)
{
    if (!gScancodeTableBuilt)
        BuildScancodeTable();
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return gScancodeToVk[scancode];
}

// Letters follow the layout's keycode: 'q' gives 0x41 + 16 = 0x51, whichever physical key typed
// it. A digit keycode is its own number ('5' is 0x35) unless the key is on the keypad, whose
// digits KP_1..KP_0 go through the scancode table to 0x60..0x69. Every other key is placed by its
// scancode.
int SdlVkFromKey(int scancode, int keycode)
{
    if (keycode >= 'a' && keycode <= 'z')
        return 0x41 + (keycode - 'a');
    if (keycode >= '0' && keycode <= '9' && !(scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0))
        return keycode;
    return SdlVkFromScancode(scancode);
}

// Folds each left/right modifier pair into one number, so 0xA1 gives 0x10 like 0xA0. Any other
// number, the GUI keys' 0x5B and 0x5C included, comes back unchanged.
int SdlGenericVk(int vk)
{
    switch (vk) {
    case 0xA0:
    case 0xA1: return 0x10;  // shift
    case 0xA2:
    case 0xA3: return 0x11;  // control
    case 0xA4:
    case 0xA5: return 0x12;  // alt
    default: return vk;
    }
}
