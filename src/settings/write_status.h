#pragma once
// Why a settings write did not happen, carried from the step that failed up to the caller.

#include <string>

enum class WriteError {
    None,
    RefusedName,       // a section or key name that would not read back (see WriteIni)
    LinkLoop,          // symbolic links that never reach a file
    LockUnavailable,   // the lock file cannot be opened or locked (a missing directory, say)
    LockBusy,          // another writer held the lock for longer than a write waits
    LeftoverTemporary, // a killed writer's temporary file is there and cannot be removed
    StatFailed,        // the state of the file cannot be read
    NotRegularFile,    // a directory, FIFO or device sits where the settings file should be
    ReadOnly,          // the owner-write permission bit is clear
    ReadFailed,        // the current contents cannot be read
    WriteFailed,       // creating, filling or flushing the temporary file failed
    RenameFailed,      // the temporary file cannot replace the settings file
};

struct WriteStatus {
    WriteError error = WriteError::None;
    int sysError = 0; // errno of the call that failed; 0 when no system call is to blame

    bool ok() const { return error == WriteError::None; }
};

// One phrase for a log line: "the file is read-only", "cannot write the temporary file: No space left on device".
std::string DescribeWriteStatus(const WriteStatus& status);
