// Pictures drawn by code for the demo scene, so that it needs no art from
// outside: a sky, hills, a character's silhouette, a message window, a glow,
// a spark and a ground shadow. Any size can be asked for; each drawing scales
// to it. Pixels are 0xAARRGGBB, rows top-down, as the writers take them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The names KtDrawScenePicture knows, separated by ", ".
std::string KtSceneDrawingNames();

// Draws the named picture at width x height into *pixels. 0, or -1 for a
// name it does not know.
int KtDrawScenePicture(const std::string &name, int width, int height, std::vector<uint32_t> *pixels);
