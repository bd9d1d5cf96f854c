// DrawText (lines, word breaks, alignment, ellipses, mnemonic prefixes,
// measuring) and GrayString.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/colour.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"

namespace {

struct Line {
  // Holds the text as drawn, after prefix stripping, wrapping and ellipsis; prefixAt indexes this
  // string.
  std::u16string text;
  int prefixAt = -1;  // index of the underlined character, or -1
};

// Removes '&' markers ("&&" is a literal '&'); returns the index of the last
// marked character.
int StripPrefix(std::u16string& s) {
  std::u16string out;
  int marked = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) {
      ++i;
      // The size is read before the character is appended, so the index refers to the stripped
      // text: "Save &As" becomes "Save As" with 5 marked.
      if (s[i] != u'&') marked = static_cast<int>(out.size());
    } else if (s[i] == u'&') {
      // A '&' at the very end has nothing to mark and is dropped.
      continue;
    }
    out.push_back(s[i]);
  }
  s = out;
  return marked;
}

// Keeps references only, so the DC and face must outlive it.
class Measure {
 public:
  Measure(GdiDc& d, GdiFace& f, bool tabs) : d_(d), f_(f), tabs_(tabs) {}
  int width(const std::u16string& s) const {
    int w = 0;
    for (char16_t c : s) {
      // A tab always advances, even from an exact stop: with an average width of 8 the stops are
      // 64 apart, so 10 goes to 64 and 64 goes to 128. Stops count from the start of the string,
      // so a piece after a tab can't be measured alone.
      if (c == u'\t' && tabs_) {
        int stop = 8 * std::max<int>(1, f_.tm.tmAveCharWidth);
        w = (w / stop + 1) * stop;
      } else {
        w += f_.advance(c) + d_.s.charExtra;
      }
    }
    return w;
  }

 private:
  GdiDc& d_;
  GdiFace& f_;
  bool tabs_;
};

// Greedy word wrap: a line ends at the last space that keeps it inside the
// width; a single word wider than the width stays whole.
std::vector<std::u16string> Wrap(const std::u16string& para, int width, const Measure& m) {
  std::vector<std::u16string> out;
  size_t start = 0;
  while (start < para.size()) {
    size_t best = std::u16string::npos;
    // Only spaces and the end of the paragraph are tried as line ends. If five characters fit, "aa
    // bb cc" is tried at 2, 5 and 8; 8 is too wide, so the line is "aa bb" and the next starts at
    // "cc".
    for (size_t end = start + 1; end <= para.size(); ++end) {
      if (end < para.size() && para[end] != u' ') continue;
      if (m.width(para.substr(start, end - start)) <= width) {
        best = end;
        continue;
      }
      // Not even the first word fits, so it is taken whole; this also ensures that each pass moves
      // forward.
      if (best == std::u16string::npos) best = end;
      break;
    }
    if (best == std::u16string::npos) best = para.size();
    out.push_back(para.substr(start, best - start));
    // The spaces at a break belong to neither line; spaces that open the paragraph are kept.
    start = best;
    while (start < para.size() && para[start] == u' ') ++start;
  }
  // An empty paragraph still gives one line, so blank lines keep their height.
  if (out.empty()) out.emplace_back();
  return out;
}

std::u16string Ellipsis(const std::u16string& s, int width, UINT format, const Measure& m) {
  const std::u16string dots = u"...";
  if (m.width(s) <= width) return s;
  if (format & DT_PATH_ELLIPSIS) {
    size_t slash = s.find_last_of(u"\\/");
    if (slash != std::u16string::npos) {
      std::u16string tail = s.substr(slash);
      // Keeps the last separator and what follows it, and eats characters in front of them until
      // the whole fits, as in "C:\di...\file.txt". The tail itself is never shortened, so the
      // result may still be wider than asked.
      for (size_t keep = slash; keep > 0; --keep) {
        std::u16string t = s.substr(0, keep) + dots + tail;
        if (m.width(t) <= width) return t;
      }
      return dots + tail;
    }
  }
  std::u16string cut = s;
  while (!cut.empty()) {
    cut.pop_back();
    // Word mode falls back to the previous space on each pass: "one two three" is tried as "one
    // two...", then "one...", then "...".
    if (format & DT_WORD_ELLIPSIS) {
      size_t sp = cut.find_last_of(u' ');
      cut = sp == std::u16string::npos ? std::u16string() : cut.substr(0, sp);
    }
    if (m.width(cut + dots) <= width) return cut + dots;
  }
  return dots;
}

}  // namespace

