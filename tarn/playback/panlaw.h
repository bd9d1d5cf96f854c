// Pan laws: turn a track's or bus's gains, pan, front/rear pan and centre
// level into a 2x2 gain matrix for a stereo output or for one output pair of
// a 5.1 mixer.
#pragma once

#include "platform/types.h"

#define KVPAN_ADDCHANNELS 0u
#define KVPAN_CONSTANTPOWER 1u
#define KVPAN_BALANCE0 2u
#define KVPAN_BALANCE3 3u
#define KVPAN_BALANCE6 4u

// Speaker enable flags and request masks.
#define KVSPK_FRONTLEFT 0x01u
#define KVSPK_FRONTRIGHT 0x02u
#define KVSPK_CENTRE 0x04u
#define KVSPK_LFE 0x08u
#define KVSPK_REARLEFT 0x10u
#define KVSPK_REARRIGHT 0x20u
#define KVSPK_FRONTPAIR 0x03u
#define KVSPK_CENTREPAIR 0x0Cu
#define KVSPK_REARPAIR 0x30u

struct tKVGAINREC {
  float gainLeft;
  float gainRight;
  float pan;        // -1 full left .. +1 full right
  float frontRear;  // -1 full rear .. +1 full front
  float centre;     // 0..1
  DWORD word;       // passed on unchanged
  DWORD speakers;   // KVSPK_* enables
};

// Matrix order: left-to-left, right-to-right, left-to-right, right-to-left.
enum { KVMTX_LL = 0, KVMTX_RR = 1, KVMTX_LR = 2, KVMTX_RL = 3 };

HRESULT PanLaw_Matrix(const tKVGAINREC* gains, float matrix[4], DWORD panType, DWORD speakerMask);
void PanLaw_AddChannels(const tKVGAINREC* gains, float matrix[4], DWORD speakerMask);
void PanLaw_ConstantPower(const tKVGAINREC* gains, float matrix[4], DWORD speakerMask);
void PanLaw_Balance(const tKVGAINREC* gains, float matrix[4], DWORD speakerMask, double centreDb);

HRESULT PanLaw_SolvePan(DWORD panType, double db, double centre, double* pan);
HRESULT PanLaw_SolveFrontRear(DWORD panType, double db, double centre, double* frontRear);
HRESULT PanLaw_SolveOther(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD);
