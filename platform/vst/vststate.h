// The saved state of a wrapped VST effect, as the effect chain stores it:
// either the plug-in's own chunk or its parameter values. Little-endian:
//   u32 "KVVS", u32 version 1, i32 the plug-in's unique id,
//   u32 kind (1 chunk, 2 parameters), i32 program, u32 count,
//   then count bytes of chunk or count 32-bit float parameter values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kVstStateMagic = 0x5356564Bu;  // "KVVS"
inline constexpr uint32_t kVstStateVersion = 1;
inline constexpr uint32_t kVstStateChunk = 1;
inline constexpr uint32_t kVstStateParameters = 2;
inline constexpr size_t kVstStateHeaderBytes = 24;
// A chunk larger than this is taken for damage, not state.
inline constexpr uint32_t kVstStateMaxChunk = 64u << 20;
inline constexpr uint32_t kVstStateMaxParameters = 1u << 16;

struct VstState {
  int32_t uniqueId = 0;
  uint32_t kind = kVstStateParameters;
  int32_t program = 0;
  std::vector<uint8_t> chunk;
  std::vector<float> parameters;
};

// Checks the header and answers how many bytes of body follow; false for a
// header that is not one (wrong magic or version, unknown kind, a count out
// of bounds).
bool VstState_ReadHeader(const uint8_t* header, VstState* state, size_t* bodyBytes);
// Takes the body the header announced; false when a parameter value is not
// a number in [0, 1].
bool VstState_ReadBody(const uint8_t* body, size_t bytes, VstState* state);
// Both steps over one buffer that must hold the state exactly.
bool VstState_Read(const uint8_t* data, size_t size, VstState* state);
std::vector<uint8_t> VstState_Write(const VstState& state);
