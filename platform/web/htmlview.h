// One laid-out HTML page drawn through the GDI layer: fonts, text, boxes,
// borders and list markers. Images and scripts are not loaded. Coordinates
// are the page's own (0, 0 at its top-left corner).
#pragma once

#include <memory>
#include <string>

#include "platform/types.h"

class PLATAPI PlatHtmlView {
 public:
  PlatHtmlView();
  ~PlatHtmlView();
  PlatHtmlView(const PlatHtmlView&) = delete;
  PlatHtmlView& operator=(const PlatHtmlView&) = delete;

  // Parses a UTF-8 page; false when nothing could be made of it.
  bool Load(const std::string& utf8);
  // Lays the page out for a view of this size; the page's height.
  int Layout(int width, int height);
  // Draws the page with its top-left corner at (x, y) into `dc`.
  void Draw(HDC dc, int x, int y, const RECT& clip);
  // A click at a page point: the link's address as written (href), or empty.
  std::u16string Click(int x, int y);
  // Whether a link is under the point (the hand cursor).
  bool LinkAt(int x, int y);
  // The page's <title>.
  std::u16string Title() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
