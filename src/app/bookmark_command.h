#pragma once
// The bookmark options of the command line: they answer without a display and without starting the browser.
//   --export-bookmarks FILE                     writes both folders as a bookmark file
//   --import-bookmarks FILE --room N [--from NAME]  appends the file's links (or NAME's) to folder N

#include <optional>
#include <string>

struct BookmarkCommand {
    enum class Action { Export, Import };
    Action action = Action::Export;
    std::string file;
    int room = 0;                    // 1 or 2, import only
    std::optional<std::string> from; // import only
};

// Runs the command: prints one line per link on standard output and reasons on standard error. Export: 0, or 1.
// Import: 0 when the file was read (whatever was skipped), 1 when it could not be read, NAME is not in it or the
// settings file could not be written. A running agent for the settings file is told to show the new links.
int RunBookmarkCommand(const BookmarkCommand& command);
