// What each argument of the catalog does, one line for authors, by command
// and argument name. A run of numbered arguments ("int1" .. "int16") takes
// the line of its name without the number ("int"). A command's entry in
// catalog.cpp adds its lines here, beside the others.
#include "tools/ktasm/catalog.h"

#include <cstring>

namespace {

// One row of the meanings table. Every field points at a string literal, so the pointer that
// CatalogMeaning or CatalogMeaningEntry hands back stays valid for the whole run and is never
// freed by the caller.
struct Meaning {
    // Compared by exact text with the name of the catalog slot being asked about, so a row whose
    // command is spelled unlike the catalog's name is never found by CatalogMeaning.
    const char *command;
    // The argument name as the catalog spells it: either in full ("x1", "c3", "resample_20") or as
    // the stem that a run of numbered arguments shares ("int", "p", "text").
    const char *argument;
    // The single line for the argument, returned unchanged by both lookups; the text itself is
    // never parsed here.
    const char *text;
};

// Rows are searched from the top, one by one, on every call, so when two rows share a command and
// argument the upper one wins and the lower is never returned. The grouping into commented
// sections has no effect on lookup; it only keeps related rows together. A stem row such as
// gosub's "int" or image_process's "p" answers for every numbered argument with that stem that has
// no row of its own ("p1", "p2"). A full name with a row, such as "x1", is matched first and
// shadows any stem.
const Meaning kMeanings[] = {
    // Image objects (layers).
    {"image_object", "name", "the layer's path in the layer tree (\"a/b\"; a trailing \"/\" names a group)"},
    {"image_object", "number", "appended to the path as \".N\" (\"spark\" with number=3 is \"spark.3\")"},
    {"image_object", "visible", "1 shows the layer, 0 hides it"},
    {"image_object", "opacity", "0 (transparent) .. 256 (opaque)"},
    {"image_object", "x", "left edge in the parent's pixels"},
    {"image_object", "y", "top edge in the parent's pixels"},
    {"image_object", "order",
     "drawing order among its siblings (higher is drawn later, on top); needed to create a layer"},
    {"image_object", "file",
     "picture file loaded into the layer (extension optional: image_order in game.txt decides)"},
    {"image_object", "blend", "blend mode 0..18 (see Blend modes)"},
    {"image_object", "width", "a group's width, or the width of the layer's picture canvas, in pixels"},
    {"image_object", "height", "a group's height, or the height of the picture canvas, in pixels"},
    {"image_object", "saturation", "0..256 (128 unchanged, 0 grey)"},
    {"image_object", "balance", "colour balance 0xRRGGBB (0x808080 unchanged)"},
    {"image_object", "x_fine", "x in hundredths of a pixel"},
    {"image_object", "y_fine", "y in hundredths of a pixel"},
    {"image_object", "tag",
     "numbers of the script's own, kept with the layer (a group's children can be searched by them)"},

    // The E-mote command (a layer loaded from a ".psb" character).
    {"emote", "layer", "the path of the layer that holds the character"},
    {"emote", "number", "appended to the path as \".N\""},
    {"emote", "c1", "the character's variable $c1, in ten-thousandths (5000 is 0.5)"},
    {"emote", "c3", "the character's variable $c3, in ten-thousandths"},
    {"emote", "c2", "the character's variable $c2, in ten-thousandths"},
    {"emote", "colour", "0 puts the colour back to white; other values move it to red, green, blue, alpha"},
    {"emote", "colour_frames", "frames (60 a second) the colour change takes; 0 at once"},
    {"emote", "red", "colour multiplier 0 or 1 (default 1)"},
    {"emote", "green", "colour multiplier 0 or 1 (default 1)"},
    {"emote", "blue", "colour multiplier 0 or 1 (default 1)"},
    {"emote", "alpha", "opacity multiplier 0 or 1 (default 1)"},
    {"emote", "skip", "1 stops every timeline and ends every change at its target"},
    {"emote", "timeline", "a timeline's name: played from its start with play=1, else stopped"},
    {"emote", "play", "1 plays the timeline, any other value stops it"},
    {"emote", "ms", "milliseconds the variable changes take (0 at once)"},
    {"emote", "names", "a reference to a text array of variable names, read from element 0"},
    {"emote", "values", "a reference to a number array of their targets, read from element 0"},
    {"emote", "count", "how many pairs to set (at most 256 and the arrays' sizes)"},

    // The image-process command: one operation, chosen by the first
    // selector present.
    {"image_process", "name", "path of the main layer L0, the one the operation works on"},
    {"image_process", "second",
     "path of L1: the layer that receives the result, or the second layer of a region operation (made when missing)"},
    {"image_process", "third", "path of L2, the third layer of mix (made when missing)"},
    {"image_process", "fourth", "path of L3 (made when missing; no operation reads it)"},
    {"image_process", "number", "appended to name as \".N\""},
    {"image_process", "second_number", "appended to second as \".N\""},
    {"image_process", "third_number", "appended to third as \".N\""},
    {"image_process", "fourth_number", "appended to fourth as \".N\""},
    {"image_process", "p", "the operation's values p1 and p2 (see each selector); 0 when absent"},
    {"image_process", "text", "the text draw_text draws"},
    {"image_process", "x1",
     "left column of the rectangle worked on (default 0); canvas: the margin added on the left"},
    {"image_process", "y1", "top row of the rectangle (default 0); canvas: the top margin"},
    {"image_process", "x2",
     "right column of the rectangle, inclusive (default the last); canvas: the right margin"},
    {"image_process", "y2",
     "bottom row of the rectangle, inclusive (default the last); canvas: the bottom margin"},
    {"image_process", "width", "resample: the new width in pixels (1..8192)"},
    {"image_process", "height", "resample: the new height in pixels (1..8192)"},
    {"image_process", "x1_fine", "resample: x1 in hundredths of a pixel"},
    {"image_process", "y1_fine", "resample: y1 in hundredths of a pixel"},
    {"image_process", "x2_fine", "resample: x2 in hundredths of a pixel"},
    {"image_process", "y2_fine", "resample: y2 in hundredths of a pixel"},
    {"image_process", "width_fine", "resample: the new width in hundredths of a pixel (replaces width)"},
    {"image_process", "height_fine", "resample: the new height in hundredths of a pixel (replaces height)"},
    {"image_process", "resample", "selector: resamples the rectangle to width x height (algorithm 10)"},
    {"image_process", "resample_20", "selector: resamples with algorithm 20 + the value"},
    {"image_process", "resample_30", "selector: resamples with algorithm 30 + the value"},
    {"image_process", "resample_40", "selector: resamples with algorithm 40 + the value"},
    {"image_process", "resample_50", "selector: resamples with algorithm 50 + the value"},
    {"image_process", "rotate_10",
     "selector: rotates the whole layer by p1 degrees (algorithm 10 + the value); no rectangle"},
    {"image_process", "rotate_bilinear",
     "selector: rotates the whole layer by p1 degrees, smoothly; no rectangle"},
    {"image_process", "saturation",
     "selector: saturation of the rectangle, p1 0..256 (128 unchanged, 0 grey)"},
    {"image_process", "color_balance", "selector: colour balance, p1 = 0xRRGGBB (0x808080 unchanged)"},
    {"image_process", "sepia", "selector: sepia tone"},
    {"image_process", "paste", "selector: pastes L0's rectangle into L1 (needs second)"},
    {"image_process", "blend", "selector: blends L0's rectangle into L1 (needs second)"},
    {"image_process", "mix", "selector: mixes L0 and L2 into L1 (needs second and third)"},
    {"image_process", "unused37", "selector that does nothing (needs second)"},
    {"image_process", "mask_differences",
     "selector: keeps in L1 the pixels where L0 and L1 differ (needs second)"},
    {"image_process", "mask_equals",
     "selector: keeps in L1 the pixels where L0 and L1 are equal (needs second)"},
    {"image_process", "trim",
     "selector: trims the layer to its visible pixels; p1 = sides (bits 1 left, 2 top, 4 right, 8 bottom), p2 = alpha threshold"},
    {"image_process", "canvas",
     "selector: grows or shrinks the canvas by the margins x1 (left), y1 (top), x2 (right), y2 (bottom)"},
    {"image_process", "brightness", "selector: brightness, p1 0..256 (128 unchanged)"},
    {"image_process", "threshold", "selector: black and white at the level p1 0..256, in place"},
    {"image_process", "flip", "selector: turns the rectangle upside down"},
    {"image_process", "mirror", "selector: mirrors the rectangle left to right"},
    {"image_process", "mosaic", "selector: mosaic of p1 x p1 blocks over the whole layer; no rectangle"},
    {"image_process", "blur_weighted", "selector: weighted blur of radius p1 (0..256)"},
    {"image_process", "blur_horizontal", "selector: horizontal box blur of radius p1"},
    {"image_process", "blur_vertical", "selector: vertical box blur of radius p1"},
    {"image_process", "blur_box", "selector: box blur in both directions, radius p1"},
    {"image_process", "shadow_weighted",
     "selector: weighted blur of the alpha only (a soft shadow), radius p1"},
    {"image_process", "shadow_box", "selector: box blur of the alpha only, radius p1"},
    {"image_process", "shuffle", "selector: shuffles pixel blocks in p1 / 2 passes; no rectangle"},
    {"image_process", "wave_horizontal",
     "selector: shifts rows sideways by p1 pixels along a sine, phase p2 degrees"},
    {"image_process", "wave_vertical", "selector: shifts columns up and down by p1 pixels, phase p2 degrees"},
    {"image_process", "wave", "selector: both waves at once, amplitude p1, phase p2"},
    {"image_process", "invert", "selector: inverts the colours"},
    {"image_process", "fill_colour",
     "selector: fills the rectangle with the opaque colour p1 = 0xRRGGBB, in place"},
    {"image_process", "fill_alpha", "selector: sets the rectangle's alpha to p1 (0..255), in place"},
    {"image_process", "fill_argb", "selector: fills the rectangle with p1 = 0xAARRGGBB, in place"},
    {"image_process", "alpha_gradient",
     "selector: fades the alpha between columns p1 and p2 (p1 < p2 fades out to the right), rows y1..y2"},
    {"image_process", "swirl", "selector: swirls the rectangle by p1 tenths of a degree at its centre"},
    {"image_process", "font_slot", "the text style slot 0..7 draw_text uses (set with text_style)"},
    {"image_process", "draw_text", "selector: draws text at x1, y1 with the slot's style, edge width p1"},
    {"image_process", "copy_attributes",
     "selector: copies the rectangle into L1 with L0's attributes (needs second)"},
    {"image_process", "copy", "selector: copies the rectangle into L1 (needs second)"},
    {"image_process", "swap",
     "selector: L0 and L1 swap names, order and positions (needs second; no rectangle)"},
    {"image_process", "swap_2",
     "selector: as swap, and also visibility, opacity, mask and blend mode (needs second; no rectangle)"},
    {"image_process", "sprite_paste", "selector: pastes L1 into L0 through the graphics card"},
    {"image_process", "screen_capture", "selector: captures the screen into the layers"},

    // Text styles.
    {"text_style", "slot", "the style slot 0..7 changed (0 is the message text's)"},
    {"text_style", "font", "the font number in the installed font list"},
    {"text_style", "face",
     "the font by name (code page 932; \"ＭＳ ゴシック\" and the other Windows names work)"},
    {"text_style", "smooth", "1 draws anti-aliased glyphs, 0 one-bit glyphs"},
    {"text_style", "colour", "the text colour 0xRRGGBB"},
    {"text_style", "second_colour", "the gradient's second colour 0xRRGGBB, or -1 for none"},
    {"text_style", "gradient", "gradient direction 0..8 (0: none)"},
    {"text_style", "variant", "gradient variant 0..8"},
    {"text_style", "extra_style",
     "0: each glyph's box replaces what is under it (opaque black around the ink); 1: glyphs are blended over the layer"},
    {"text_style", "size", "the character size in pixels (0..256)"},
    {"text_style", "second_size", "the height the glyph is drawn at, in pixels (0..256)"},
    {"text_style", "bold", "1 draws bold"},

    // Saving and loading.
    {"save_write", "file",
     "the save file: NAME.sd in the game's save folder (save/ beside the program by default)"},
    {"save_write", "memory",
     "the memory save 0..499 (kept in memory for the run); 99999 packs all memory saves into slot 1024"},
    {"save_write", "slot", "the record slot 1..1024 this command fills"},
    {"save_write", "variable", "the variable saved: NAME[i] one element, @NAME the whole variable"},
    {"save_write", "layer", "a layer whose picture is saved"},
    {"save_write", "layer_number", "appended to layer as \".N\""},
    {"save_write", "int_category", "saves every int variable of category N (1..4) as one record"},
    {"save_write", "double_category", "saves every double variable of category N (1..4)"},
    {"save_write", "text_category", "saves every text variable of category N (1..4)"},
    {"save_load", "file", "the save file read (NAME.sd in the save folder)"},
    {"save_load", "memory", "the memory save 0..499 read instead of a file"},
    {"save_load", "slot", "the record slot 1..1024 read (1024 from a file restores every memory save)"},
    {"save_load", "variable", "the variable the record goes into: NAME[i] or @NAME"},
    {"save_load", "layer", "the layer whose picture is restored (it must exist)"},
    {"save_load", "layer_number", "appended to layer as \".N\""},

    // Sounds.
    {"sound_load", "name", "the sound's path in the sound tree (a trailing \"/\" makes a group)"},
    {"sound_load", "enabled", "1 lets the sound be heard, 0 mutes it"},
    {"sound_load", "file",
     "the sound file (.ogg or .wav; extension optional: sound_order in game.txt decides)"},
    {"sound_load", "play", "1 plays; 0 fades out over fade ms and stops"},
    {"sound_load", "pause", "1 pauses, 0 resumes"},
    {"sound_load", "fade", "with play or volume: the fade time in ms"},
    {"sound_load", "start", "where playing starts, in ms"},
    {"sound_load", "loop_start", "where a loop goes back to, in ms"},
    {"sound_load", "end", "where playing ends or loops, in ms"},
    {"sound_load", "loop_count", "plays before stopping (0 loops for ever)"},
    {"sound_load", "volume",
     "0 (silent) .. 256 (full); fades over fade ms when play is absent and fade given"},
    {"sound_load", "pan", "0 (left) .. 256 (centre) .. 512 (right)"},
    {"sound_load", "frequency", "0 (half the rate) .. 256 (as recorded) .. 512 (one and a half times)"},
    {"sound_load", "touch", "any value: a request that changes nothing"},
    {"sound_release", "name", "the sound (or group) released"},

    // Waits and flow.
    {"wait", "frames", "ends the script's frame and waits this many frames"},
    {"wait", "ms", "waits this many milliseconds"},
    {"frame_rate", "fps", "frames a second"},
    {"frame_rate", "skip", "1 lets frames be skipped when drawing is late"},
    {"exit", "restart", "1 starts the program again after ending"},
    {"goto", "label", "the label jumped to"},
    {"gosub", "label", "the label of the subroutine called (written as call NAME ...)"},
    {"gosub", "int", "the subroutine's int parameters, read as system value 53"},
    {"gosub", "double", "the double parameters, read as system value 54"},
    {"gosub", "text", "the text parameters, read as system value 55"},
    {"return", "int", "int values returned, read by the caller as system value 60"},
    {"return", "double", "double values returned (system value 61)"},
    {"return", "text", "text values returned (system value 62)"},

    // Clipboard, CSV, text files, registry and the system utility.
    {"clipboard_set", "set", "any value: given with text, puts the text on the clipboard"},
    {"clipboard_set", "text", "the text put on the clipboard"},
    {"clipboard_get", "result", "text element that receives the clipboard's text (at most 1,024 bytes)"},
    {"csv_load", "file", "the CSV file, a resource (loose file or pack entry)"},
    {"csv_load", "result", "text array that receives the cells from element 0"},
    {"csv_count", "file", "the CSV file"},
    {"csv_count", "result", "number element that receives the cell count (blank lines count nothing)"},
    {"read_text_file", "file", "the text file, a resource"},
    {"read_text_file", "result",
     "text array that receives the lines, each ending in CR, then two empty texts"},
    {"read_text_file", "clear_message", "1 empties the message text"},
    {"registry_read", "key", "HKEY_CURRENT_USER\\... and the other roots, written in capitals"},
    {"registry_read", "value", "the value's name"},
    {"registry_read", "result", "element that receives the value (numbers get 0 when there is none)"},
    {"system_utility", "function", "the sub-function number"},
    {"system_utility", "result", "element that receives the sub-function's result"},
    {"system_utility", "number",
     "number inputs N1 to N4 (reference values written `NAME or #NAME where a sub-function takes one)"},
    {"system_utility", "text", "text inputs T1 to T3 (at most 1,023 bytes each)"},

    // Message text.
    {"append_text", "text", "text added to the message text (written as a quoted text)"},
    {"append_value_text", "value", "a value added to the message text"},
    {"message_end", "values", "the message's end values A:B"},

    // Frame containers.
    {"frame_file_load", "name", "the layer that shows the container's frames"},
    {"frame_file_load", "number", "appended to name as \".N\""},
    {"frame_file_load", "file", "the frame container file"},
    {"frame_file_load", "frame", "the frame shown, from 0"},
    {"frame_file_release", "name", "the layer whose container is released"},
    {"frame_file_release", "number", "appended to name as \".N\""},
};

}  // namespace

