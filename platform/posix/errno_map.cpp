/*
 * Translates a POSIX errno value into one of the negative PLAT_FS_ERR_* codes, folding related
 * errors into one code each: EACCES with EPERM, ENOSPC with EDQUOT, EMFILE with ENFILE, and EINVAL
 * with EFAULT.
 */
#include "platform/posix/errno_map.h"

#include <cerrno>

#include "platform/fs.h"

int PlatFsErrorFromErrno(int err)
{
    switch (err) {
    case ENOENT: return PLAT_FS_ERR_NOT_FOUND;
    case EEXIST: return PLAT_FS_ERR_EXISTS;
    case EISDIR: return PLAT_FS_ERR_IS_DIR;
    case ENOTDIR: return PLAT_FS_ERR_NOT_DIR;
    case ENOTEMPTY: return PLAT_FS_ERR_NOT_EMPTY;
    case EACCES:
    case EPERM: return PLAT_FS_ERR_ACCESS;
    case EROFS: return PLAT_FS_ERR_READ_ONLY;
    case ENOSPC:
    case EDQUOT: return PLAT_FS_ERR_NO_SPACE;
    case EFBIG: return PLAT_FS_ERR_TOO_LARGE;
    case EMFILE:
    case ENFILE: return PLAT_FS_ERR_TOO_MANY;
    case ENAMETOOLONG: return PLAT_FS_ERR_NAME_TOO_LONG;
    case ENOMEM: return PLAT_FS_ERR_NO_MEMORY;
    case EINVAL:
    case EFAULT: return PLAT_FS_ERR_INVALID;
    // Any errno not listed, such as EINTR, ERANGE or EIO, is reported as a generic I/O failure.
    default: return PLAT_FS_ERR_IO;
    }
}
