#include "platform/dos_errors.h"

#include <cerrno>

namespace velomar::dos {

int FromErrno(int error, bool opening) {
  switch (error) {
    case ENOENT: return opening ? kFileNotFound : kDeviceIoError;
    case EACCES:
    case EPERM:
    case EISDIR: return kPathFileAccess;
    case EROFS:
    case ETXTBSY:
    case EBUSY:
    case EAGAIN: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case ENOTDIR: return kPathNotFound;
    case ENAMETOOLONG:
    case EINVAL: return kBadFileName;
    case EMFILE:
    case ENFILE: return kTooManyFiles;
    case ENOMEM: return kOutOfMemory;
    case ENXIO:
    case ENODEV: return kDiskNotReady;
    default: return kDeviceIoError;
  }
}

}  // namespace velomar::dos