// Looks up the slot's command name, then scans the table twice: first for the argument name as
// given, then for the same name with its trailing digits removed. For gosub and "int3" the first
// scan finds no row and the second finds the "int" row. When neither scan matches, or the slot
// lies outside the catalog, the answer is nullptr.
const char *CatalogMeaning(int slot, const std::string &argName)
{
    // The command names come from the same catalog that CommandFile writes into the command list,
    // so a row can match only a command name found in that catalog.
    const auto &c = Catalog();
    // Negative slots and slots at or past the catalog's size are refused before indexing; a slot
    // equal to the size is already out of range.
    if (slot < 0 || slot >= (int)c.size())
        return nullptr;
    // Rows of other commands are skipped even when their argument names match, so "name" of
    // image_object and "name" of sound_load each keep their own line.
    const std::string &command = c[slot].name;
    // The name itself, then without its trailing number.
    std::string bare = argName;
    // Strips every trailing digit, not just one: "int16" becomes "int", "resample_20" becomes
    // "resample_", and an all-digit name becomes empty, which no row carries, so it finds nothing.
    // A name with no trailing digit stays the same and is simply searched twice.
    while (!bare.empty() && bare.back() >= '0' && bare.back() <= '9')
        bare.pop_back();
    // The exact name goes first so that rows for numbered names like "x1" or "c3" win over a stem
    // row; only when the full name has no row does the stem get its turn.
    for (const std::string &name : {argName, bare}) {
        // A linear pass over the whole table for each of the two names, so a miss costs two full
        // scans.
        for (const Meaning &m : kMeanings) {
            // Comparing a std::string with a C string compares the characters, so case,
            // underscores and spacing must match the catalog exactly.
            if (command == m.command && name == m.argument)
                return m.text;
        }
    }
    // Neither the full name nor its stem has a row for this command, so the argument has no line
    // yet.
    return nullptr;
}

// Fixed at compile time from the array's size; it is also the bound for CatalogMeaningEntry, whose
// valid indexes run from 0 to this count minus one.
int CatalogMeaningCount(void) { return (int)(sizeof kMeanings / sizeof kMeanings[0]); }

// Hands out row i as written, without the catalog lookup or digit stripping that CatalogMeaning
// does, so checks can compare each row with the catalog themselves. The caller must pass an i in
// the valid range and two non-null strings, which are overwritten with the row's command and
// argument names.
const char *CatalogMeaningEntry(int i, std::string *command, std::string *argument)
{
    *command = kMeanings[i].command;
    *argument = kMeanings[i].argument;
    // The same literal CatalogMeaning returns for that row, not a copy.
    return kMeanings[i].text;
}
