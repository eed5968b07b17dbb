// The command catalog.
#include "tools/ktasm/catalog.h"

#include <cstdint>

namespace {

const char *const kSlotNames[kCatalogSlots] = {
    "no_operation0",
    "image_object",
    "image_process",
    "image_object_delete",
    "image_object_query",
    "clipboard_set",
    "clipboard_get",
    "csv_load",
    "csv_count",
    "no_operation9",
    "input_box",
    "block_branch",
    "emote",
    "exit",
    "set_command_options",
    "args_only15",
    "unassigned16",
    "unassigned17",
    "unassigned18",
    "unassigned19",
    "file",
    "file_query",
    "flash_open",
    "flash_close",
    "flash_variable",
    "declare_float_var",
    "text_style",
    "text_metrics",
    "frame_rate",
    "unassigned29",
    "unassigned30",
    "unassigned31",
    "unassigned32",
    "unassigned33",
    "unassigned34",
    "unassigned35",
    "unassigned36",
    "unassigned37",
    "unassigned38",
    "unassigned39",
    "unassigned40",
    "unassigned41",
    "goto",
    "gosub",
    "block_begin",
    "block_skip",
    "block_break",
    "block_continue",
    "block_end",
    "input_settings",
    "declare_int_var",
    "no_operation51",
    "label_exists",
    "assign",
    "save_load",
    "loop_begin",
    "loop_break",
    "loop_continue",
    "loop_end",
    "unassigned59",
    "math",
    "geometry",
    "menu_node",
    "menu_set",
    "menu_delete",
    "menu_query",
    "args_only66",
    "args_only67",
    "args_only68",
    "mouse_cursor",
    "movie_play",
    "movie_stop",
    "movie_query",
    "theora_play",
    "theora_stop",
    "theora_query",
    "args_only76",
    "no_operation77",
    "registry_read",
    "return",
    "no_operation80",
    "message_end",
    "no_operation82",
    "no_operation83",
    "no_operation84",
    "unassigned85",
    "save_write",
    "free_save_streams",
    "args_only88",
    "sound_load",
    "sound_release",
    "sound_info",
    "declare_string_var",
    "display_settings",
    "script_file_info",
    "task_start",
    "task_end",
    "task_info",
    "read_text_file",
    "args_only99",
    "tray_icon",
    "args_only101",
    "string_array_util",
    "var_info",
    "wait",
    "window",
    "hide_window",
    "window_info",
    "append_text",
    "frame_file_load",
    "frame_file_release",
    "frame_file_info",
    "append_value_text",
    "unassigned113",
    "unassigned114",
    "unassigned115",
    "system_utility",
    "unassigned117",
    "unassigned118",
    "unassigned119",
    "unassigned120",
};

// Sets parameter id of a slot, padding the ids before it with "nothing".
void Set(std::vector<CatalogCommand> &c, int slot, int id, const std::string &name, uint8_t kind,
         uint8_t rule = 0)
{
    // Grows the list until index id exists. A call for id 24 on a list of length 11 first appends
    // placeholders for ids 11 to 23. Each placeholder has name "_" and kind KIND_NOTHING, the pair
    // that CatalogParamNames and CatalogReference skip.
    auto &p = c[slot].params;
    while ((int)p.size() <= id)
        p.push_back({"_", KIND_NOTHING, 0});
    // Assigns rather than appends, so a second Set on an id replaces name, kind and rule together.
    // The rule defaults to 0, which CatalogRuleRange does not recognise, so such parameters are
    // listed with the values "any".
    p[id] = {name, kind, rule};
}

// Names ids first..last as prefix plus a counter starting at numberFrom. For example, Range(c,
// 103, 5, 12, "dimension", ...) gives dimension1 at id 5 up to dimension8 at id 12. A numberFrom
// of 0 or 2 starts the counter elsewhere, as with timer0 or select2. Every id in the range gets
// rule 0.
void Range(std::vector<CatalogCommand> &c, int slot, int first, int last, const std::string &prefix,
           uint8_t kind, int numberFrom = 1)
{
    for (int id = first; id <= last; id++)
        Set(c, slot, id, prefix + std::to_string(numberFrom + id - first), kind);
}

// Creates kCatalogSlots commands, each named from kSlotNames with no parameters. A slot never
// passed to Set keeps an empty list, and CatalogReference prints it as "No arguments.". Because
// Set pads and then overwrites by id, the order of the groups below does not matter as long as no
// id is set twice.
std::vector<CatalogCommand> Build()
{
    // Slot numbers index both this vector and kSlotNames, so entry 42 becomes the command "goto"
    // and CatalogFindCommand("goto") returns 42.
    std::vector<CatalogCommand> c(kCatalogSlots);
    for (int i = 0; i < kCatalogSlots; i++)
        c[i].name = kSlotNames[i];

    // Variables: declarations and assignment read their records by position.
    for (int slot : {25, 50, 92}) {
        // declare_float_var, declare_int_var and declare_string_var share one layout with assign
        // at slot 53: id 0 is the target and id 1 the value, both raw.
        Set(c, slot, 0, "target", KIND_RAW);
        Set(c, slot, 1, "value", KIND_RAW);
    }
    Set(c, 53, 0, "target", KIND_RAW);
    Set(c, 53, 1, "value", KIND_RAW);
    // var_info fills ids 0 to 21 with no gaps. The eight dimension ids take 5 to 12, so char_count
    // follows at 13, and text_value is its only text argument.
    Set(c, 103, 0, "subject", KIND_NUMERIC);
    Set(c, 103, 1, "destination", KIND_NUMERIC);
    Set(c, 103, 2, "type", KIND_NUMERIC);
    Set(c, 103, 3, "char_bytes", KIND_NUMERIC);
    Set(c, 103, 4, "dimension_count", KIND_NUMERIC);
    Range(c, 103, 5, 12, "dimension", KIND_NUMERIC);
    Set(c, 103, 13, "char_count", KIND_NUMERIC);
    Set(c, 103, 14, "search", KIND_NUMERIC);
    Set(c, 103, 15, "smallest", KIND_NUMERIC);
    Set(c, 103, 16, "char_code", KIND_NUMERIC);
    Set(c, 103, 17, "int_value", KIND_NUMERIC);
    Set(c, 103, 18, "double_value", KIND_NUMERIC);
    Set(c, 103, 19, "text_value", KIND_STRING);
    Set(c, 103, 20, "start", KIND_NUMERIC);
    Set(c, 103, 21, "end", KIND_NUMERIC);

    // Flow control.
    Set(c, 42, 0, "label", KIND_RAW);
    Set(c, 44, 0, "condition", KIND_RAW);
    Set(c, 11, 0, "condition", KIND_RAW);
    // block_break, block_continue, loop_break and loop_continue each take a single numeric count
    // at id 0.
    for (int slot : {46, 47, 56, 57})
        Set(c, slot, 0, "count", KIND_NUMERIC);
    Set(c, 55, 0, "passes", KIND_NUMERIC);
    // Declared with KIND_NOTHING but given a real name, so unlike "_" padding it still appears in
    // CatalogParamNames and gets its own row in the reference.
    Set(c, 55, 1, "end", KIND_NOTHING);
    Set(c, 43, 0, "label", KIND_STRING);
    // gosub keeps the label at id 0, then sixteen ints at 1-16, sixteen doubles at 17-32 and
    // sixteen texts at 33-48. The doubles are raw rather than numeric.
    Range(c, 43, 1, 16, "int", KIND_NUMERIC);
    Range(c, 43, 17, 32, "double", KIND_RAW);
    Range(c, 43, 33, 48, "text", KIND_STRING);
    // return has no label, so the same three runs start one id lower, at 0, 16 and 32.
    Range(c, 79, 0, 15, "int", KIND_NUMERIC);
    Range(c, 79, 16, 31, "double", KIND_RAW);
    Range(c, 79, 32, 47, "text", KIND_STRING);
    Set(c, 52, 0, "label", KIND_STRING);
    Set(c, 52, 1, "destination", KIND_NUMERIC);
    Set(c, 52, 2, "store", KIND_NUMERIC);

    // The E-mote command: a layer's character. The names and values are
    // references to a text array and a number array.
    Set(c, 12, 0, "layer", KIND_STRING);
    Set(c, 12, 1, "number", KIND_NUMERIC);
    // Ids 2 to 4 carry c1, c3, c2 in that order. Since the trailing numbers do not step by one,
    // CatalogReference lists each on its own row instead of folding them.
    Set(c, 12, 2, "c1", KIND_NUMERIC);
    Set(c, 12, 3, "c3", KIND_NUMERIC);
    Set(c, 12, 4, "c2", KIND_NUMERIC);
    Set(c, 12, 5, "colour", KIND_NUMERIC);
    Set(c, 12, 6, "colour_frames", KIND_NUMERIC);
    Set(c, 12, 7, "red", KIND_NUMERIC);
    Set(c, 12, 8, "green", KIND_NUMERIC);
    Set(c, 12, 9, "blue", KIND_NUMERIC);
    Set(c, 12, 10, "alpha", KIND_NUMERIC);
    Set(c, 12, 11, "skip", KIND_NUMERIC);
    Set(c, 12, 12, "timeline", KIND_STRING);
    Set(c, 12, 13, "play", KIND_NUMERIC);
    Set(c, 12, 14, "ms", KIND_NUMERIC);
    Set(c, 12, 15, "names", KIND_NUMERIC);
    Set(c, 12, 16, "values", KIND_NUMERIC);
    Set(c, 12, 17, "count", KIND_NUMERIC);

    // Small commands.
    Set(c, 13, 0, "restart", KIND_NUMERIC);
    // frame_rate takes fps at id 0 and skip at id 1.
    Set(c, 28, 0, "fps", KIND_NUMERIC);
    Set(c, 28, 1, "skip", KIND_NUMERIC);
    Set(c, 49, 0, "keyboard", KIND_NUMERIC);
    Set(c, 49, 1, "joystick", KIND_NUMERIC);
    Set(c, 49, 2, "mouse", KIND_NUMERIC);
    Set(c, 94, 0, "name", KIND_NUMERIC);
    Set(c, 94, 1, "count", KIND_NUMERIC);
    Set(c, 94, 2, "value", KIND_NUMERIC);
    Set(c, 94, 3, "emote", KIND_NUMERIC);
    Set(c, 94, 4, "script", KIND_NUMERIC);
    Set(c, 94, 5, "result", KIND_NUMERIC);
    Set(c, 104, 0, "frames", KIND_NUMERIC);
    Set(c, 104, 1, "ms", KIND_NUMERIC);

    // Tasks.
    Set(c, 95, 0, "name", KIND_STRING);
    Set(c, 95, 1, "run_a", KIND_NUMERIC);
    Set(c, 95, 2, "run_b", KIND_NUMERIC);
    Set(c, 95, 3, "priority", KIND_NUMERIC);
    // task_start has ten numeric int ids at 4 to 13 and ten numeric double ids at 14 to 23. Ids 24
    // to 33 and 36 stay padding, which puts label, state and now at 34, 35 and 37.
    Range(c, 95, 4, 13, "int", KIND_NUMERIC);
    Range(c, 95, 14, 23, "double", KIND_NUMERIC);
    Set(c, 95, 34, "label", KIND_STRING);
    Set(c, 95, 35, "state", KIND_STRING);
    Set(c, 95, 37, "now", KIND_NUMERIC);
    Set(c, 96, 0, "name", KIND_STRING);
    Set(c, 97, 0, "name", KIND_STRING);
    Set(c, 97, 1, "destination", KIND_NUMERIC);
    // Starting the counter at 2 makes each name match its id, from select2 at id 2 to select19 at
    // id 19.
    Range(c, 97, 2, 19, "select", KIND_NUMERIC, 2);

    // Clipboard, CSV, text files, registry and the system utility.
    Set(c, 5, 0, "set", KIND_NUMERIC);
    Set(c, 5, 1, "text", KIND_STRING);
    Set(c, 6, 0, "result", KIND_NUMERIC);
    Set(c, 7, 0, "file", KIND_STRING);
    Set(c, 7, 1, "result", KIND_NUMERIC);
    Set(c, 8, 0, "file", KIND_STRING);
    // csv_count leaves id 1 as padding, so result sits at id 2.
    Set(c, 8, 2, "result", KIND_NUMERIC);
    Set(c, 98, 0, "file", KIND_STRING);
    Set(c, 98, 1, "result", KIND_NUMERIC);
    Set(c, 98, 2, "clear_message", KIND_NUMERIC);
    Set(c, 78, 0, "key", KIND_STRING);
    Set(c, 78, 1, "value", KIND_STRING);
    Set(c, 78, 2, "result", KIND_NUMERIC);
    Set(c, 116, 0, "function", KIND_NUMERIC);
    Set(c, 116, 1, "result", KIND_NUMERIC);
    // system_utility puts number1 to number4 at ids 2 to 5. Ids 6 to 21 stay padding before text1
    // to text3 at ids 22 to 24.
    Range(c, 116, 2, 5, "number", KIND_NUMERIC);
    Range(c, 116, 22, 24, "text", KIND_STRING);

    // Message text.
    Set(c, 108, 0, "text", KIND_RAW);
    // append_value_text and message_end each take one raw argument at id 0, the same shape as
    // append_text.
    Set(c, 112, 0, "value", KIND_RAW);
    Set(c, 81, 0, "values", KIND_RAW);

    // ---- Image objects: create and change (1), delete (3), query (4). ----
    // Rule 12 holds opacities and levels to 0..256, rule 11 blend modes to 0..18.
    {
        Set(c, 1, 0, "name", KIND_STRING);
        Set(c, 1, 1, "number", KIND_NUMERIC);
        Set(c, 1, 2, "visible", KIND_NUMERIC);
        Set(c, 1, 3, "opacity", KIND_NUMERIC, 12);
        Set(c, 1, 4, "x", KIND_NUMERIC);
        Set(c, 1, 5, "y", KIND_NUMERIC);
        Set(c, 1, 6, "order", KIND_NUMERIC);
        Set(c, 1, 7, "saturation", KIND_NUMERIC, 12);
        Set(c, 1, 8, "balance", KIND_NUMERIC);
        Set(c, 1, 9, "width", KIND_NUMERIC);
        Set(c, 1, 10, "height", KIND_NUMERIC);
        // Ids 11 to 23 stay padding, so the list jumps from height at id 10 to unused24.
        Set(c, 1, 24, "unused24", KIND_NUMERIC);
        Set(c, 1, 25, "textures", KIND_NUMERIC);
        Set(c, 1, 26, "gpu_request", KIND_NUMERIC);
        Set(c, 1, 27, "gpu_frame", KIND_NUMERIC);
        Set(c, 1, 28, "x_fine", KIND_NUMERIC);
        Set(c, 1, 29, "y_fine", KIND_NUMERIC);
        Set(c, 1, 30, "zoom_x", KIND_NUMERIC);
        Set(c, 1, 31, "zoom_y", KIND_NUMERIC);
        // rotation1 to rotation3 at ids 32 to 34 share kind and rule, so the reference shows them
        // as one row, "32-34".
        Range(c, 1, 32, 34, "rotation", KIND_NUMERIC);
        Set(c, 1, 35, "anchor_x", KIND_NUMERIC);
        Set(c, 1, 36, "anchor_y", KIND_NUMERIC);
        Set(c, 1, 37, "value_a", KIND_NUMERIC);
        Set(c, 1, 38, "tree_offset", KIND_NUMERIC);
        Set(c, 1, 39, "value_b", KIND_NUMERIC);
        Set(c, 1, 40, "saturation2", KIND_NUMERIC, 12);
        Set(c, 1, 41, "balance2", KIND_NUMERIC);
        Set(c, 1, 42, "stored_byte", KIND_NUMERIC);
        Set(c, 1, 43, "ref_path", KIND_STRING);
        Set(c, 1, 44, "gpu_fade", KIND_NUMERIC, 12);
        Set(c, 1, 45, "keep_buffer", KIND_NUMERIC);
        Set(c, 1, 46, "file", KIND_STRING);
        Set(c, 1, 47, "share", KIND_STRING);
        Set(c, 1, 48, "mask_image", KIND_STRING);
        Set(c, 1, 50, "mask_threshold", KIND_NUMERIC, 12);
        Set(c, 1, 51, "mask", KIND_STRING);
        Set(c, 1, 52, "mask_number", KIND_NUMERIC);
        Set(c, 1, 53, "mask_edge", KIND_NUMERIC);
        Set(c, 1, 54, "blend", KIND_NUMERIC, 11);  // the nineteen blend modes, 0..18
        // Ids 49 and 55 stay padding. tag1 and tag2 number up by one with the same kind and rule,
        // so they are folded into one reference row.
        Set(c, 1, 56, "tag1", KIND_NUMERIC);
        Set(c, 1, 57, "tag2", KIND_NUMERIC);

        // The image process (2): the layers, the parameters, the rectangle
        // and the resampling size, then one selector id per operation
        // (present or not; the values of 25 to 29 and 63 are used).
        static const char *const kLayers[] = {"name", "second", "third", "fourth"};
        // Layers take ids 0 to 3 and their numbers ids 4 to 7. For k 0 this gives "name" and
        // "number"; for k 2 it gives "third" and "third_number". Id 8 is never set and stays
        // padding.
        for (int k = 0; k < 4; k++) {
            Set(c, 2, k, kLayers[k], KIND_STRING);
            Set(c, 2, 4 + k, k ? std::string(kLayers[k]) + "_number" : "number", KIND_NUMERIC);
        }
        Set(c, 2, 9, "p1", KIND_RAW);
        Set(c, 2, 10, "p2", KIND_RAW);
        Set(c, 2, 11, "text", KIND_STRING);
        static const char *const kRect[] = {"x1",      "y1",      "x2",         "y2",
                                            "width",   "height",  "x1_fine",    "y1_fine",
                                            "x2_fine", "y2_fine", "width_fine", "height_fine"};
        // The twelve rectangle names fill ids 12 to 23, directly before the selectors.
        for (int k = 0; k < 12; k++)
            Set(c, 2, 12 + k, kRect[k], KIND_NUMERIC);
        static const char *const kSelectors[] = {
            "resample",
            "resample_20",
            "resample_30",
            "resample_40",
            "resample_50",
            "rotate_10",
            "rotate_bilinear",
            "saturation",
            "color_balance",
            "sepia",
            "paste",
            "blend",
            "mix",
            "unused37",
            "mask_differences",
            "mask_equals",
            "trim",
            "canvas",
            "brightness",
            "threshold",
            "flip",
            "mirror",
            "mosaic",
            "blur_weighted",
            "blur_horizontal",
            "blur_vertical",
            "blur_box",
            "shadow_weighted",
            "shadow_box",
            "shuffle",
            "wave_horizontal",
            "wave_vertical",
            "wave",
            "invert",
            "fill_colour",
            "fill_alpha",
            "fill_argb",
            "alpha_gradient",
            "swirl",
            "font_slot",
            "draw_text",
            "copy_attributes",
            "copy",
            "swap",
            "swap_2",
            "sprite_paste",
            "screen_capture",
        };
        // The bound 47 is the length of kSelectors, so a new selector needs a larger bound too.
        // With the base of 24, resample lands at id 24, unused37 at id 37 and screen_capture at id
        // 70.
        for (int k = 0; k < 47; k++)
            Set(c, 2, 24 + k, kSelectors[k], KIND_NUMERIC);

        Set(c, 3, 0, "name", KIND_STRING);
        Set(c, 3, 1, "number", KIND_NUMERIC);

        static const char *const kQuery[] = {
            "name",
            "number",
            "exists",
            "visible",
            "opacity",
            "x",
            "y",
            "order",
            "_",
            "mask_threshold",
            "mask",
            "mask_edge",
            "blend",
            "width",
            "height",
            "zoom_x",
            "zoom_y",
            "value_a",
            "tree_offset",
            "value_b",
            "texture_kind",
            "window_rgb",
            "window_alpha",
            "window_argb",
            "local_rgb",
            "alpha_box",
            "tag1",
            "tag2",
            "tag_search",
            "child_count",
            "child_name",
            "child_is_group",
            "position",
            "result",
            "px",
            "py",
        };
        // The loop bound comes from the array size. Id 0 is the text name, and id 8 is set to "_"
        // with KIND_NOTHING, so it counts as padding in the name list and the reference.
        for (int id = 0; id < (int)(sizeof kQuery / sizeof kQuery[0]); id++)
            Set(c, 4, id, kQuery[id], id == 0 ? KIND_STRING : id == 8 ? KIND_NOTHING : KIND_NUMERIC);
    }

    // ---- Text styles (26) and metrics (27). ----
    // Rules: 3 holds 0..1, 8 0..8, 12 0..256, 24 -1..0xFFFFFF, 25 0..0xFFFFFF.
    {
        Set(c, 26, 0, "slot", KIND_NUMERIC);
        Set(c, 26, 1, "font", KIND_NUMERIC);
        Set(c, 26, 2, "face", KIND_STRING);
        Set(c, 26, 3, "smooth", KIND_NUMERIC);
        // Ids 0 to 11 are filled without gaps. Only face is text, and every ruled entry is checked
        // against a fixed range.
        Set(c, 26, 4, "colour", KIND_NUMERIC, 25);
        Set(c, 26, 5, "second_colour", KIND_NUMERIC, 24);
        Set(c, 26, 6, "gradient", KIND_NUMERIC, 8);
        Set(c, 26, 7, "variant", KIND_NUMERIC, 8);
        Set(c, 26, 8, "extra_style", KIND_NUMERIC, 3);
        Set(c, 26, 9, "size", KIND_NUMERIC, 12);
        Set(c, 26, 10, "second_size", KIND_NUMERIC, 12);
        Set(c, 26, 11, "bold", KIND_NUMERIC, 3);

        static const char *const kMetrics[] = {
            "font",    "face_name",   "smooth", "colour",      "second_colour", "gradient",
            "variant", "extra_style", "size",   "second_size", "bold",          "font_count",
            "zero",    "script",      "width",  "height",
        };
        // kMetrics fills ids 0 to 15. Id 16 stays padding before text at 17 and result at 18.
        for (int id = 0; id < (int)(sizeof kMetrics / sizeof kMetrics[0]); id++)
            Set(c, 27, id, kMetrics[id], KIND_NUMERIC);
        Set(c, 27, 17, "text", KIND_STRING);
        Set(c, 27, 18, "result", KIND_NUMERIC);
    }

    // ---- Sounds: load and change (89), release (90), query (91). ----
    {
        static const char *const kLoad[] = {
            "name",       "enabled", "file",       "play",   "pause", "fade",      "start",
            "loop_start", "end",     "loop_count", "volume", "pan",   "frequency", "touch",
        };
        for (int id = 0; id < (int)(sizeof kLoad / sizeof kLoad[0]); id++)
            Set(c, 89, id, kLoad[id], id == 0 || id == 2 ? KIND_STRING : KIND_NUMERIC);
        Set(c, 90, 0, "name", KIND_STRING);
        static const char *const kInfo[] = {
            "name", "loaded",     "enabled",    "playing",     "paused",  "volume",
            "pan",  "frequency",  "file",       "format",      "start",   "loop_start",
            "end",  "loop_count", "plays_done", "position",    "length",  "channels",
            "bits", "rate",       "level_left", "level_right", "decoder", "result",
        };
        for (int id = 0; id < (int)(sizeof kInfo / sizeof kInfo[0]); id++)
            Set(c, 91, id, kInfo[id], id == 0 ? KIND_STRING : KIND_NUMERIC);
    }

    // ---- Layer movies: play (73), stop (74), query (75). ----
    Set(c, 73, 0, "layer", KIND_STRING);
    Set(c, 73, 1, "number", KIND_NUMERIC);
    Set(c, 73, 2, "file", KIND_STRING);
    // Id 3 of movie_play stays padding. movie_stop (74) never gets a parameter, so it is reported
    // as having no arguments.
    Set(c, 73, 4, "width", KIND_NUMERIC);
    Set(c, 73, 5, "height", KIND_NUMERIC);
    Set(c, 75, 0, "playing", KIND_NUMERIC);
    Set(c, 75, 1, "sample", KIND_NUMERIC);
    Set(c, 75, 2, "sample_again", KIND_NUMERIC);
    Set(c, 75, 3, "volume", KIND_NUMERIC);
    Set(c, 75, 4, "kind", KIND_STRING);
    Set(c, 75, 5, "result", KIND_NUMERIC);
    // ---- Window movies: play (70), stop (71), query (72); Flash: open (22),
    // close (23), query (24). The query ids are flags: the first one given
    // is answered. ----
    {
        static const char *const kPlay[] = {"file", "play", "x", "y", "width", "height", "volume"};
        for (int id = 0; id < 7; id++)
            Set(c, 70, id, kPlay[id], id == 0 ? KIND_STRING : KIND_NUMERIC);
        static const char *const kQuery[] = {"playing", "x",      "y",    "width",
                                             "height",  "volume", "kind", "result"};
        for (int id = 0; id < 8; id++)
            Set(c, 72, id, kQuery[id], id == 6 ? KIND_STRING : KIND_NUMERIC);
        static const char *const kOpen[] = {"file", "play", "x", "y", "width", "height", "number"};
        for (int id = 0; id < 7; id++)
            Set(c, 22, id, kOpen[id], id == 0 ? KIND_STRING : KIND_NUMERIC);
        static const char *const kFlash[] = {"playing", "variable", "x",      "y",      "width",
                                             "height",  "frame",    "number", "frames", "result"};
        // Every flash_variable query id is numeric, including the one named variable.
        for (int id = 0; id < 10; id++)
            Set(c, 24, id, kFlash[id], KIND_NUMERIC);
    }

    // ---- Files (20, 21) and frame containers (109-111). ----
    // Flags (make_folder, copy, exists, ...) act when given, whatever the value.
    {
        static const char *const kFile[] = {
            "name", "copy_to",   "folder",     "make_folder", "copy",        "delete",
            "open", "open_wait", "parameters", "quality",     "layer",       "layer_number",
            "bmp",  "png",       "jpeg",       "webp",        "image_group", "sound_group",
        };
        for (int id = 0; id < (int)(sizeof kFile / sizeof kFile[0]); id++) {
            // The text ids are name, copy_to, folder, parameters and layer (ids 0, 1, 2, 8 and
            // 10).
            bool text = id == 0 || id == 1 || id == 2 || id == 8 || id == 10;
            Set(c, 20, id, kFile[id], text ? KIND_STRING : KIND_NUMERIC);
        }
        static const char *const kQuery[] = {"folder", "file", "image",   "sound",
                                             "exists", "size", "program", "result"};
        for (int id = 0; id < 8; id++)
            Set(c, 21, id, kQuery[id], id <= 3 ? KIND_STRING : KIND_NUMERIC);
        // All three frame file commands start with name and number; only load and info add more
        // ids.
        for (int slot : {109, 110, 111}) {
            Set(c, slot, 0, "name", KIND_STRING);
            Set(c, slot, 1, "number", KIND_NUMERIC);
        }
        Set(c, 109, 2, "file", KIND_STRING);
        Set(c, 109, 3, "frame", KIND_NUMERIC);
        Set(c, 111, 2, "result", KIND_NUMERIC);
        Set(c, 111, 3, "frame_count", KIND_NUMERIC);
        Set(c, 111, 4, "info1", KIND_NUMERIC);
        Set(c, 111, 5, "info2", KIND_NUMERIC);
        Set(c, 111, 6, "info3", KIND_NUMERIC);
    }

    // Mathematics and geometry.
    Set(c, 60, 0, "result", KIND_NUMERIC);
    Set(c, 60, 1, "x", KIND_RAW);
    Set(c, 60, 2, "y", KIND_RAW);
    Set(c, 60, 3, "text", KIND_STRING);
    {
        static const char *const kMath[] = {"sin",   "asin",  "sinh",   "cos",   "acos", "cosh", "tan",
                                            "atan",  "atan2", "tanh",   "value", "abs",  "exp",  "log",
                                            "log10", "pow",   "random", "crc32", "eval"};
        // kMath is offset by 4, so sin lands at id 4, pow at id 19 and eval at id 22.
        for (int id = 4; id <= 22; id++)
            Set(c, 60, id, kMath[id - 4], KIND_NUMERIC);
    }
    Set(c, 61, 0, "ints", KIND_NUMERIC);
    Set(c, 61, 1, "doubles", KIND_NUMERIC);

    // String and array utilities.
    {
        static const char *const kUtil[] = {
            "source", "destination", "delete", "take",   "first",  "count",  "convert", "upper", "upper_mbcs",
            "lower",  "lower_mbcs",  "widen",  "narrow", "resize", "insert", "remove",  "reset"};
        // Every id here is numeric, even source and destination. The last entry, reset at id 16,
        // has no trailing digits, so the reference does not fold it into the reset_int run that
        // follows.
        for (int id = 0; id <= 16; id++)
            Set(c, 102, id, kUtil[id], KIND_NUMERIC);
        Range(c, 102, 17, 20, "reset_int", KIND_NUMERIC);
        Range(c, 102, 21, 24, "reset_double", KIND_NUMERIC);
        Range(c, 102, 25, 28, "reset_text", KIND_NUMERIC);
    }

    // Display settings (93) and the window commands: change (105), hide
    // (106), query (107).
    {
        Set(c, 93, 0, "block_screensaver", KIND_NUMERIC);
        Set(c, 93, 1, "run_inactive", KIND_NUMERIC);
        Set(c, 93, 2, "width", KIND_NUMERIC);
        Set(c, 93, 3, "height", KIND_NUMERIC);
        // A numberFrom of 0 names ids 4 to 7 timer0 to timer3.
        Range(c, 93, 4, 7, "timer", KIND_NUMERIC, 0);
        static const char *const kWindow[] = {"window",
                                              "title",
                                              "opacity",
                                              "shown",
                                              "x",
                                              "y",
                                              "z_order",
                                              "width",
                                              "height",
                                              "client_width",
                                              "client_height",
                                              "foreground",
                                              "maximize_box",
                                              "fullscreen",
                                              "show_state",
                                              "maximize",
                                              "maximize_allowed",
                                              "minimize_allowed",
                                              "close_mode",
                                              "flash_count",
                                              "flash_interval",
                                              "root_layer",
                                              "menu_set",
                                              "region",
                                              "drag_layer",
                                              "sizing_border"};
        for (int id = 0; id <= 25; id++)
            Set(c, 105, id, kWindow[id], id == 1 || (id >= 21 && id <= 24) ? KIND_STRING : KIND_NUMERIC);
        Set(c, 106, 0, "window", KIND_NUMERIC);
        static const char *const kInfo[] = {
            "window",  "result",     "exists",    "opacity",  "shown",  "active",       "title",
            "x",       "y",          "_",         "width",    "height", "client_width", "client_height",
            "monitor", "fullscreen", "maximized", "minimized"};
        for (int id = 0; id <= 17; id++)
            Set(c, 107, id, kInfo[id], id == 9 ? KIND_NOTHING : KIND_NUMERIC);
    }

    // Save data.
    for (int slot : {54, 86}) {
        // save_load and save_write share ids 0 to 5; only save_write (86) adds the three category
        // runs at ids 6 to 17.
        Set(c, slot, 0, "file", KIND_STRING);
        Set(c, slot, 1, "memory", KIND_NUMERIC);
        Set(c, slot, 2, "slot", KIND_NUMERIC);
        Set(c, slot, 3, "variable", KIND_NUMERIC);
        Set(c, slot, 4, "layer", KIND_STRING);
        Set(c, slot, 5, "layer_number", KIND_NUMERIC);
    }
    Range(c, 86, 6, 9, "int_category", KIND_NUMERIC);
    Range(c, 86, 10, 13, "double_category", KIND_NUMERIC);
    Range(c, 86, 14, 17, "text_category", KIND_NUMERIC);

    // Menus: nodes (62), the context menu (63), removal (64), queries (65).
    {
        static const char *const kNode[] = {"name", "label", "priority", "shown", "enabled", "check", "id"};
        for (int id = 0; id < 7; id++)
            Set(c, 62, id, kNode[id], id <= 1 ? KIND_STRING : KIND_NUMERIC);
        Set(c, 63, 0, "name", KIND_STRING);
        Set(c, 63, 1, "open", KIND_NUMERIC);
        Set(c, 64, 0, "name", KIND_STRING);
        static const char *const kQuery[] = {"result", "name",    "label", "exists", "priority",
                                             "shown",  "enabled", "check", "id"};
        for (int id = 0; id < 9; id++)
            Set(c, 65, id, kQuery[id], id == 1 ? KIND_STRING : KIND_NUMERIC);
    }

    // The mouse cursor (69), the tray icon (100) and the input box (10).
    {
        static const char *const kCursor[] = {
            "mode", "delay", "show_on_move", "show_on_button", "show_on_wheel", "x",
            "y",    "shape", "hot_x",        "hot_y",          "layer"};
        for (int id = 0; id < 11; id++)
            Set(c, 69, id, kCursor[id], id == 10 ? KIND_STRING : KIND_NUMERIC);
        Set(c, 100, 0, "mode", KIND_NUMERIC);
        Set(c, 100, 1, "tip", KIND_STRING);
        Set(c, 100, 2, "layer", KIND_STRING);
        Set(c, 100, 3, "menu", KIND_STRING);
        Set(c, 10, 0, "caption", KIND_STRING);
        Set(c, 10, 1, "text", KIND_STRING);
        // input_box leaves ids 2 to 8 and 12 as padding.
        Set(c, 10, 9, "initial", KIND_STRING);
        Set(c, 10, 10, "destination", KIND_NUMERIC);
        Set(c, 10, 11, "result", KIND_NUMERIC);
        static const char *const kBox[] = {"ok_cancel", "yes_no",         "yes_no_cancel", "input",
                                           "limit",     "default_button", "icon",          "skip",
                                           "unused21",  "unused22"};
        // kBox is offset by 13, so ok_cancel is id 13 and unused22 is id 22.
        for (int id = 13; id <= 22; id++)
            Set(c, 10, id, kBox[id - 13], KIND_NUMERIC);
    }

    // Command options: ids 3 to 123.
    Range(c, 14, 3, 123, "option", KIND_NUMERIC, 3);
    // set_command_options ends up with padding at ids 0 to 2 and option3 to option123 at ids 3 to
    // 123. The reference shows these as one row.
    return c;
}

}  // namespace

