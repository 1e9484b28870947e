#pragma once
// The options of the roamling command. Those that answer and exit (help, version, autostart, a usage error) run
// before the application object exists: they need no display and touch no settings file.

#include <optional>

// The exit status when the command line asks for something other than the agent itself; nullopt to start it.
std::optional<int> HandleCommandLine(int argc, char** argv);
