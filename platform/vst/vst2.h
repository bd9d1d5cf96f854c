// The binary interface of a VST 2 plug-in as a host sees it on 64-bit Linux,
// written from the interface's public description: the effect record the
// plug-in's entry point hands back, the host callback it is given, and the
// operation codes, flags and records the hosts in this tree use.
#pragma once

#include <cstdint>

struct VstEffect;

// The host callback and the effect's dispatcher share one shape: (effect,
// operation, index, value, pointer, option).
typedef intptr_t (*VstHostCallback)(VstEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
typedef intptr_t (*VstDispatcher)(VstEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
typedef void (*VstProcessFloat)(VstEffect* effect, float** inputs, float** outputs, int32_t frames);
typedef void (*VstProcessDouble)(VstEffect* effect, double** inputs, double** outputs, int32_t frames);
typedef void (*VstSetParameter)(VstEffect* effect, int32_t index, float value);
typedef float (*VstGetParameter)(VstEffect* effect, int32_t index);

// The entry point ("VSTPluginMain", or "main" in older plug-ins).
typedef VstEffect* (*VstEntryPoint)(VstHostCallback host);

// 'VstP', the first field of every effect record.
inline constexpr int32_t kVstMagic = 0x56737450;

// The effect record, in the plug-in's memory; natural alignment.
struct VstEffect {
  int32_t magic;
  VstDispatcher dispatcher;
  VstProcessFloat process;  // accumulating, the oldest form
  VstSetParameter setParameter;
  VstGetParameter getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueId;
  int32_t version;
  VstProcessFloat processReplacing;
  VstProcessDouble processDoubleReplacing;
  char future[56];
};

// Effect flags.
inline constexpr int32_t kVstFlagHasEditor = 1 << 0;
inline constexpr int32_t kVstFlagCanReplacing = 1 << 4;
inline constexpr int32_t kVstFlagProgramChunks = 1 << 5;
inline constexpr int32_t kVstFlagIsSynth = 1 << 8;
inline constexpr int32_t kVstFlagNoSoundInStop = 1 << 9;
inline constexpr int32_t kVstFlagCanDoubleReplacing = 1 << 12;

// Operations of the effect's dispatcher.
enum VstEffectOp : int32_t {
  kVstEffOpen = 0,
  kVstEffClose = 1,
  kVstEffSetProgram = 2,
  kVstEffGetProgram = 3,
  kVstEffSetProgramName = 4,
  kVstEffGetProgramName = 5,
  kVstEffGetParamName = 8,
  kVstEffSetSampleRate = 10,
  kVstEffSetBlockSize = 11,
  kVstEffMainsChanged = 12,
  kVstEffEditGetRect = 13,
  kVstEffEditOpen = 14,
  kVstEffEditClose = 15,
  kVstEffEditIdle = 19,
  kVstEffIdentify = 22,
  kVstEffGetChunk = 23,
  kVstEffSetChunk = 24,
  kVstEffProcessEvents = 25,
  kVstEffGetProgramNameIndexed = 29,
  kVstEffConnectInput = 31,
  kVstEffConnectOutput = 32,
  kVstEffGetOutputProperties = 34,
  kVstEffGetPlugCategory = 35,
  kVstEffGetEffectName = 45,
  kVstEffGetVendorString = 47,
  kVstEffGetProductString = 48,
  kVstEffGetVendorVersion = 49,
  kVstEffCanDo = 51,
  kVstEffIdle = 53,
  kVstEffGetVstVersion = 58,
  kVstEffStartProcess = 71,
  kVstEffStopProcess = 72,
};

// Operations of the host callback.
enum VstHostOp : int32_t {
  kVstHostAutomate = 0,
  kVstHostVersion = 1,
  kVstHostCurrentId = 2,
  kVstHostIdle = 3,
  kVstHostPinConnected = 4,
  kVstHostWantMidi = 6,
  kVstHostGetTime = 7,
  kVstHostProcessEvents = 8,
  kVstHostTempoAt = 10,
  kVstHostIOChanged = 13,
  kVstHostNeedIdle = 14,
  kVstHostSizeWindow = 15,
  kVstHostGetSampleRate = 16,
  kVstHostGetBlockSize = 17,
  kVstHostWillReplaceOrAccumulate = 22,
  kVstHostGetCurrentProcessLevel = 23,
  kVstHostGetVendorString = 32,
  kVstHostGetProductString = 33,
  kVstHostGetVendorVersion = 34,
  kVstHostCanDo = 37,
  kVstHostGetLanguage = 38,
  kVstHostUpdateDisplay = 42,
  kVstHostBeginEdit = 43,
  kVstHostEndEdit = 44,
};

// Plug-in categories (kVstEffGetPlugCategory).
inline constexpr intptr_t kVstCategorySynth = 2;
inline constexpr intptr_t kVstCategoryShell = 10;
inline constexpr intptr_t kVstCategoryGenerator = 11;

// The interface version a host of version 2.4 reports.
inline constexpr intptr_t kVstHostInterfaceVersion = 2400;
// Text buffers the name operations write into: names are at most 32
// characters, vendor and product strings 64; hosts hand 256 bytes.
inline constexpr int kVstTextBytes = 256;

// The time record a plug-in asks its host for (kVstHostGetTime); 88 bytes.
struct VstTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;  // in quarter notes
  double tempo;   // beats per minute
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};
static_assert(sizeof(VstTimeInfo) == 88);

// Time record flags; the request mask of kVstHostGetTime uses the same bits.
inline constexpr int32_t kVstTimeChanged = 1;
inline constexpr int32_t kVstTimePlaying = 2;
inline constexpr int32_t kVstTimeCycleActive = 4;
inline constexpr int32_t kVstTimePpqValid = 0x200;
inline constexpr int32_t kVstTimeTempoValid = 0x400;
inline constexpr int32_t kVstTimeBarsValid = 0x800;
inline constexpr int32_t kVstTimeCycleValid = 0x1000;
inline constexpr int32_t kVstTimeSigValid = 0x2000;

// One MIDI event of an events block; 32 bytes.
struct VstMidiEvent {
  int32_t type;  // kVstMidiType
  int32_t byteSize;
  int32_t deltaFrames;  // frames from the start of the next processed block
  int32_t flags;
  int32_t noteLength;
  int32_t noteOffset;
  uint8_t midiData[4];
  int8_t detune;
  uint8_t noteOffVelocity;
  uint8_t reserved1;
  uint8_t reserved2;
};
static_assert(sizeof(VstMidiEvent) == 32);
inline constexpr int32_t kVstMidiType = 1;
inline constexpr int32_t kVstMidiEventByteSize = 24;

// The events block kVstEffProcessEvents hands over: a count, then as many
// event pointers (the array runs on past its declared two).
struct VstEvents {
  int32_t numEvents;
  intptr_t reserved;
  VstMidiEvent* events[2];
};

// What kVstEffGetOutputProperties fills in; 128 bytes.
struct VstPinProperties {
  char label[64];
  int32_t flags;
  int32_t arrangementType;
  char shortLabel[8];
  char future[48];
};
static_assert(sizeof(VstPinProperties) == 128);
inline constexpr int32_t kVstPinIsActive = 1;
inline constexpr int32_t kVstPinIsStereo = 2;

// The editor's rectangle (kVstEffEditGetRect hands out a pointer to one).
struct VstEditorRect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};