const std::vector<CatalogCommand> &Catalog()
{
    // C++ initialises a local static once, even when several threads call first. Later calls
    // return the same vector, so references taken from it stay valid.
    static const std::vector<CatalogCommand> catalog = Build();
    return catalog;
}

int CatalogFindCommand(const std::string &name)
{
    // Linear scan returning the first slot whose name matches exactly, including case, or -1. For
    // example, "emote" gives 12.
    const auto &c = Catalog();
    for (int i = 0; i < kCatalogSlots; i++) {
        if (c[i].name == name)
            return i;
    }
    return -1;
}

int CatalogFindParam(int slot, const std::string &name)
{
    // Returns -1 when the slot is outside 0..kCatalogSlots-1 or the name is absent. Otherwise it
    // returns the list index, which is the parameter id. Asking for "_" returns the first padding
    // entry.
    if (slot < 0 || slot >= kCatalogSlots)
        return -1;
    const auto &p = Catalog()[slot].params;
    for (size_t i = 0; i < p.size(); i++) {
        if (p[i].name == name)
            return (int)i;
    }
    return -1;
}

bool CatalogParamIsDestination(const CatalogParam &p)
{
    // Decided by name alone, whatever the slot or kind. "result" anywhere counts, as do "source"
    // in string_array_util and "variable" in the save commands.
    return p.name == "result" || p.name == "destination" || p.name == "store" || p.name == "source" ||
        p.name == "variable";
}

