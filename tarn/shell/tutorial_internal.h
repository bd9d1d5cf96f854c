// The tutorial host's tables and step handlers, shared by its files.
#pragma once

#include "shell/tutorial_api.h"

// What a track or event step looks for: the index-th match (0 first) of a
// track kind (0 any, 2 audio, 4 MIDI, 6 bus), the part of it, and a flag.
struct tKVTUTORDESC {
  int index;
  int trackKind;
  int part;
  int reserved;
  int flag;
};

struct tKVTUTORSTEPREC {
  DWORD id;
  DWORD firstStep;
  DWORD relatedStep;
  LPCWSTR name;  // null: a link between steps
  int handler;   // 1-33, 0 for a link
  DWORD_PTR argument;
};

struct tKVTUTORPROCSTEP {
  DWORD stepId;
  UINT titleId;  // 0: no title
  LPCWSTR completionMessage;
  DWORD flags;
};

struct tKVTUTORPROC {
  DWORD number;
  LPCWSTR name;
  UINT titleId;
  UINT descriptionId;
  const tKVTUTORPROCSTEP* steps;
  int count;
};

#define KVTUTOR_HANDLER_COUNT 33

const tKVTUTORSTEPREC* Tutorial_Steps(int* count);
const tKVTUTORPROC* Tutorial_Procedures(int* count);
// The static handler object of a number 1-33; null for others.
IKvTutorStepHandler* Tutorial_Handler(int number);
// Registers every step, then every procedure with its steps.
HRESULT Tutorial_RegisterAll(IKvTutor* tutor);
