// The HTML view: litehtml lays the page out and calls back here to measure
// and draw, which goes through the GDI layer like every other window.
#include "platform/web/htmlview.h"

#include <litehtml/litehtml.h>

#include <vector>

#include "platform/gdi/brush.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/object.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/text.h"
#include "platform/unicode.h"

namespace {

// The element defaults a page starts from (what each tag is, its margins,
// sizes and colours).
constexpr char kMasterCss[] = R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre { display: block; }
head, script, style, title, link, meta { display: none; }
li { display: list-item; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
tr { display: table-row; vertical-align: inherit; }
thead { display: table-header-group; } tbody { display: table-row-group; } tfoot { display: table-footer-group; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { font-weight: bold; text-align: center; }
caption { display: table-caption; text-align: center; }
body { margin: 8px; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .75em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: .83em 0; font-weight: bold; }
h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1.12em 0; }
h4 { font-weight: bold; }
h5 { font-size: .83em; margin: 1.5em 0; font-weight: bold; }
h6 { font-size: .75em; margin: 1.67em 0; font-weight: bold; }
b, strong { font-weight: bold; }
i, em, cite, var, address { font-style: italic; }
pre, tt, code, kbd, samp { font-family: monospace; }
pre { white-space: pre; }
big { font-size: 1.17em; } small, sub, sup { font-size: .83em; }
blockquote { margin-left: 40px; margin-right: 40px; }
ol, ul, dir, menu, dd { margin-left: 40px; }
ol { list-style-type: decimal; } ul { list-style-type: disc; }
u, ins { text-decoration: underline; }
hr { border: 1px inset; margin: .5em 0; }
center { text-align: center; }
a:link, a:visited { color: #0000ff; text-decoration: underline; cursor: pointer; }
br { display: block; }
)";

// The object behind each font handle litehtml holds: create_font allocates it and passes its
// address out as an integer, and delete_font releases the GDI font together with this box. A
// handle of 0 stands for no font.
struct Font {
  HFONT font;
};

// Picks the first family out of a CSS font list. Quotes go before the spaces are trimmed, so
// spaces just inside the quotes are trimmed too: "'Segoe UI' , Arial" gives Segoe UI. A null list
// gives an empty name.
std::u16string FirstFace(const char* faces) {
  std::string s(faces ? faces : "");
  const size_t comma = s.find(',');
  if (comma != std::string::npos) s.resize(comma);
  std::string face;
  for (char c : s)
    if (c != '"' && c != '\'') face.push_back(c);
  while (!face.empty() && face.front() == ' ') face.erase(face.begin());
  while (!face.empty() && face.back() == ' ') face.pop_back();
  return Plat_FromUtf8(face);
}

// A COLORREF has no alpha, so any partly transparent colour comes out opaque. FillBox tests for
// alpha 0 itself, before this conversion loses it.
COLORREF ColourOf(const litehtml::web_color& c) { return RGB(c.red, c.green, c.blue); }

// Backgrounds, borders and list markers all end up here. FillRect leaves out the right and bottom
// edges, so x + w and y + h cover exactly w by h pixels. Empty boxes and fully transparent colours
// draw nothing, which lets callers pass them unchecked.
void FillBox(HDC dc, int x, int y, int w, int h, const litehtml::web_color& c) {
  if (w <= 0 || h <= 0 || c.alpha == 0) return;
  RECT r{x, y, x + w, y + h};
  HBRUSH brush = CreateSolidBrush(ColourOf(c));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace

// The container litehtml calls back into. The document keeps a plain pointer to this object, so
// the object must outlive it. Callbacks cannot return values to PlatHtmlView's methods; they leave
// them in title, clicked and pointer, which those methods read after the litehtml call returns.
struct PlatHtmlView::Impl final : litehtml::document_container {
  litehtml::context context;
  litehtml::document::ptr document;
  // Fonts are measured while the page is parsed and laid out, when there is no target DC yet, so a
  // screen-compatible memory DC is kept for the purpose.
  HDC measure = CreateCompatibleDC(nullptr);
  // The view's size as last given to Layout, read back by litehtml through get_client_rect and
  // get_media_features. Both are zero before the first Layout and survive a new Load.
  int width = 0, height = 0;
  std::string title;
  std::string clicked;
  bool pointer = false;

  Impl() { context.load_master_stylesheet(kMasterCss); }
  ~Impl() {
    // Destroying the document makes litehtml hand its fonts back through delete_font, so it has to
    // go while this container and its other members still exist.
    document.reset();
    DeleteDC(measure);
  }

  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                 litehtml::font_style italic, unsigned int decoration,
                                 litehtml::font_metrics* fm) override {
    LOGFONTW lf{};
    // A negative height asks GDI for the character (em) height, which is what a CSS font size
    // means; a positive one would be taken as the cell height including internal leading and give
    // smaller text.
    lf.lfHeight = -size;
    lf.lfWeight = weight;
    lf.lfItalic = italic == litehtml::fontStyleItalic ? 1 : 0;
    lf.lfUnderline = (decoration & litehtml::font_decoration_underline) ? 1 : 0;
    lf.lfStrikeOut = (decoration & litehtml::font_decoration_linethrough) ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    const std::u16string face = FirstFace(faceName);
    // Copies at most LF_FACESIZE - 1 units. The structure was zeroed above, so the name stays
    // zero-terminated even when it is cut.
    for (size_t i = 0; i < face.size() && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
    HFONT font = CreateFontIndirectW(&lf);
    if (!font) return 0;
    if (fm) {
      // The previous font is selected back once measuring is done, because a font must not be
      // deleted while it is still selected into a DC, and delete_font may be called for this one
      // at any later time.
      HGDIOBJ old = SelectObject(measure, font);
      TEXTMETRICW tm{};
      GetTextMetricsW(measure, &tm);
      SIZE x{};
      GetTextExtentPoint32W(measure, u"x", 1, &x);
      SelectObject(measure, old);
      fm->ascent = tm.tmAscent;
      fm->descent = tm.tmDescent;
      fm->height = tm.tmHeight;
      // The x-height is estimated as half the ascent, rounded down: an ascent of 15 gives 7.
      fm->x_height = tm.tmAscent / 2;
      // litehtml skips drawing white space unless this is set. Underlined and struck-out fonts
      // need it, or their line would break between words.
      fm->draw_spaces = lf.lfUnderline || lf.lfStrikeOut;
    }
    return reinterpret_cast<litehtml::uint_ptr>(new Font{font});
  }

  void delete_font(litehtml::uint_ptr handle) override {
    auto* f = reinterpret_cast<Font*>(handle);
    if (!f) return;
    DeleteObject(f->font);
    delete f;
  }

  // Layout places words by these widths, so the text conversion and font selection must match
  // those in draw_text; otherwise words would overlap or drift apart. A missing font or empty text
  // has width 0.
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override {
    auto* f = reinterpret_cast<Font*>(handle);
    const std::u16string s = Plat_FromUtf8(text ? text : "");
    if (!f || s.empty()) return 0;
    HGDIOBJ old = SelectObject(measure, f->font);
    SIZE size{};
    GetTextExtentPoint32W(measure, s.c_str(), static_cast<int>(s.size()), &size);
    SelectObject(measure, old);
    return size.cx;
  }

  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
                 litehtml::web_color color, const litehtml::position& pos) override {
    auto* f = reinterpret_cast<Font*>(handle);
    HDC dc = reinterpret_cast<HDC>(hdc);
    const std::u16string s = Plat_FromUtf8(text ? text : "");
    if (!f || !dc || s.empty()) return;
    HGDIOBJ old = SelectObject(dc, f->font);
    SetTextColor(dc, ColourOf(color));
    // Without transparent mode, GDI would fill each text cell with the DC's background colour and
    // cover the background already drawn below.
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, pos.x, pos.y, s.c_str(), static_cast<int>(s.size()));
    SelectObject(dc, old);
  }

  // Multiplying before dividing keeps the precision: 12 pt gives 16 px, and 10 pt gives 13 with
  // the fraction dropped. The 96 must agree with the resolution get_media_features reports.
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Arial"; }

  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    // The marker is a square of at most 6 pixels, centred in its box. For a box 20 wide and 16
    // high at (0, 0), side is 6 and the square starts at (7, 5).
    const int side = marker.pos.width > 6 ? 6 : marker.pos.width;
    const int x = marker.pos.x + (marker.pos.width - side) / 2;
    const int y = marker.pos.y + (marker.pos.height - side) / 2;
    FillBox(dc, x, y, side, side, marker.color);
  }

