/*
 * Fetches dialog templates from resources and unpacks them into a block of fixed records. Parse
 * pulls either template form through a bounds-checked Reader into a Dialog with its Items.
 * KvMapDialogTemplate then adds up the sizes, allocates one movable block and has Tail place
 * strings and creation data behind the records. The records point into their own block, which is
 * handed out locked and must stay so while those pointers are used.
 */
#include "tarnk/core/ui/dlgtemplate.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdidefs.h"
#include "platform/memory.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"

extern "C" DWORD KvDialogTemplateFromRCID(HKVLANG lang, LPCWSTR name, LPCDLGTEMPLATEW* tmpl) {
  if (!tmpl) return 0;
  *tmpl = nullptr;
  HRSRC res = KvFindResource(lang, name, RT_DIALOG);
  HGLOBAL loaded = res ? KvLoadResource(lang, res) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return 0;
  *tmpl = static_cast<LPCDLGTEMPLATEW>(data);
  return KvSizeofResource(lang, res);
}

namespace {

constexpr char16_t kDefaultFace[] = u"MS Sans Serif";
constexpr WORD kDefaultPoints = 8;

// A menu, class or text field of a template: none, an ordinal or a string.
struct Field {
  bool isOrdinal = false;
  WORD ordinal = 0;
  std::u16string text;
  bool present = false;
};

struct Item {
  DWORD helpId = 0, exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  Field cls, text;
  std::vector<BYTE> data;
};

struct Dialog {
  DWORD helpId = 0, exStyle = 0, style = 0;
  WORD count = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  Field menu, cls, title;
  WORD pointSize = 0, weight = 0;
  BYTE italic = 0, charset = 0;
  bool hasFace = false;
  std::u16string face;
  std::vector<Item> items;
};

// Reads a packed template field by field; any read past the end marks the
// template damaged, and the reads that follow give zeros.
class Reader {
 public:
  Reader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), size_(size) {}
  bool ok() const { return ok_; }
  bool Need(size_t n) {
    // pos_ never passes size_, so the subtraction cannot wrap, as pos_ + n could with a large n.
    // Once ok_ is false it stays false.
    if (ok_ && size_ - pos_ >= n) return true;
    ok_ = false;
    return false;
  }
  uint8_t U8() { return Need(1) ? p_[pos_++] : 0; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    // Bytes are joined low first, so the position need not be aligned: 34 12 reads as 0x1234.
    uint16_t v = static_cast<uint16_t>(p_[pos_] | p_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    // The low half is read in its own statement because the order of two U16 calls within one
    // expression is not fixed.
    uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  short I16() { return static_cast<short>(U16()); }
  std::u16string Text() {
    std::u16string s;
    // A failed read gives 0, so text without a terminator ends at the template's end and leaves it
    // marked damaged.
    for (char16_t c = U16(); ok_ && c; c = U16()) s.push_back(c);
    return s;
  }
  Field SzOrOrd() {
    Field f;
    const uint16_t first = U16();
    // The word 0xFFFF announces an ordinal, so FFFF 0080 is ordinal 0x80. Zero means no field.
    // Another value is already the string's first character and has to be kept before the rest is
    // read.
    if (first == 0xFFFF) {
      f.present = true;
      f.isOrdinal = true;
      f.ordinal = U16();
    } else if (first != 0) {
      f.present = true;
      f.text.push_back(static_cast<char16_t>(first));
      f.text += Text();
    }
    return f;
  }
  void Bytes(size_t n, std::vector<BYTE>* out) {
    if (!Need(n)) return;
    out->assign(p_ + pos_, p_ + pos_ + n);
    pos_ += n;
  }
  // Control records start on 4-byte boundaries of the template.
  void Align4() {
    // Rounds up to the next multiple of four: 30 becomes 32, and 32 stays.
    const size_t to = (pos_ + 3) & ~size_t{3};
    if (to > size_) ok_ = false;
    else pos_ = to;
  }

 private:
  const uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

bool Parse(Reader& r, bool extended, Dialog* d) {
  // The two forms store the styles in opposite order, and the extended one has a help id before
  // them. Reader only moves forward, so the statements must follow the stored order exactly.
  if (extended) {
    r.U16();  // version
    r.U16();  // signature
    d->helpId = r.U32();
    d->exStyle = r.U32();
    d->style = r.U32();
  } else {
    d->style = r.U32();
    d->exStyle = r.U32();
  }
  d->count = r.U16();
  d->x = r.I16();
  d->y = r.I16();
  d->cx = r.I16();
  d->cy = r.I16();
  d->menu = r.SzOrOrd();
  d->cls = r.SzOrOrd();
  d->title = r.SzOrOrd();
  if (!extended) {
    // The plain form stores neither weight nor character set, so normal weight and the default
    // character set (1) are filled in.
    d->weight = FW_NORMAL;
    d->charset = 1;
  }
  // The font fields exist only with this style bit; reading them without it would swallow the
  // start of the first control.
  if (d->style & DS_SETFONT) {
    d->pointSize = r.U16();
    if (extended) {
      d->weight = r.U16();
      d->italic = r.U8();
      d->charset = r.U8();
    }
    std::u16string face = r.Text();
    // MS Sans Serif at 8 points counts as no face, so the mapped face is null though the point
    // size is kept. The same face at 9 points is passed on.
    d->hasFace = !(d->pointSize == kDefaultPoints && lstrcmpiW(face.c_str(), kDefaultFace) == 0);
    if (d->hasFace) d->face = std::move(face);
  }
  // Testing ok() on each pass stops a damaged template from adding empty items up to its stated
  // count.
  for (WORD i = 0; i < d->count && r.ok(); ++i) {
    Item it;
    r.Align4();
    if (extended) {
      it.helpId = r.U32();
      it.exStyle = r.U32();
      it.style = r.U32();
    } else {
      it.style = r.U32();
      it.exStyle = r.U32();
    }
    it.x = r.I16();
    it.y = r.I16();
    it.cx = r.I16();
    it.cy = r.I16();
    // Extended ids take four bytes. All four are read to keep the position right, and the low word
    // is kept.
    it.id = extended ? static_cast<WORD>(r.U32()) : r.U16();
    it.cls = r.SzOrOrd();
    it.text = r.SzOrOrd();
    // In the plain form a size word of 10 means 8 bytes of data, and 0 means none.
    size_t bytes = r.U16();
    // A plain template counts the size word itself.
    if (!extended) bytes = bytes >= 2 ? bytes - 2 : 0;
    r.Bytes(bytes, &it.data);
    d->items.push_back(std::move(it));
  }
  return r.ok();
}

// Lays strings and creation data out behind the records of a mapped block.
class Tail {
 public:
  explicit Tail(BYTE* at) : at_(at) {}
  // Ordinals need no room here, as Put returns them in place of an address. Tail checks no bounds,
  // so these counts must match what Put writes.
  static size_t Bytes(const Field& f) { return f.present && !f.isOrdinal ? Chars(f.text) : 0; }
  // The terminator is counted too: a text of two characters takes 6 bytes.
  static size_t Chars(const std::u16string& s) { return (s.size() + 1) * sizeof(char16_t); }
  UINT_PTR Put(const Field& f) {
    if (!f.present) return 0;
    if (f.isOrdinal) return f.ordinal;
    return reinterpret_cast<UINT_PTR>(Put(f.text));
  }
  LPCWSTR Put(const std::u16string& s) {
    auto* out = reinterpret_cast<char16_t*>(at_);
    std::memcpy(out, s.c_str(), Chars(s));
    at_ += Chars(s);
    return out;
  }
  const BYTE* Put(const std::vector<BYTE>& data) {
    if (data.empty()) return nullptr;
    BYTE* out = at_;
    std::memcpy(out, data.data(), data.size());
    at_ += data.size();
    return out;
  }

 private:
  BYTE* at_;
};

}  // namespace

extern "C" DWORD KvMapDialogTemplate(LPCDLGTEMPLATEW tmpl, DWORD size, tKVMAPDLG** mapped) {
  if (mapped) *mapped = nullptr;
  // The form is told by the first two words, so fewer than 4 bytes cannot be a template.
  if (!tmpl || !mapped || size < 4) return 0;
  Reader reader(tmpl, size);
  // A second reader looks ahead, so the main one still starts at the first byte. The second word
  // is 0xFFFF in the extended form and the upper half of the style in the plain one.
  Reader probe(tmpl, size);
  probe.U16();
  const bool extended = probe.U16() == 0xFFFF;
  Dialog d;
  if (!Parse(reader, extended, &d)) return 0;

  const size_t records = sizeof(tKVMAPDLG) + d.items.size() * sizeof(tKVMAPDLGITEM);
  size_t strings = Tail::Bytes(d.menu) + Tail::Bytes(d.cls) + Tail::Bytes(d.title);
  if (d.hasFace) strings += Tail::Chars(d.face);
  size_t data = 0;
  for (const Item& it : d.items) {
    strings += Tail::Bytes(it.cls) + Tail::Bytes(it.text);
    data += it.data.size();
  }
  const size_t needed = records + strings + data;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, needed > 2u * size ? needed : 2u * size);
  auto* out = static_cast<tKVMAPDLG*>(block ? GlobalLock(block) : nullptr);
  if (!out) {
    if (block) GlobalFree(block);
    return 0;
  }

  // Strings first, so every one stays 2-byte aligned; creation data last.
  Tail tail(reinterpret_cast<BYTE*>(out) + records);
  out->helpId = d.helpId;
  out->exStyle = d.exStyle;
  out->style = d.style;
  out->count = d.count;
  out->x = d.x;
  out->y = d.y;
  out->cx = d.cx;
  out->cy = d.cy;
  out->menu = tail.Put(d.menu);
  out->windowClass = tail.Put(d.cls);
  out->title = tail.Put(d.title);
  out->pointSize = d.pointSize;
  out->weight = d.weight;
  out->italic = d.italic;
  out->charset = d.charset;
  out->face = d.hasFace ? tail.Put(d.face) : nullptr;
  tKVMAPDLGITEM* items = KvMapDlgItems(out);
  for (size_t i = 0; i < d.items.size(); ++i) {
    const Item& it = d.items[i];
    tKVMAPDLGITEM& m = items[i];
    m.helpId = it.helpId;
    m.exStyle = it.exStyle;
    m.style = it.style;
    m.x = it.x;
    m.y = it.y;
    m.cx = it.cx;
    m.cy = it.cy;
    m.id = it.id;
    m.windowClass = tail.Put(it.cls);
    m.text = tail.Put(it.text);
    m.dataSize = static_cast<WORD>(it.data.size());
  }
  // Creation data may have an odd length; 3 bytes laid between two strings would put the next one
  // at an odd address, hence this separate pass.
  for (size_t i = 0; i < d.items.size(); ++i) items[i].data = tail.Put(d.items[i].data);
  *mapped = out;
  // The result counts the header and item records only, without strings and data; 0 is kept for
  // failure.
  return static_cast<DWORD>(records);
}
