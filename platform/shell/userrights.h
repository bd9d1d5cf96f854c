// Whether the user may administer the machine: the shell's IsUserAnAdmin.
// An administrator here is root or a member of the "sudo" or "wheel" group;
// anything that cannot be told answers FALSE.
#pragma once

#include "platform/types.h"

extern "C" {
PLATAPI BOOL WINAPI IsUserAnAdmin();
}