std::string CatalogParamNames(int slot)
{
    // Joins names with ", " and skips only entries that are both "_" and KIND_NOTHING. For
    // example, slot 28 gives "fps, skip" and slot 55 gives "passes, end". The result is empty for
    // an out-of-range slot or a slot with only padding.
    std::string out;
    if (slot < 0 || slot >= kCatalogSlots)
        return out;
    for (const CatalogParam &p : Catalog()[slot].params) {
        if (p.kind == KIND_NOTHING && p.name == "_")
            continue;
        if (!out.empty())
            out += ", ";
        out += p.name;
    }
    return out;
}

namespace {

// Rules 3 to 23 and 28: fixed ranges, by rule number.
const struct {
    // Looked up by CatalogRuleRange after rules 1, 2, 26 and 27 have been handled. Rules 24 and 25
    // are also listed here, giving -1..16777215 and 0..16777215.
    uint8_t rule;
    // CatalogRuleText prints these bounds as lo..hi, so rule 12 reads "0..256".
    int32_t lo, hi;
} kRuleRanges[] = {
    {3, 0, 1},     {4, 0, 2},      {5, 0, 3},       {6, 1, 3},          {7, 0, 4},         {8, 0, 8},
    {9, 1, 8},     {10, 0, 15},    {11, 0, 18},     {12, 0, 256},       {13, 1, 256},      {14, 0, 512},
    {15, 0, 1024}, {16, 1, 1024},  {17, 128, 1024}, {18, 0, 2048},      {19, 1, 2048},     {20, 0, 8192},
    {21, 1, 8192}, {22, 16, 8192}, {23, 128, 8192}, {24, -1, 16777215}, {25, 0, 16777215}, {28, 0, 3},
};

}  // namespace

