// Reading the files of the compiled data set through the file sources.
#include "script/data_file.h"

#include <cstdlib>

#include "core/errors.h"
#include "resources/file_sources.h"

static int ReadOne(const char *path, uint8_t **data, uint32_t *size, bool reportMissing)
{
    *data = nullptr;
    *size = 0;
    FileSourceRecord record{};
    // The lookup finds the source that holds path. A negative result means it has already
    // reported.
    int r = ProbeFileSources(&record, path, 0);
    if (r < 0)
        return -1;  // the lookup reported the pack it could not use
    if (record.kind == FileSourceKind::None) {
        // Only the if-present reader returns 1 here. The other reader reports the missing file.
        if (!reportMissing)
            return 1;
        ReportError(kErrFileMissing, kFatal, path);
        return -1;
    }
    // Only these four kinds of source can be read. Any other kind found is reported as
    // kErrPackOpen.
    if (record.kind != FileSourceKind::LooseFile && record.kind != FileSourceKind::PackedFile &&
        record.kind != FileSourceKind::MemoryList && record.kind != FileSourceKind::MemoryGroup) {
        ReportError(kErrPackOpen, kFatal, path);
        return -1;
    }
    r = ReadFileSource(&record, path);
    // A failed read frees whatever data came back. Only a result of -1 is reported here, as
    // kErrFileRead; other failures return -1 with no report.
    if (r != 0 || !record.data) {
        std::free(record.data);
        if (r == -1)
            ReportError(kErrFileRead, kFatal, path);
        return -1;
    }
    *data = record.data;
    *size = record.size;
    return 0;
}

int ReadDataSetFile(const char *path, uint8_t **data, uint32_t *size)
{
    return ReadOne(path, data, size, true);
}

int ReadDataSetFileIfPresent(const char *path, uint8_t **data, uint32_t *size)
{
    return ReadOne(path, data, size, false);
}