  void load_image(const litehtml::tchar_t*, const litehtml::tchar_t*, bool) override {}
  // Images are not loaded, so each reports a natural size of zero and takes no room unless the
  // page's styles give it one.
  void get_image_size(const litehtml::tchar_t*, const litehtml::tchar_t*, litehtml::size& sz) override {
    sz.width = 0;
    sz.height = 0;
  }

  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    const litehtml::position& box = bg.clip_box;
    FillBox(reinterpret_cast<HDC>(hdc), box.x, box.y, box.width, box.height, bg.color);
  }

  // Each visible edge is a solid strip lying inside p. With p.y = 10, a height of 50 and a bottom
  // width of 2, the bottom strip starts at y = 58. Strips overlap at the corners, and left and
  // right are painted last, so their colours show there.
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& p,
                    bool) override {
    HDC dc = reinterpret_cast<HDC>(hdc);
    auto shown = [](const litehtml::border& e) {
      return e.width > 0 && e.style != litehtml::border_style_none && e.style != litehtml::border_style_hidden;
    };
    if (shown(b.top)) FillBox(dc, p.x, p.y, p.width, b.top.width, b.top.color);
    if (shown(b.bottom)) FillBox(dc, p.x, p.y + p.height - b.bottom.width, p.width, b.bottom.width, b.bottom.color);
    if (shown(b.left)) FillBox(dc, p.x, p.y, b.left.width, p.height, b.left.color);
    if (shown(b.right)) FillBox(dc, p.x + p.width - b.right.width, p.y, b.right.width, p.height, b.right.color);
  }

  void set_caption(const litehtml::tchar_t* caption) override { title = caption ? caption : ""; }
  void set_base_url(const litehtml::tchar_t*) override {}
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  // Runs inside the on_lbutton_up call that Click makes; the address is kept here until Click
  // returns it.
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr&) override {
    clicked = url ? url : "";
  }
  void set_cursor(const litehtml::tchar_t* cursor) override {
    // The master style sheet gives a:link and a:visited "cursor: pointer", and LinkAt relies on
    // that rule to recognise a link. Changing it there would break the hand cursor.
    pointer = cursor && std::string(cursor) == "pointer";
  }
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    // Only ASCII letters change. Bytes of multi-byte UTF-8 characters lie outside both ranges, so
    // they pass through intact.
    for (char& c : text) {
      if (tt == litehtml::text_transform_uppercase && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (tt == litehtml::text_transform_lowercase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  // Style sheets of other files are not read: a page carries its own.
  void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
  void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
  void del_clip() override {}
  void get_client_rect(litehtml::position& client) const override {
    client.x = 0;
    client.y = 0;
    client.width = width;
    client.height = height;
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
                                                    const std::shared_ptr<litehtml::document>&) override {
    // Null tells litehtml to create its own element for the tag.
    return nullptr;
  }
  void get_media_features(litehtml::media_features& media) const override {
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = width;
    media.height = media.device_height = height;
    media.color = 8;
    media.color_index = 0;
    media.monochrome = 0;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture = "";
  }
};

PlatHtmlView::PlatHtmlView() : impl_(std::make_unique<Impl>()) {}
PlatHtmlView::~PlatHtmlView() = default;

bool PlatHtmlView::Load(const std::string& utf8) {
  // The old page is released before the new one is parsed. The title is cleared as well, since a
  // page without a title element would otherwise keep the previous one. A new page has no
  // positions until Layout has run, so call that before Draw, Click or LinkAt.
  impl_->document.reset();
  impl_->title.clear();
  impl_->document = litehtml::document::createFromUTF8(utf8.c_str(), impl_.get(), &impl_->context);
  return impl_->document != nullptr;
}

int PlatHtmlView::Layout(int width, int height) {
  // The size is stored before rendering because litehtml asks for it through the callbacks. It is
  // stored without a page too, so a later Load starts with it.
  impl_->width = width;
  impl_->height = height;
  if (!impl_->document) return 0;
  // Rendering gets a width of at least 1, even when the view is collapsed to zero or a negative
  // size.
  impl_->document->render(width > 0 ? width : 1);
  return impl_->document->height();
}

void PlatHtmlView::Draw(HDC dc, int x, int y, const RECT& clip) {
  if (!impl_->document) return;
  // Turns the edges of a RECT into an origin and size: {10, 20, 110, 70} becomes (10, 20) with 100
  // by 50.
  litehtml::position c(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
  impl_->document->draw(reinterpret_cast<litehtml::uint_ptr>(dc), x, y, &c);
}

std::u16string PlatHtmlView::Click(int x, int y) {
  if (!impl_->document) return {};
  // Emptied first so that a click beside any link returns an empty string instead of the link
  // clicked before.
  impl_->clicked.clear();
  litehtml::position::vector redraw;
  // litehtml's button handlers act on the element found by the last mouse move, so the move must
  // come first; press and release then make the click. The point is passed twice, as document and
  // as client position, because the view does no scrolling of its own. The redraw boxes are
  // dropped.
  impl_->document->on_mouse_over(x, y, x, y, redraw);
  impl_->document->on_lbutton_down(x, y, x, y, redraw);
  impl_->document->on_lbutton_up(x, y, x, y, redraw);
  return Plat_FromUtf8(impl_->clicked);
}

bool PlatHtmlView::LinkAt(int x, int y) {
  if (!impl_->document) return false;
  // Reset before the move, so the answer comes from set_cursor during this call and not from an
  // earlier point.
  impl_->pointer = false;
  litehtml::position::vector redraw;
  impl_->document->on_mouse_over(x, y, x, y, redraw);
  return impl_->pointer;
}

std::u16string PlatHtmlView::Title() const { return Plat_FromUtf8(impl_->title); }