int CatalogRuleRange(uint8_t rule, int32_t gameWidth, int32_t gameHeight, int64_t *lo, int64_t *hi)
{
    // Rules 1 and 2 have no upper limit, which is expressed as the largest int64_t.
    const int64_t kMax = INT64_MAX;
    switch (rule) {
    case 1: *lo = 0, *hi = kMax; return 1;
    case 2: *lo = 1, *hi = kMax; return 1;
    // The cast makes the subtraction happen in 64 bits. A width of 640 gives 0..639, and a width
    // of 0 gives 0..-1.
    case 26: *lo = 0, *hi = (int64_t)gameWidth - 1; return 1;
    case 27: *lo = 0, *hi = (int64_t)gameHeight - 1; return 1;
    default: break;
    }
    // A linear search of the table; each rule appears there only once.
    for (const auto &r : kRuleRanges) {
        if (r.rule == rule) {
            *lo = r.lo;
            *hi = r.hi;
            return 1;
        }
    }
    // Rule 0 and any rule missing from the table return 0 and leave lo and hi unwritten.
    return 0;
}

std::string CatalogRuleText(uint8_t rule)
{
    // These four rules are turned into words before the range lookup. Otherwise rules 1 and 2
    // would print INT64_MAX, and rules 26 and 27 would depend on a game size that is not known
    // here.
    if (rule == 1)
        return "0 and above";
    if (rule == 2)
        return "1 and above";
    if (rule == 26)
        return "0..width-1";
    if (rule == 27)
        return "0..height-1";
    int64_t lo, hi;
    // The zero sizes are harmless because rules 26 and 27 have already returned. An unknown rule,
    // such as the default 0, reads "any".
    if (!CatalogRuleRange(rule, 0, 0, &lo, &hi))
        return "any";
    return std::to_string(lo) + ".." + std::to_string(hi);
}

