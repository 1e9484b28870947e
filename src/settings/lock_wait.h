#pragma once
// The writers' lock of a settings file, taken fairly: a writer that waits gets it when the holder lets go.

#include <chrono>
#include <string>

namespace profile_io {

// Blocks until this process holds the exclusive lock of lockPath, or until deadline. Returns the open descriptor
// that holds it (closing it lets go), or -errno: -EWOULDBLOCK when the deadline came first.
//
// A writer first queues on a byte-range lock of the lock file, then takes the flock the lock file has always meant,
// then leaves the queue. A writer that lets go and writes again must queue behind the one already waiting for the
// flock, so two busy writers alternate instead of one starving the other. The kernel wait itself runs on a helper
// thread, since neither lock can wait with a timeout; a wait given up stays queued, and the next write to the same
// file takes it over, so a lock held for ever by a stuck program costs one thread, not one per write.
int acquireWriterLock(const std::string& lockPath, std::chrono::steady_clock::time_point deadline);

} // namespace profile_io
