// Stand-ins for the subsystems this program has no code for: they succeed
// doing nothing.
#include "shell/standins/neighbours.h"

// The project's active mark of the media database client, which has no
// counterpart on this platform.
void Project_SetActive(tKVPROJECT*, BOOL) {}
