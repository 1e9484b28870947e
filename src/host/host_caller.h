#pragma once
// Who started the host. The browser names its extension in argv; anything else is not a browser starting us, so the
// host refuses it before it touches the agent's socket.

#include <optional>
#include <string>
#include <string_view>

// The caller's origin (Chromium: [host, "chrome-extension://<id>/"]) or id (Firefox: [host, <manifest path>, <id>]),
// or nullopt for any other argv. The id itself is not checked: the browser starts the host only for the ids its
// manifest allows.
std::optional<std::string> CallerOf(int argc, const char* const* argv);

// The first message on every connection to the agent.
std::string HostHello(long pid, long browserPid, std::string_view caller);
