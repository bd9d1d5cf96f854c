// Files rendered from the project as it was: the track-at-once disc image
// and the pending disc-at-once image. A change to what the project sounds
// like makes them stale, and the next burn must render anew.
#pragma once

struct tKVPROJECT;

// Deletes both images and asks the windows to refresh their undo and
// command states, unless an undo or redo is being applied (its own steps
// see to that).
void Project_DiscardRenderedTemps(tKVPROJECT* project);
// Deletes both images, whatever is running.
void Project_DeleteRenderedTemps();