extern "C" {

// Splits the text into paragraphs, wraps and shortens them into lines, then either measures
// (DT_CALCRECT) or draws. Both uses share the same line list, so a measured rectangle matches what
// is drawn with the same flags and width.
int DrawTextW(HDC dc, LPCWSTR s, int n, LPRECT rect, UINT format) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !rect || !s) return 0;
  if (n < 0) n = static_cast<int>(std::char_traits<char16_t>::length(s));
  d->log("DrawText", {rect->left, rect->top, rect->right, rect->bottom, static_cast<LONG>(format)}, s, n);
  // This reference keeps the face alive while m points to it.
  std::shared_ptr<GdiFace> face = GdiFaceOf(d->s.font);
  Measure m(*d, *face, format & DT_EXPANDTABS);
  int width = rect->right - rect->left;
  // Paragraphs, then lines.
  std::vector<Line> lines;
  std::u16string all(s, static_cast<size_t>(n));
  std::vector<std::u16string> paras;
  // Line breaks are removed, not replaced by spaces: "a\r\nb" becomes "ab".
  if (format & DT_SINGLELINE) {
    std::u16string one;
    for (char16_t c : all)
      if (c != u'\r' && c != u'\n') one.push_back(c);
    paras.push_back(one);
  } else {
    std::u16string cur;
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i] == u'\r' || all[i] == u'\n') {
        paras.push_back(cur);
        cur.clear();
        // A CR LF pair counts as one break; a lone CR or LF is also one.
        if (all[i] == u'\r' && i + 1 < all.size() && all[i + 1] == u'\n') ++i;
      } else {
        cur.push_back(all[i]);
      }
    }
    // Runs even when cur is empty, so "a\n" is two lines tall and empty text is one.
    paras.push_back(cur);
  }
  for (std::u16string& p : paras) {
    // Markers go before wrapping so that they take up no width.
    int marked = (format & DT_NOPREFIX) ? -1 : StripPrefix(p);
    if (format & DT_HIDEPREFIX) marked = -1;
    std::vector<std::u16string> parts;
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) parts = Wrap(p, width, m);
    else parts.push_back(p);
    int offset = 0;
    for (std::u16string& part : parts) {
      Line l;
      // Wrap drops the spaces between parts, so each part is located again to place the mark.
      // Searching from the end of the previous part keeps the second "go" of "go go" from matching
      // the first.
      size_t at = p.find(part, static_cast<size_t>(offset));
      if (marked >= 0 && at != std::u16string::npos && marked >= static_cast<int>(at) &&
          marked < static_cast<int>(at + part.size()))
        l.prefixAt = marked - static_cast<int>(at);
      if (at != std::u16string::npos) offset = static_cast<int>(at + part.size());
      if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
        std::u16string e = Ellipsis(part, width, format, m);
        // Once the line is shortened the marked character may be gone, so the underline is given
        // up.
        if (e != part) l.prefixAt = -1;
        part = e;
      }
      l.text = part;
      lines.push_back(l);
    }
  }
  int lineHeight = face->tm.tmHeight + ((format & DT_EXTERNALLEADING) ? face->tm.tmExternalLeading : 0);
  int textHeight = lineHeight * static_cast<int>(lines.size());
  int maxWidth = 0;
  for (const Line& l : lines) maxWidth = std::max(maxWidth, m.width(l.text));
  if (format & DT_CALCRECT) {
    // The left and top stay put; the right edge fits the widest line, which can narrow the
    // rectangle as well as widen it.
    rect->right = rect->left + maxWidth;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    // With a rectangle 40 high and a line of 16, y is 12 below the top, and the value returned at
    // the end is 12 + 16 = 28.
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
  }
  int top = y;
  RECT clip = *rect;
  GdiInk ink = GdiSolidInk(*d, d->s.textColour);
  for (const Line& l : lines) {
    int w = m.width(l.text);
    int x = (format & DT_CENTER) ? rect->left + (width - w) / 2 : (format & DT_RIGHT) ? rect->right - w : rect->left;
    // Tabs become runs of their own so they move the pen to the next stop.
    std::u16string run;
    int runX = x;
    auto flush = [&](int at) {
      if (!run.empty() && !(format & DT_PREFIXONLY))
        GdiDrawRun(*d, at, y, TA_LEFT | TA_TOP, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, &clip, run.data(),
                   static_cast<int>(run.size()), nullptr);
      run.clear();
    };
    // Runs one step past the last character so that the same branch flushes the final run.
    for (size_t i = 0; i <= l.text.size(); ++i) {
      if (i == l.text.size() || (l.text[i] == u'\t' && (format & DT_EXPANDTABS))) {
        flush(runX);
        if (i < l.text.size()) runX = x + m.width(l.text.substr(0, i + 1));
      } else {
        // Measured from the start of the line, not from the previous run, because tab stops depend
        // on everything before them.
        if (run.empty()) runX = x + m.width(l.text.substr(0, i));
        run.push_back(l.text[i]);
      }
    }
    if (l.prefixAt >= 0) {
      int ux = x + m.width(l.text.substr(0, static_cast<size_t>(l.prefixAt)));
      int uw = face->advance(l.text[static_cast<size_t>(l.prefixAt)]);
      int uy = y + face->tm.tmAscent + face->underlinePos;
      GdiFillRect(*d, ux + d->dx(), uy + d->dy(), ux + uw + d->dx(), uy + face->lineThickness + d->dy(), ink,
                  R2_COPYPEN);
    }
    y += lineHeight;
  }
  return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? top - rect->top + textHeight : textHeight;
}

