#pragma once
// --browser-extension install|remove: sets the browser link up for the current user's own browsers (or removes it),
// from the build tree or the installed package alike. Answers without a display and without the settings file.

// Prints each file written or removed and what the user must still do; reasons go to standard error.
// 0 when every browser found was set up (or cleaned), 1 with the reason otherwise.
int RunExtensionCommand(bool install);
