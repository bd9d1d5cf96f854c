// Message channels between a device module (in the mixer's process) and its
// device program (a process of its own).
//
// One link holds up to eight channels; each channel carries messages both
// ways, every direction in a ring of its own in one named shared-memory
// block. A message is a 32-bit length and its bytes; messages arrive whole
// and in order. The creator holds a named mutex while the link lives and a
// connected program holds another, so either side sees the other's process
// end as an abandoned mutex (RW_CONNECTION_LOST). Each direction has a named
// auto-reset event, set on every send, that the reader may wait on.
//
// Nothing read from the shared block is trusted: each side keeps its own ring
// sizes and read position, and a length or position that cannot be right
// empties the ring and answers RW_DAMAGED.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rewire/rewire.h"

struct RwLink;

// Names of the link's shared objects: the signature (up to 8 printable
// characters) within the scope named by the environment variable
// TARN_REWIRE_SCOPE (empty when unset), so that separate test runs never
// meet.
std::u16string RwLink_ObjectName(const char* signature, const char16_t* suffix);
bool RwLink_ValidSignature(const char* signature);

int32_t RwLink_Create(const char* signature, uint32_t channels, const RwChannelRecord* records, RwLink** link);
int32_t RwLink_Connect(const char* signature, RwLink** link);
void RwLink_Close(RwLink* link);
// RW_CONNECTED, RW_NOT_CONNECTED or RW_CONNECTION_LOST (kept until another
// program connects).
int32_t RwLink_Check(RwLink* link);
int32_t RwLink_Fits(RwLink* link, uint32_t channel, uint32_t size);
int32_t RwLink_Send(RwLink* link, uint32_t channel, uint32_t size, const void* bytes);
// RW_OK with size 0 when nothing is waiting; the buffer must hold the
// channel's size in that direction.
int32_t RwLink_Read(RwLink* link, uint32_t channel, uint16_t* size, void* buffer);
int32_t RwLink_BytesAvailable(RwLink* link, uint32_t channel, uint32_t* bytes);
// Waits until the peer sends something (or the time-out passes).
int32_t RwLink_Wait(RwLink* link, uint32_t timeoutMs);

// The shared block itself, for tests that damage it.
void* RwLink_SharedBlock(RwLink* link, uint32_t* bytes);