BOOL GrayStringW(HDC dc, HBRUSH brush, GRAYSTRINGPROC proc, LPARAM data, int n, int x, int y, int w, int h) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return FALSE;
  auto text = reinterpret_cast<LPCWSTR>(data);
  if (!proc && !text) return FALSE;
  // Only plain text gets its length counted; a callback receives n just as the caller passed it,
  // since data may not be a string.
  if (!proc && n <= 0) n = static_cast<int>(std::char_traits<char16_t>::length(text));
  d->log("GrayString", {x, y, w, h}, proc ? nullptr : text, proc ? 0 : n);
  if (w == 0 || h == 0) {
    // A callback's output can't be measured in advance, so its caller must give both extents.
    if (proc) return FALSE;
    SIZE sz{};
    GetTextExtentPoint32W(dc, text, n, &sz);
    if (!w) w = sz.cx;
    if (!h) h = sz.cy;
  }
  if (w <= 0 || h <= 0) return TRUE;
  // The text goes into a monochrome mask first (0 where drawn).
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP mask = GdiNewBitmap(w, h, 1);
  HGDIOBJ oldBm = SelectObject(mem, mask);
  HGDIOBJ oldFont = SelectObject(mem, d->s.font);
  RECT all{0, 0, w, h};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(mem, 0);
  SetBkMode(mem, TRANSPARENT);
  BOOL ok = TRUE;
  if (proc) ok = proc(mem, data, n);
  else TextOutW(mem, 0, 0, text, n);
  // Drawn pixels take the brush (default: the text colour) on every other
  // pixel, the classic grey look.
  GdiInk ink = brush ? GdiBrushInk(*d, GdiResolveBrush(brush)) : GdiSolidInk(*d, d->s.textColour);
  GdiRaster mr = GdiBitmapOf(mask)->raster;
  std::vector<GdiRegionData::Span> spans;
  // The parity includes x and y, so the pattern follows DC coordinates, not the string's own
  // corner: at x 10, y 5 the mask pixel (0, 0) sums to 15 and is skipped, while (1, 0) sums to 16
  // and is painted.
  for (int row = 0; row < h; ++row)
    for (int col = 0; col < w; ++col)
      if (!mr.get(col, row) && ((x + col + y + row) & 1) == 0)
        spans.push_back({y + row + d->dy(), x + col + d->dx(), x + col + d->dx() + 1});
  GdiFillSpans(*d, spans, ink, R2_COPYPEN);
  // The old objects go back first, because a bitmap should not be deleted while selected into a
  // DC.
  SelectObject(mem, oldFont);
  SelectObject(mem, oldBm);
  DeleteObject(mask);
  DeleteDC(mem);
  return ok;
}

}  // extern "C"
