// Internal: what the paths of KvDibBlend share. dibblend.cpp holds the entry,
// the plain and the edge-feathered blend; dibblend_key.cpp the keying and the
// feathered key-mode path.
#pragma once

#include "tarnk/imageproc/dibblend.h"
#include "tarnk/imaging/dibparams.h"
#include "tarnk/imaging/xchg.h"

namespace kvdibblend {

// The 16-bit and 8-bit forms of a blend block.
tKVDIBBLENDPARAMS MakeBlock(LONG mode, double blue, double green, double red, double alpha, double tolerance,
                            double amount, double amount2);
tKVDIBBLENDPARAMS BlockOfRequest(const tKVDIBBLEND& request);

// Selects the record for (dst, src) and gives it the colour tables of the
// picture it reads and of the picture it writes.
HRESULT SelectRecord(tKVDIBXCHGPARAMS& x, const tKVDIBGENERICPARAMS& p, bool readsSource, DWORD flags,
                     const tKVDIBBLENDPARAMS* block);

// Source sampling of destination pixel (i, j) of the rectangles, unscaled or
// scaled, into work pixel 0 of x.
void ReadSource(tKVDIBXCHGPARAMS& x, const tKVDIBGENERICPARAMS& p, LONG i, LONG j);
// The source position of destination pixel (i, j) in whole source pixels.
void SourcePixelOf(const tKVDIBGENERICPARAMS& p, LONG i, LONG j, LONG* sx, LONG* sy);
// Places the cursors on destination pixel (i, j).
void SeekDestination(tKVDIBXCHGPARAMS& x, const tKVDIBGENERICPARAMS& p, LONG i, LONG j, bool read, bool write);

HRESULT KeyingBlend(const tKVDIBGENERICPARAMS& p, const tKVDIBBLEND& request, DWORD flags);
HRESULT FeatheredKeyBlend(const tKVDIBGENERICPARAMS& p, const tKVDIBBLEND& request, DWORD flags);

}  // namespace kvdibblend
