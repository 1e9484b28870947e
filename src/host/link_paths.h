#pragma once
// Where the agent listens for the browser's host. Only this user may reach it: the folder is the user's own and
// closed to everyone else, so another local user can neither listen in the agent's place nor connect to it.

#include <string>

// <runtime>/roamling, <runtime> being $XDG_RUNTIME_DIR when it is an absolute path, else /tmp/roamling-<uid>.
// Created with mode 0700 when missing; "" when it exists but is not a folder of this user's that only they can enter.
std::string LinkRuntimeDir();

// The socket of the user's everyday browser; "" when there is no safe runtime folder.
std::string UserBrowserSocket();
// The socket of the agent's own browser window; "" when there is no safe runtime folder.
std::string OwnBrowserSocket();

// The environment variable that points a host at a socket other than the user's (the agent sets it for the browser
// it starts on its own profile; the host inherits it from that browser).
inline constexpr const char* LinkSocketVariable = "ROAMLING_LINK_SOCKET";

// The socket a host connects to: $ROAMLING_LINK_SOCKET when it is an absolute path inside LinkRuntimeDir(), else
// UserBrowserSocket().
std::string HostSocketPath();

// True when fd is a connected Unix socket whose peer runs as this process's user.
bool PeerIsSameUser(int fd);
