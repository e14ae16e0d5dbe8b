#include "host/dos_errors.h"

#include <cerrno>

namespace velomar::dos {

const char* NameOf(int code) {
  switch (code) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kDuplicateDefinition: return "Duplicate definition";
    case kOutOfStringSpace: return "Out of string space";
    case kBadFileNameOrNumber: return "Bad file name or number";
    case kFileNotFound: return "File not found";
    case kBadFileMode: return "Bad file mode";
    case kDeviceIoError: return "Device I/O error";
    case kDiskFull: return "Disk full";
    case kInputPastEnd: return "Input past end of file";
    case kBadFileName: return "Bad file name";
    case kTooManyFiles: return "Too many files";
    case kPermissionDenied: return "Permission denied";
    case kDiskNotReady: return "Disk not ready";
    case kPathFileAccess: return "Path/File access error";
    case kPathNotFound: return "Path not found";
    case kModeNotKept: return "Its permissions could not be kept";
    case kBeyondReadBound: return "It would be larger than 1 MiB";
    default: return "";
  }
}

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
