// Text output and measurement with the selected font.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"

// Width of a run with the DC's font and character extra.
int GdiTextWidth(GdiDc& dc, GdiFace& face, const WCHAR* s, int n);
// Draws a run at a logical position with the given alignment; clip (device
// coordinates) further limits it when given.
void GdiDrawRun(GdiDc& dc, int x, int y, UINT align, UINT options, const RECT* rect, const WCHAR* s, int n,
                const INT* dx);

extern "C" {
PLATAPI BOOL TextOutW(HDC dc, int x, int y, LPCWSTR s, int n);
PLATAPI BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR s, UINT n, const INT* dx);
PLATAPI BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR s, int n, LPSIZE size);
PLATAPI BOOL GetTextExtentExPointW(HDC dc, LPCWSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE size);
PLATAPI BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm);
PLATAPI BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths);
PLATAPI int GetTextFaceW(HDC dc, int n, LPWSTR name);
// The character set of the DC's selected font.
PLATAPI int GetTextCharset(HDC dc);
PLATAPI int DrawTextW(HDC dc, LPCWSTR s, int n, LPRECT rect, UINT format);
PLATAPI BOOL GrayStringW(HDC dc, HBRUSH brush, GRAYSTRINGPROC proc, LPARAM data, int n, int x, int y, int w, int h);
}
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextExtentExPoint GetTextExtentExPointW
#define GetTextMetrics GetTextMetricsW
#define GetCharWidth32 GetCharWidth32W
#define GetCharWidth GetCharWidth32W
#define GetTextFace GetTextFaceW
#define DrawText DrawTextW
#define GrayString GrayStringW