const char *CatalogKindName(uint8_t kind)
{
    // Any value other than the three named kinds, KIND_NOTHING included, prints as "nothing".
    switch (kind) {
    case KIND_NUMERIC: return "number";
    case KIND_STRING: return "text";
    case KIND_RAW: return "raw";
    default: return "nothing";
    }
}

namespace {

// Slots that the text form writes as statements rather than by name.
const struct {
    // CatalogReference scans this table for each slot and prints every matching form under that
    // slot's heading.
    int slot;
    const char *form;
} kStatementForms[] = {
    {11, "`elseif EXPR` / `else`"},
    {25, "`double NAME[SIZES] = EXPR`"},
    {42, "`goto NAME` / `goto (EXPR)`"},
    {43, "`call NAME [EXPR, ...]`"},
    {44, "`if EXPR`"},
    {45, "(written by `elseif` and `else`)"},
    {46, "`leave [N]`"},
    {47, "`again [N]`"},
    {48, "`endif`"},
    {50, "`int NAME[SIZES] = EXPR`"},
    {53, "`TARGET = EXPR` and the other assignment operators"},
    {55, "`loop EXPR`"},
    {56, "`break [N]`"},
    {57, "`continue [N]`"},
    {58, "`endloop`"},
    {79, "`return [EXPR, ...]`"},
    {92, "`text NAME[SIZES] = EXPR`"},
};

// The trailing number of a name ("int12" -> "int", 12), or -1.
int SplitNumber(const std::string &name, std::string *prefix)
{
    // Walks back over trailing digits. "int12" gives prefix "int" and 12, and "resample_20" gives
    // "resample_" and 20. A name with no trailing digits, or made only of digits, returns -1 and
    // leaves prefix unchanged.
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9')
        end--;
    if (end == name.size() || end == 0)
        return -1;
    *prefix = name.substr(0, end);
    return std::stoi(name.substr(end));
}

}  // namespace

