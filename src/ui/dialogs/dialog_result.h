#pragma once
// How a dialog ended: hidden (kept, shown as left next time) or discarded (the caller deletes it and builds it
// afresh next time). Values stay clear of QDialog's Accepted/Rejected.

enum DialogResult { DialogHidden = 10, DialogDiscarded = 11 };
