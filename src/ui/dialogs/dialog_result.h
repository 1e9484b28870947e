#pragma once
// How a dialog ended: hidden (kept, shown as left next time), discarded (the caller deletes it and builds it afresh
// next time) or quit (the user closed a dialog that may not be left, which ends the agent). Values stay clear of
// QDialog's Accepted/Rejected.

enum DialogResult { DialogHidden = 10, DialogDiscarded = 11, DialogQuit = 12 };
