// Private to platform/posix/: turns a system error number into the negative
// PLAT_FS_ERR_* codes of platform/fs.h.
#pragma once

int PlatFsErrorFromErrno(int err);
