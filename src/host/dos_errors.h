#pragma once
// The DOS error codes the program's operations fail with.
namespace velomar::dos {

constexpr int kIllegalFunctionCall = 5;
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kDuplicateDefinition = 10;
constexpr int kOutOfStringSpace = 14;
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kDeviceIoError = 57;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;

// Failures of a POSIX file system that DOS had no code for, beyond DOS's numbers;
// each is skipped like a full disk, and told by its own name.
constexpr int kModeNotKept = 201;         // the new file could not be given the old one's mode
constexpr int kBeyondReadBound = 202;     // the file would be larger than the program reads

// The standard name of a code, for reports ("Device I/O error"); empty when unknown.
const char* NameOf(int code);

// The DOS code for a failed open, read or write with the given errno.
int FromErrno(int error, bool opening);

}  // namespace velomar::dos
