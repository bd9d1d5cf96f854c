// The recording DC.
#include "platform/gdi/record.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"

extern "C" {

// Gives a DC a log of its drawing calls and lets callers read it back by index. The log hangs off
// the DC and exists only while recording is on; the calls here find it through GdiDcOf. The new
// bitmap must be selected before DeleteObject, which then only marks it for deletion.
HDC Plat_CreateRecordingDC(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  HBITMAP bm = GdiNewBitmap(width, height, 32);
  GdiRaster r = GdiBitmapOf(bm)->raster;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) r.row32(y)[x] = 0xFFFFFF;
  HDC dc = GdiNewMemoryDc();
  SelectObject(dc, bm);
  DeleteObject(bm);  // goes with the DC
  Plat_GdiRecord(dc, TRUE);
  return dc;
}

BOOL Plat_GdiRecord(HDC dc, BOOL on) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  // Turning recording on twice keeps the entries logged so far, while turning it off discards
  // them.
  if (on && !d->record) d->record = std::make_unique<std::vector<GdiRecordEntry>>();
  if (!on) d->record.reset();
  return TRUE;
}

int Plat_GdiRecordCount(HDC dc) {
  GdiDc* d = GdiDcOf(dc);
  return d && d->record ? static_cast<int>(d->record->size()) : 0;
}

BOOL Plat_GdiRecordGet(HDC dc, int index, PLATGDIRECORD* out) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !d->record || !out || index < 0 || index >= static_cast<int>(d->record->size())) return FALSE;
  const GdiRecordEntry& e = (*d->record)[static_cast<size_t>(index)];
  // The pointers handed out belong to the log entry; the caller must not free them.
  out->call = e.call.c_str();
  out->argCount = static_cast<int>(e.args.size());
  out->args = e.args.data();
  out->text = e.text.empty() ? nullptr : e.text.c_str();
  out->textLength = static_cast<int>(e.text.size());
  return TRUE;
}

void Plat_GdiRecordClear(HDC dc) {
  GdiDc* d = GdiDcOf(dc);
  if (d && d->record) d->record->clear();
}

}  // extern "C"
