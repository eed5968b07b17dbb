// The base layer of each window record: a layer of the window's game size
// that carries its frame state and a picture.
#pragma once
#include <cstdint>

struct WindowRecord;

// (Re)creates window n's base layer for a w x h picture. 0, or 1 after a
// reported failure (sizes are checked before anything is allocated).
int CreateWindowBaseCg(int index, int32_t width, int32_t height);
void FreeWindowBaseCg(WindowRecord *rec);
