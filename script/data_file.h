// Reading one file of the compiled data set through the file sources, with
// the data set's reports: kErrFileMissing missing, kErrFileRead lookup failure, kErrPackOpen a
// source kind that cannot be read (all fatal, with the path).
#pragma once
#include <cstdint>

// 0 with *data (free()) and *size; -1 after a report.
int ReadDataSetFile(const char *path, uint8_t **data, uint32_t *size);
// The same, but a missing file gives 1 without a report.
int ReadDataSetFileIfPresent(const char *path, uint8_t **data, uint32_t *size);
