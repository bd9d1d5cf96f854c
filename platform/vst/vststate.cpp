/*
 * Converts a plug-in's saved state between a VstState and its byte form. Reading takes two steps,
 * so a caller can learn the body's size from the header before fetching it: VstState_ReadHeader
 * sets the kind, and VstState_ReadBody relies on that kind to interpret the bytes. VstState_Read
 * runs both over one buffer, and VstState_Write produces the same layout.
 */
#include "platform/vst/vststate.h"

#include <cmath>
#include <cstring>

namespace {

uint32_t VstStateU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Lowest byte first, whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
void VstStatePut(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// `header` must point at kVstStateHeaderBytes readable bytes; the length is not checked here. A
// refused header leaves both outputs untouched.
bool VstState_ReadHeader(const uint8_t* header, VstState* state, size_t* bodyBytes) {
  if (VstStateU32(header) != kVstStateMagic || VstStateU32(header + 4) != kVstStateVersion) return false;
  const uint32_t kind = VstStateU32(header + 12);
  const uint32_t count = VstStateU32(header + 20);
  if (kind == kVstStateChunk) {
    if (count > kVstStateMaxChunk) return false;
    *bodyBytes = count;
  } else if (kind == kVstStateParameters) {
    if (count > kVstStateMaxParameters) return false;
    *bodyBytes = static_cast<size_t>(count) * sizeof(float);
  } else {
    return false;
  }
  state->uniqueId = static_cast<int32_t>(VstStateU32(header + 8));
  state->kind = kind;
  state->program = static_cast<int32_t>(VstStateU32(header + 16));
  state->chunk.clear();
  state->parameters.clear();
  return true;
}

bool VstState_ReadBody(const uint8_t* body, size_t bytes, VstState* state) {
  if (state->kind == kVstStateChunk) {
    state->chunk.assign(body, body + bytes);
    return true;
  }
  if (bytes % sizeof(float)) return false;
  // The list is sized before its values are checked, so after a failure it is partly filled and
  // not to be used.
  state->parameters.resize(bytes / sizeof(float));
  for (size_t i = 0; i < state->parameters.size(); ++i) {
    const uint32_t bits = VstStateU32(body + i * 4);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    // Parameters are normalised; anything else would reach the plug-in as
    // a value it never handed out.
    if (!std::isfinite(v) || v < 0.0f || v > 1.0f) return false;
    state->parameters[i] = v;
  }
  return true;
}

bool VstState_Read(const uint8_t* data, size_t size, VstState* state) {
  size_t body = 0;
  if (size < kVstStateHeaderBytes || !VstState_ReadHeader(data, state, &body)) return false;
  // Trailing bytes are refused as well as missing ones: three parameters need exactly 24 + 12 = 36
  // bytes.
  if (size - kVstStateHeaderBytes != body) return false;
  return VstState_ReadBody(data + kVstStateHeaderBytes, body, state);
}

std::vector<uint8_t> VstState_Write(const VstState& state) {
  std::vector<uint8_t> out;
  // Any kind other than chunk is written as parameters. The size limits and value range are
  // checked on reading, not here.
  const bool chunk = state.kind == kVstStateChunk;
  const size_t count = chunk ? state.chunk.size() : state.parameters.size();
  out.reserve(kVstStateHeaderBytes + (chunk ? count : count * 4));
  VstStatePut(&out, kVstStateMagic);
  VstStatePut(&out, kVstStateVersion);
  VstStatePut(&out, static_cast<uint32_t>(state.uniqueId));
  VstStatePut(&out, chunk ? kVstStateChunk : kVstStateParameters);
  VstStatePut(&out, static_cast<uint32_t>(state.program));
  VstStatePut(&out, static_cast<uint32_t>(count));
  if (chunk) {
    out.insert(out.end(), state.chunk.begin(), state.chunk.end());
  } else {
    for (float v : state.parameters) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      VstStatePut(&out, bits);
    }
  }
  return out;
}
