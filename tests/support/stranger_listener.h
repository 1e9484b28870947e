#pragma once
// A listener of another user on a socket root bound: SO_PEERCRED names whoever called listen(), so a child that
// drops to nobody before it listens stands for another local user in the host's place. Needs root.

#include <csignal>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class StrangerListener {
public:
    // Listens on bound (a socket bound, not yet listening) as nobody; ready() is false when that failed.
    explicit StrangerListener(int bound) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_child = fork();
        if (m_child == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0 || listen(bound, 8) != 0)
                _exit(1);
            (void)!write(ready[1], "r", 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char byte = 0;
        m_ready = m_child > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~StrangerListener() { stop(); }
    StrangerListener(const StrangerListener&) = delete;
    StrangerListener& operator=(const StrangerListener&) = delete;

    bool ready() const { return m_ready; }
    void stop() {
        if (m_child <= 0)
            return;
        kill(m_child, SIGKILL);
        waitpid(m_child, nullptr, 0);
        m_child = 0;
    }

private:
    pid_t m_child = 0;
    bool m_ready = false;
};
