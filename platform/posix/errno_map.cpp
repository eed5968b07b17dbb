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
    case EPERM:
    case EROFS: return PLAT_FS_ERR_ACCESS;
    case ENOMEM: return PLAT_FS_ERR_NO_MEMORY;
    case EINVAL:
    case ENAMETOOLONG:
    case EFAULT: return PLAT_FS_ERR_INVALID;
    default: return PLAT_FS_ERR_IO;
    }
}
