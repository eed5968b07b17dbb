// Opening game files so that nothing but a regular file is ever used.
#pragma once

// open() with the given flags and mode that never waits (a named pipe opened
// for reading would wait for a writer for good) and that keeps the result
// only when it is a regular file. The descriptor (blocking again), or a
// negative PLAT_FS_ERR_* code: PLAT_FS_ERR_IS_DIR for a folder,
// PLAT_FS_ERR_NOT_FILE for a pipe, socket or device.
int PlatOpenRegularFile(const char *path, int flags, int mode);
