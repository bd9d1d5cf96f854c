// Shadows and glows of layers in track motion: the alpha of the layer's
// picture drawn with the record's quad, blurred and shaped by an intensity
// curve, lays the record's colour onto the frames composed so far (a shadow
// multiplies it in, a glow paints it over).
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "video/videoslice.h"

// Region form: the address of the top row, a clip rectangle in pixels and
// the step from a row to the row below it. The drawing lands at its pixel
// position plus (dx, dy) of the record. E_INVALIDARG without a record or a
// quad; the blur's failure is returned.
HRESULT Motion_DrawShadowGlow(BYTE* dstTop, const RECT* dstRect, LONG dstStep, BYTE* drawTop, const RECT* drawRect,
                              LONG drawStep, int pixelSize, const tKVSHADOWGLOW* record, const tKVMOTIONQUAD* quad);

// Kind 4: 256 8-bit entries, otherwise 65,536 16-bit ones. 1, or 0 without
// a table.
int Levels_BuildTable(int kind, double inBlack, double inWhite, double outBlack, double outWhite, double power,
                      void* table);
#define KVLEVELS_TABLE8 4

void Quad_Rotate(tKVMOTIONQUAD* quad, double angle, const float* about);
float Quad_WidthExtent(const tKVMOTIONQUAD* quad);
float Quad_HeightExtent(const tKVMOTIONQUAD* quad);
