// The mixer properties of older project files: the head of the project's
// audio configuration record (the project model extends the record past
// these fields) and the reader of the stored chunk.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/kvapi.h"

#define KVMIXERPROPS_TAG 0x1000u
#define KVMIXERPROPS_TAGGED_SIZE 40u
#define KVMIXERPROPS_UNTAGGED_SIZE 32u
#define KVMIXERPROPS_PORTSLOTS 32
#define KVMIXERPROPS_MAXBUSES 64u

struct _tmixerprops {
  EMIXERTYPE mixerType;
  DWORD channelCount;
  AUDIODRVMODEL driverModel;
  WCHAR driverModelName[260];
  EMIDIDRVMODEL midiDriverModel;
  DWORD flags;  // the word after the MIDI driver model
  DWORD busCounts[3];  // audio buses, effect buses, soft synths
  DWORD formatTag;
  DWORD sampleRate;
  DWORD bitsPerSample;
  LONG mainBusPorts[10];
  LONG busPorts[KVMIXERPROPS_PORTSLOTS];

  // Reads the stored record at the stream's position into `destination`:
  // the tagged 40-byte form (first word 4096) or the untagged 32-byte form.
  // A short read answers KVERR_FILEREAD and leaves the destination as it was.
  KVAPI static HRESULT Create(IStream* stream, int reserved, _tmixerprops* destination);
  // The record is never written again: S_OK, nothing written.
  KVAPI HRESULT Persist(IStream* stream, int reserved);
};

// What a reader of stored properties may use: the mixer type when it is
// stereo or surround (E_INVALIDARG otherwise) and the audio bus count held
// to KVMIXERPROPS_MAXBUSES.
KVAPI HRESULT KvMixerProps_UsableValues(const _tmixerprops* props, EMIXERTYPE* mixerType, DWORD* busCount);
