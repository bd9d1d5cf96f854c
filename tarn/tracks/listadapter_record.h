// The adapter record a position list is shown through (operations in
// tracks/listadapter.h); the project and every track hold some.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;

struct tKVLISTADAPTER {
  const void* operations;  // tKVLISTADAPTEROPS
  void* target;            // the list, the project, or the track
  DWORD kind;              // the pen colour index of its lines
  tKVPROJECT* project;     // whose tempo map converts times
};
