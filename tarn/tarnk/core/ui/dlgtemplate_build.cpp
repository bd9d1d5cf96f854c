// Building templates in memory: the plain form from descriptions, the
// extended form from mapped dialogs.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi/gdidefs.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "tarnk/core/ui/dlgtemplate.h"

namespace {

constexpr char16_t kBuildDefaultFace[] = u"MS Sans Serif";
constexpr WORD kBuildDefaultPoints = 8;

// A text given as a pointer or a string id; never NULL.
LPCWSTR Resolve(HKVLANG lang, UINT_PTR value) {
  if (!value) return u"";
  if (!KVDLG_IS_NUMBER(value)) return reinterpret_cast<LPCWSTR>(value);
  LPCWSTR s = KvGetString(lang, static_cast<UINT>(value));
  return s ? s : u"";
}

class Writer {
 public:
  void U8(uint8_t v) { b_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  void Text(LPCWSTR s) {
    for (; *s; ++s) U16(*s);
    U16(0);
  }
  // None (one zero word) for 0, an ordinal below 0x10000, else the name.
  void SzOrOrd(UINT_PTR value) {
    if (!value) {
      U16(0);
    } else if (KVDLG_IS_NUMBER(value)) {
      U16(0xFFFF);
      U16(static_cast<uint16_t>(value));
    } else {
      Text(reinterpret_cast<LPCWSTR>(value));
    }
  }
  // A control class: an ordinal below 0x10000 (0 included), else the name.
  void Class(UINT_PTR value) {
    if (KVDLG_IS_NUMBER(value)) {
      U16(0xFFFF);
      U16(static_cast<uint16_t>(value));
    } else {
      Text(reinterpret_cast<LPCWSTR>(value));
    }
  }
  void Align4() {
    while (b_.size() % 4) U8(0);
  }
  void Bytes(const BYTE* p, size_t n) { b_.insert(b_.end(), p, p + n); }
  size_t size() const { return b_.size(); }

  // The template in a fixed, zero-filled block a multiple of 4 bytes long.
  LPDLGTEMPLATEW Finish() const {
    const size_t bytes = (b_.size() + 3) & ~size_t{3};
    void* block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes ? bytes : 4);
    if (block) std::memcpy(block, b_.data(), b_.size());
    return static_cast<LPDLGTEMPLATEW>(block);
  }

 private:
  std::vector<uint8_t> b_;
};

WORD Capped(WORD count) { return count > KVDLG_MAX_CONTROLS ? KVDLG_MAX_CONTROLS : count; }

void Frame(Writer& w, short x, short y, short cx, short cy) {
  w.U16(static_cast<uint16_t>(x));
  w.U16(static_cast<uint16_t>(y));
  w.U16(static_cast<uint16_t>(cx));
  w.U16(static_cast<uint16_t>(cy));
}

// The header's count, frame, menu, class and title, alike in both forms.
template <class D>
void HeaderBody(Writer& w, HKVLANG lang, const D& d, WORD count) {
  w.U16(count);
  Frame(w, d.x, d.y, d.cx, d.cy);
  w.SzOrOrd(d.menu);
  w.SzOrOrd(d.windowClass);
  w.Text(Resolve(lang, d.title));
}

// A control's frame, id (32 bits in the extended form), class and text.
template <class C>
void ControlBody(Writer& w, HKVLANG lang, const C& c, bool extended) {
  Frame(w, c.x, c.y, c.cx, c.cy);
  if (extended) w.U32(c.id);
  else w.U16(c.id);
  w.Class(c.windowClass);
  w.Text(Resolve(lang, c.text));
}

}  // namespace

extern "C" LPDLGTEMPLATEW KvCreateDialogTemplate(HKVLANG lang, const tKVDLGDESC* dlg, const tKVDLGCTLDESC* controls) {
  if (!dlg || (dlg->count && !controls)) return nullptr;
  const WORD count = Capped(dlg->count);
  Writer w;
  w.U32(dlg->style);
  w.U32(dlg->exStyle);
  HeaderBody(w, lang, *dlg, count);
  if (dlg->style & DS_SETFONT) {
    w.U16(static_cast<uint16_t>(dlg->face ? dlg->pointSize : kBuildDefaultPoints));
    w.Text(dlg->face ? Resolve(lang, dlg->face) : kBuildDefaultFace);
  }
  for (WORD i = 0; i < count; ++i) {
    const tKVDLGCTLDESC& c = controls[i];
    w.Align4();
    w.U32(c.style);
    w.U32(c.exStyle);
    ControlBody(w, lang, c, false);
    w.U16(0);  // no creation data
  }
  return w.Finish();
}

extern "C" LPDLGTEMPLATEW KvCreateDialogTemplateEx(HKVLANG lang, const tKVMAPDLG* dlg, const tKVMAPDLGITEM* controls,
                                                   DWORD* size) {
  if (!dlg || (dlg->count && !controls)) return nullptr;
  const WORD count = Capped(dlg->count);
  Writer w;
  w.U16(1);
  w.U16(0xFFFF);
  w.U32(dlg->helpId);
  w.U32(dlg->exStyle);
  w.U32(dlg->style);
  HeaderBody(w, lang, *dlg, count);
  if (dlg->style & DS_SETFONT) {
    if (dlg->face) {
      w.U16(dlg->pointSize);
      w.U16(dlg->weight);
      w.U8(dlg->italic);
      w.U8(dlg->charset);
      w.Text(dlg->face);
    } else {
      w.U16(kBuildDefaultPoints);
      w.U16(FW_NORMAL);
      w.U8(0);
      w.U8(1);
      w.Text(kBuildDefaultFace);
    }
  }
  for (WORD i = 0; i < count; ++i) {
    const tKVMAPDLGITEM& c = controls[i];
    w.Align4();
    w.U32(c.helpId);
    w.U32(c.exStyle);
    w.U32(c.style);
    ControlBody(w, lang, c, true);
    const WORD bytes = c.data ? c.dataSize : 0;
    w.U16(bytes);
    if (bytes) w.Bytes(c.data, bytes);
  }
  if (size) *size = static_cast<DWORD>(w.size());
  return w.Finish();
}
