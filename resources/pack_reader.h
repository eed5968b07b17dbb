// Reading a pack entry: stored or inflated, checked against its data hash,
// repaired from its trailer when one block is damaged.
#pragma once

struct FileSourceRecord;

// Reads the entry FindInPackIndex found for the record into record->data and
// record->size. 0; -2 after a reported damaged entry or failed inflation; -3
// after another reported failure (the pack cannot be opened, an unknown
// compression, no memory).
int ReadPackEntry(FileSourceRecord *record, const char *name);
