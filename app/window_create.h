// The engine's platform windows: creation for a window record (hidden, with
// the engine window procedure and the record's base layer) and the teardown
// of every record with its window and base layer.
#pragma once
#include <cstdint>

struct WindowRecord;

// Style flags (PLAT_WINDOW_*) the record's window is made with.
uint32_t EngineWindowStyle(const WindowRecord *rec);
// Creates the platform window for the record (hidden) with the engine window
// procedure, and its base layer. 1 on success, 0 on failure.
int CreateEngineWindow(WindowRecord *rec, const char *title);
// Frees the records, their base layers and platform windows (shutdown, tests).
void DestroyWindowRecords(void);
