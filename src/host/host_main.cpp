// roamling-browser-host: the browser starts it when the extension connects, and it relays between the browser's
// stdio and the agent's socket until the browser closes its side (docs/browser-link.md).
#include "complaints.h"
#include "host_caller.h"
#include "link_paths.h"
#include "relay.h"

#include <csignal>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

int main(int argc, char** argv) {
    Complaints complaints;
    std::optional<std::string> caller = CallerOf(argc, argv);
    if (!caller) {
        complaints.say(Complaints::BrowserFatal, "started without a browser's arguments (chrome-extension://<id>/, "
                                                 "or a manifest path and an extension id): refusing");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN); // a side that goes away shows as an error, not a death
    Relay relay({STDIN_FILENO, STDOUT_FILENO, std::move(*caller), HostSocketPath}, complaints);
    const int status = relay.run();
    complaints.flush();
    return status;
}