std::string CatalogReference()
{
    std::string out;
    const auto &c = Catalog();
    // Each slot gets a Markdown heading, any statement form from kStatementForms, and then either
    // "No arguments." or a table.
    for (int slot = 0; slot < kCatalogSlots; slot++) {
        const CatalogCommand &cmd = c[slot];
        out += "### " + cmd.name + " (slot " + std::to_string(slot) + ")\n\n";
        for (const auto &f : kStatementForms) {
            if (f.slot == slot)
                out += "Written as the statement " + std::string(f.form) + ".\n\n";
        }
        // A slot whose parameters are all padding counts as having no arguments, and the table and
        // its closing blank line are skipped.
        if (CatalogParamNames(slot).empty()) {
            out += "No arguments.\n\n";
            continue;
        }
        out += "| id | argument | kind | values | meaning |\n|---|---|---|---|---|\n";
        const auto &p = cmd.params;
        for (size_t id = 0; id < p.size(); id++) {
            // Padding ids print no row, so the ids column can jump, for example from 10 to 24 for
            // image_object.
            if (p[id].kind == KIND_NOTHING && p[id].name == "_")
                continue;
            // A run of numbered names of one kind and rule is one row.
            size_t last = id;
            std::string prefix, next;
            int n = SplitNumber(p[id].name, &prefix);
            // Extends the run while the next name has the same prefix, a number one higher than
            // the last, and the same kind and rule. For example, dimension1 to dimension8 in
            // var_info become the row "5-12 | dimension1 .. dimension8". resample_20 followed by
            // resample_30 stays split.
            while (n >= 0 && last + 1 < p.size() &&
                   SplitNumber(p[last + 1].name, &next) == n + (int)(last + 1 - id) && next == prefix &&
                   p[last + 1].kind == p[id].kind && p[last + 1].rule == p[id].rule)
                last++;
            std::string ids = std::to_string(id), names = p[id].name;
            if (last > id) {
                ids += "-" + std::to_string(last);
                names += " .. " + p[last].name;
            }
            // The meaning is looked up by the first name of the run, and a null result leaves the
            // cell empty.
            const char *meaning = CatalogMeaning(slot, p[id].name);
            out += "| " + ids + " | " + names + " | " + CatalogKindName(p[id].kind) + " | " +
                CatalogRuleText(p[id].rule) + " | " + (meaning ? meaning : "") + " |\n";
            // Jumping to the end of the run makes the loop's increment resume at the first id
            // after the folded row.
            id = last;
        }
        out += "\n";
    }
    return out;
}
