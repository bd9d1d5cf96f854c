// Reading DLGTEMPLATE and DLGTEMPLATEEX, every field checked against the
// template's size so a damaged template is refused rather than overrun.
#include <cstdint>
#include <cstring>

#include "platform/window/dialog_internal.h"

namespace {

class Reader {
 public:
  Reader(const BYTE* p, size_t size) : p_(p), size_(size) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }

  template <typename T>
  T Get() {
    T v{};
    if (!Need(sizeof v)) return v;
    std::memcpy(&v, p_ + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  WORD Word() { return Get<WORD>(); }
  DWORD Dword() { return Get<DWORD>(); }
  short Short() { return Get<short>(); }

  // A zero-terminated UTF-16 string.
  std::u16string Str() {
    std::u16string s;
    for (;;) {
      WORD c = Word();
      if (!ok_ || c == 0) return s;
      s.push_back(static_cast<char16_t>(c));
    }
  }
  // sz_Or_Ord: 0 (nothing), 0xFFFF then an ordinal, or a string.
  PlatDlgName Name() {
    PlatDlgName n;
    if (!Need(2)) return n;
    WORD first;
    std::memcpy(&first, p_ + pos_, 2);
    if (first == 0xFFFF) {
      pos_ += 2;
      n.isOrd = true;
      n.ord = Word();
    } else {
      n.str = Str();
    }
    return n;
  }
  // x, y, cx, cy in dialog units.
  void Box(short* x, short* y, short* cx, short* cy) {
    *x = Short();
    *y = Short();
    *cx = Short();
    *cy = Short();
  }
  void Bytes(size_t n, std::vector<BYTE>* out) {
    if (!Need(n)) return;
    out->assign(p_ + pos_, p_ + pos_ + n);
    pos_ += n;
  }
  // Items start on DWORD boundaries of the template.
  void AlignDword() {
    size_t to = (pos_ + 3) & ~static_cast<size_t>(3);
    if (to > size_) {
      // Padding past the end is only allowed at the very end.
      pos_ = size_;
      return;
    }
    pos_ = to;
  }

 private:
  bool Need(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const BYTE* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The documented widths of the smallest possible item, used to refuse item
// counts the template cannot hold before reading them one by one.
constexpr size_t kMinItem = 18, kMinItemEx = 24;

}  // namespace

bool PlatParseDialogTemplate(const void* data, size_t size, PlatDlgTemplate* out) {
  if (!data || !out) return false;
  Reader r(static_cast<const BYTE*>(data), size);
  PlatDlgTemplate t;
  WORD count = 0;
  WORD first = r.Word(), second = r.Word();
  if (!r.ok()) return false;
  if (first == 1 && second == 0xFFFF) {
    t.ex = true;
    t.helpId = r.Dword();
    t.exStyle = r.Dword();
    t.style = r.Dword();
  } else {
    t.style = static_cast<DWORD>(first) | (static_cast<DWORD>(second) << 16);
    t.exStyle = r.Dword();
  }
  count = r.Word();
  r.Box(&t.x, &t.y, &t.cx, &t.cy);
  t.menu = r.Name();
  t.cls = r.Name();
  t.title = r.Str();
  if (t.style & DS_SETFONT) {
    t.points = r.Word();
    if (t.ex) {
      t.weight = r.Word();
      t.italic = r.Get<BYTE>();
      t.charset = r.Get<BYTE>();
    }
    t.face = r.Str();
  }
  if (!r.ok()) return false;
  if (size != SIZE_MAX && static_cast<size_t>(count) * (t.ex ? kMinItemEx : kMinItem) > size - r.pos()) return false;
  t.items.reserve(count);
  for (WORD i = 0; i < count; ++i) {
    r.AlignDword();
    PlatDlgItem it;
    if (t.ex) {
      it.helpId = r.Dword();
      it.exStyle = r.Dword();
      it.style = r.Dword();
    } else {
      it.style = r.Dword();
      it.exStyle = r.Dword();
    }
    r.Box(&it.x, &it.y, &it.cx, &it.cy);
    it.id = t.ex ? r.Dword() : r.Word();
    it.cls = r.Name();
    it.text = r.Name();
    WORD extra = r.Word();
    r.Bytes(extra, &it.data);
    if (!r.ok() || it.cls.empty()) return false;
    t.items.push_back(std::move(it));
  }
  *out = std::move(t);
  return true;
}
