#pragma once
// File handling of the settings layer: whole-file reads and locked, atomic, durable rewrites.

#include "write_status.h"

#include <functional>
#include <optional>
#include <string>

namespace profile_io {

// Reads a regular file whole. False when it is missing, not a regular file or unreadable; never blocks on a FIFO.
bool readFile(const std::string& path, std::string& bytes);

// Edits the file under an exclusive lock on "<target>.lock" (target: the path with symbolic links followed).
// editor gets the current bytes ("" for a missing file) and returns the new ones, or nullopt for no change.
// The new bytes go to a hidden temporary file beside the target, are flushed to disk and renamed over it, keeping
// its permission bits. deleteOnly: a missing file stays missing and the call succeeds.
// Waits for the lock in turn with other writers (lock_wait.h). Fails when the lock is not had within 0.5 s (within
// 20 ms during the 2 s after such a wait ran out for the same file), the file is read-only (owner-write bit clear) or
// any step fails; the status says which.
WriteStatus rewrite(const std::string& path, bool deleteOnly,
                    const std::function<std::optional<std::string>(const std::string&)>& editor);

// The hidden temporary file a rewrite of target uses; a killed writer may leave it behind.
std::string tempPathFor(const std::string& target);

} // namespace profile_io
