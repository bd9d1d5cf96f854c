// Stand-ins for the subsystems this program has no code for: they succeed
// doing nothing.
#include "shell/standins/neighbours.h"

// The project's active mark: nothing in the program or the media database
// client's calls reads it.
void Project_SetActive(tKVPROJECT*, BOOL) {}
