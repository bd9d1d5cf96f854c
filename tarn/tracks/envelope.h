// A track's envelope set (volume, pan and effect-parameter envelopes) and
// its envelopes. The state words are the envelope editor's; the project
// model stores them as they stand.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"

#define KVENVSET_TAG 65u
#define KVENVELOPE_TAG 64u

struct tKVENVPOINT {
  LONGLONG position;  // ticks
  float value;
  LONG curve;
  DWORD reserved[4];
};
static_assert(sizeof(tKVENVPOINT) == 32, "envelope points are 32-byte items");

struct tKVENVELOPE {
  DWORD tag;  // KVENVELOPE_TAG
  DWORD id;   // 1 volume, 2 pan, 128..227 effect parameters
  DWORD paramWord;
  DWORD words[3];
  // The six parameter words: the effect the envelope automates (its index
  // in the track's effect list, -1 none, and its class id) and the parameter.
  LONG fxIndex;
  CLSID fxClsid;
  DWORD fxParam;
  tKVLIST* points;  // tKVENVPOINT in place
};

struct tKVENVELOPESET {
  DWORD tag;  // KVENVSET_TAG
  DWORD second;
  DWORD words1[4];
  RECT rect;
  DWORD words2[5];
  DWORD words3[2];
  void* owner;         // the track
  tKVLIST* envelopes;  // tKVENVELOPE*
};

HRESULT Envelope_Create(tKVENVELOPE** out, DWORD id, DWORD paramWord, const tKVENVPOINT* first);
void Envelope_Destroy(tKVENVELOPE* envelope);
// Attaches at index (-1 appends); answers 1 without attaching when an envelope of that id is there.
HRESULT EnvEdit_AttachEnvelope(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONG index);
tKVENVELOPE* EnvEdit_FindEnvelope(tKVENVELOPESET* set, DWORD id);
int EnvEdit_RemoveEnvelope(tKVENVELOPESET* set, DWORD id);
void EnvEdit_InitForTrackView(tKVENVELOPESET* set, void* track);
// Frees every envelope and the list.
void EnvEdit_FreeEnvelopes(tKVENVELOPESET* set);
