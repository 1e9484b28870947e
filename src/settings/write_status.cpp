#include "write_status.h"

#include <cstring>

namespace {

const char* phrase(WriteError error) {
    switch (error) {
    case WriteError::None:
        return "stored";
    case WriteError::RefusedName:
        return "the section or key name cannot be stored";
    case WriteError::LinkLoop:
        return "its symbolic links never reach a file";
    case WriteError::LockUnavailable:
        return "cannot lock the file";
    case WriteError::LockBusy:
        return "another process holds the lock";
    case WriteError::LeftoverTemporary:
        return "cannot remove a temporary file left by an earlier write";
    case WriteError::StatFailed:
        return "cannot examine the file";
    case WriteError::NotRegularFile:
        return "it is not a regular file";
    case WriteError::ReadOnly:
        return "the file is read-only";
    case WriteError::ReadFailed:
        return "cannot read the file";
    case WriteError::WriteFailed:
        return "cannot write the temporary file";
    case WriteError::RenameFailed:
        return "cannot put the temporary file in its place";
    }
    return "unknown failure";
}

} // namespace

std::string DescribeWriteStatus(const WriteStatus& status) {
    std::string text = phrase(status.error);
    if (status.sysError != 0)
        text += std::string(": ") + std::strerror(status.sysError);
    return text;
}
