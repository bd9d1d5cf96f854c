// The colour picker: its colour model against Python's colorsys, the
// remembered hue of greys, the Tab order with and without alpha, the edit
// row's layout rule and the screen sampler on a known pixel.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "platform/window/input.h"
#include "tarnk/controls/colorpick.h"
#include "tarnk/controls/colorpick_internal.h"

namespace ctl_test {
namespace {

// Drives picker windows by message, then checks both the replies and the control's internal
// record, which the tests also write to directly to set a starting state. The fixture registers
// the window class before a test creates a picker, and every test builds its own. Reference values
// come from outside the control: a Python run for the colour model, a painted window for the
// sampler and a stored image for the looks. Colours travel as blue, green, red, alpha floats from
// 0 to 1, and HSL values as hue, saturation, lightness, alpha, with hue as a fraction of a turn.
class ColorPick : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    KvColorPickInitialize(nullptr, KVCOLORPICK_CLASS);
  }
  HWND Make(DWORD style, int w = 360, int h = 240) {
    return Child(KVCOLORPICK_CLASS, u"", style, 0, 0, w, h);
  }
  // The record pointer sits at offset 0 of the window's extra bytes. The window owns it, so the
  // result must not be used after DestroyWindow.
  static tKVCOLORPICK* Rec(HWND w) { return reinterpret_cast<tKVCOLORPICK*>(GetWindowLongPtrW(w, 0)); }
};

// colorsys.rgb_to_hls for each colour, as "h l s" lines.
std::vector<std::array<double, 3>> ColorsysHls(const std::vector<std::array<double, 3>>& rgb) {
  std::string script = "import colorsys\nfor c in [";
  // std::to_string keeps six decimals, enough to carry the two-decimal inputs used here without
  // loss. Python accepts the trailing comma.
  for (const auto& c : rgb) script += "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "),";
  script += "]:\n  print('%.9f %.9f %.9f' % colorsys.rgb_to_hls(*c))\n";
  // The process id keeps test processes running at the same time from overwriting each other's
  // script.
  const std::string path = "/tmp/tarn-colorpick-s64a-" + std::to_string(::getpid()) + ".py";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return {};
  std::fputs(script.c_str(), f);
  // Closing flushes the text, so the interpreter started below reads a complete script.
  std::fclose(f);
  std::vector<std::array<double, 3>> out;
  FILE* p = ::popen(("python3 " + path).c_str(), "r");
  if (p) {
    double h, l, s;
    while (std::fscanf(p, "%lf %lf %lf", &h, &l, &s) == 3) out.push_back({h, l, s});
    ::pclose(p);
  }
  std::remove(path.c_str());
  return out;
}

TEST_F(ColorPick, ColourModelAgreesWithColorsys) {
  const std::vector<std::array<double, 3>> rgb = {{1, 0, 0},     {0, 1, 0},       {0, 0, 1},     {1, 1, 0},
                                                  {0.2, 0.4, 0.6}, {0.9, 0.1, 0.5}, {0.3, 0.3, 0.3}, {0.75, 0.5, 0.25},
                                                  {1, 1, 1},     {0.05, 0.6, 0.58}};
  const auto want = ColorsysHls(rgb);
  ASSERT_EQ(want.size(), rgb.size()) << "python3 with colorsys is needed";
  HWND w = Make(0);
  ASSERT_TRUE(w);
  for (size_t i = 0; i < rgb.size(); ++i) {
    // The table is in red, green, blue order and the pixel in blue, green, red, hence the reversed
    // indices.
    const KVDIBPIXEL c{static_cast<float>(rgb[i][2]), static_cast<float>(rgb[i][1]), static_cast<float>(rgb[i][0]), 1};
    const KVHSL own = Cp_RgbToHsl(c);
    SCOPED_TRACE(i);
    EXPECT_NEAR(own.lightness, want[i][1], 1e-6);
    EXPECT_NEAR(own.saturation, want[i][2], 1e-6);
    // Exact comparison works because colorsys returns a literal zero saturation when all three
    // channels are equal. The direct conversion marks the undefined hue with -1.
    if (want[i][2] == 0) {
      EXPECT_EQ(own.hue, -1) << "grey";
    } else {
      EXPECT_NEAR(std::fmod(own.hue, 1.0), want[i][0], 1e-6) << "pure red's hue 1 reads as 0";
    }
    // The message form (the image kit's conversion) agrees as well.
    SendMessageW(w, KVCPM_SETCOLOR, 0, reinterpret_cast<LPARAM>(&c));
    KVHSL viaMessage{};
    SendMessageW(w, KVCPM_GETHSL, 0, reinterpret_cast<LPARAM>(&viaMessage));
    EXPECT_NEAR(viaMessage.lightness, want[i][1], 1e-6);
    // Greys are left out here: the same window is used for the whole loop, and the control answers
    // with a hue remembered from an earlier colour where colorsys gives 0.
    if (want[i][2] != 0 && want[i][1] != 1) {
      EXPECT_NEAR(viaMessage.saturation, want[i][2], 1e-6);
      EXPECT_NEAR(std::fmod(viaMessage.hue, 1.0), want[i][0], 1e-6);
    }
  }
  const KVHSL red = Cp_RgbToHsl(KVDIBPIXEL{0, 0, 1, 1});
  EXPECT_DOUBLE_EQ(red.hue, 1.0) << "the spectrum marker of pure red sits at the right edge";
}

TEST_F(ColorPick, AGreyKeepsItsHueAndHslDragsWrapTheHue) {
  HWND w = Make(0);
  ASSERT_TRUE(w);
  const KVHSL teal{0.45, 0.7, 0.4, 1};
  SendMessageW(w, KVCPM_SETHSL, 0, reinterpret_cast<LPARAM>(&teal));
  const KVDIBPIXEL grey{0.5f, 0.5f, 0.5f, 1};
  SendMessageW(w, KVCPM_SETCOLOR, 0, reinterpret_cast<LPARAM>(&grey));
  KVHSL got{};
  SendMessageW(w, KVCPM_GETHSL, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_DOUBLE_EQ(got.hue, 0.45);
  EXPECT_DOUBLE_EQ(got.saturation, 0.0);
  // Black leaves saturation undefined as well as hue. The expected 0.7 comes from the teal, so the
  // grey in between, although reported with saturation 0, must not have replaced the remembered
  // value.
  const KVDIBPIXEL black{0, 0, 0, 1};
  SendMessageW(w, KVCPM_SETCOLOR, 0, reinterpret_cast<LPARAM>(&black));
  SendMessageW(w, KVCPM_GETHSL, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_DOUBLE_EQ(got.hue, 0.45);
  EXPECT_DOUBLE_EQ(got.saturation, 0.7) << "black keeps the saturation too";

  // HSL display values: the hue wraps once, the others clamp.
  tKVCOLORPICK* cp = Rec(w);
  SendMessageW(w, KVCPM_SETSPACE, 0, 1);
  // With HSL shown, the four values are hue, saturation, lightness and alpha: -0.1 wraps to 0.9,
  // 1.5 clamps to 1 and alpha 2 clamps to 1. The space must be switched first, since it decides
  // how they are read.
  const float d[4] = {-0.1f, 1.5f, 0.5f, 2};
  Cp_SetFromDisplay(cp, d);
  EXPECT_NEAR(cp->rememberedHue, 0.9, 1e-6);
  EXPECT_DOUBLE_EQ(cp->rememberedSaturation, 1.0);
  EXPECT_EQ(cp->colour.alpha, 1.0f);
  // 0x708 with 0 falls back to RGB.
  SendMessageW(w, KVCPM_ALLOWSPACE, 0, 0);
  // Starts at a value that is not the expected one, so a message that writes nothing fails the
  // check.
  DWORD space = 9;
  SendMessageW(w, KVCPM_GETSPACE, 0, reinterpret_cast<LPARAM>(&space));
  EXPECT_EQ(space, 0u);
}

TEST_F(ColorPick, TabWalksThePartsWithAndWithoutAlpha) {
  // Each list is the full forward walk, ending in the 0 that means no part. Alpha adds 6 and 12,
  // RGB only drops 1, and without the edit row the walk ends after 8.
  struct Case {
    DWORD style;
    std::vector<DWORD> forward;
  } cases[] = {
      {KVCPS_EDITS, {1, 2, 3, 4, 5, 8, 9, 10, 11, 0}},
      {KVCPS_EDITS | KVCPS_ALPHA, {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 0}},
      {KVCPS_EDITS | KVCPS_RGBONLY, {2, 3, 4, 5, 8, 9, 10, 11, 0}},
      {KVCPS_ALPHA, {1, 2, 3, 4, 5, 6, 8, 0}},
  };
  for (const Case& c : cases) {
    HWND w = Make(c.style);
    ASSERT_TRUE(w);
    tKVCOLORPICK* cp = Rec(w);
    EXPECT_EQ((cp->flags & KVCPF_EDITS) != 0, (c.style & KVCPS_EDITS) != 0) << "the edit row fits";
    std::vector<DWORD> walk;
    DWORD part = KVCP_NONE;
    // KVCP_NONE is both the start and the end of a walk, so the test comes after the step. The
    // limit of 20 stops a walk that never returns to it; the longest expected one has 12 entries.
    do {
      part = Cp_NextPart(cp, part, false);
      walk.push_back(part);
    } while (part != KVCP_NONE && walk.size() < 20);
    EXPECT_EQ(walk, c.forward) << c.style;
    std::vector<DWORD> back;
    part = KVCP_NONE;
    do {
      part = Cp_NextPart(cp, part, true);
      back.push_back(part);
    } while (part != KVCP_NONE && back.size() < 20);
    // Skips the closing 0, reverses the rest and puts the 0 back at the end: 1, 2, 3, 0 would
    // become 3, 2, 1, 0.
    std::vector<DWORD> reversed(c.forward.rbegin() + 1, c.forward.rend());
    reversed.push_back(0);
    EXPECT_EQ(back, reversed) << c.style;
    // Tab keys move the focus part and hand the focus to the edits.
    SetFocus(w);
    cp->focusPart = KVCP_SPECTRUM;
    SendMessageW(w, WM_KEYDOWN, VK_TAB, 0);
    if (c.style & KVCPS_EDITS) {
      EXPECT_EQ(cp->focusPart, KVCP_EDIT1);
      EXPECT_EQ(GetFocus(), cp->editWindows[0]);
    } else {
      EXPECT_EQ(cp->focusPart, KVCP_NONE);
    }
    DestroyWindow(w);
  }
  // Too small for the edit row: made without it, and Tab skips the edits.
  HWND small = Make(KVCPS_EDITS, 360, 60);
  ASSERT_TRUE(small);
  EXPECT_EQ(Rec(small)->flags & KVCPF_EDITS, 0u);
  EXPECT_EQ(Rec(small)->editWindows[0], nullptr);
  EXPECT_EQ(Cp_NextPart(Rec(small), KVCP_SPECTRUM, false), KVCP_NONE);
}

TEST_F(ColorPick, ArrowKeysNudgeTheFocusedRampAndReportTheChange) {
  HWND w = Make(KVCPS_EDITS);
  ASSERT_TRUE(w);
  tKVCOLORPICK* cp = Rec(w);
  const KVDIBPIXEL c{0.5f, 0.5f, 0.5f, 1};
  SendMessageW(w, KVCPM_SETCOLOR, 0, reinterpret_cast<LPARAM>(&c));
  cp->focusPart = KVCP_RAMP1;
  // Drops what setting the colour may have reported, so a change found below comes from the key.
  Clear();
  SendMessageW(w, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_NEAR(cp->colour.red, 0.51f, 1e-6);
  Pump();
  bool changed = false;
  for (const Heard& h : Of(WM_COMMAND)) changed = changed || HIWORD(h.wParam) == KVCPN_CHANGED;
  EXPECT_TRUE(changed);
  WCHAR text[8];
  GetWindowTextW(cp->editWindows[0], text, 8);
  // One arrow step adds 0.01, and 0.51 * 255 = 130.05 shows as 130.
  EXPECT_EQ(std::u16string(text), u"130");
  // A typed edit value above 255 applies 255.
  SetWindowTextW(cp->editWindows[1], u"999");
  // Sent by hand, with the edit's id in the low word and the notification in the high word, so the
  // check doesn't rest on SetWindowTextW raising it. Index 1 is the green edit.
  SendMessageW(w, WM_COMMAND, MAKEWPARAM(KVCP_EDITID + 1, EN_CHANGE), reinterpret_cast<LPARAM>(cp->editWindows[1]));
  EXPECT_NEAR(cp->colour.green, 1.0f, 1e-6);
}

// Injects input when its posted message is dispatched, that is from inside
// the sampler's own message loop (input goes where the capture is then).
constexpr UINT kCpTestClick = WM_APP + 1, kCpTestEscape = WM_APP + 2;
// The click's screen position travels in the two message parameters, x in the first and y in the
// second.
LRESULT CALLBACK CpTestInjectorProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kCpTestClick) {
    Plat_InjectClick(static_cast<int>(w), static_cast<int>(l), 0);
    return 0;
  }
  if (msg == kCpTestEscape) {
    Plat_InjectKey(VK_ESCAPE, true);
    Plat_InjectKey(VK_ESCAPE, false);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

// Registering again in the same process fails harmlessly, as the class already exists, so the
// result is ignored. The window is never shown and can't cover the sampled pixel; the caller
// destroys it.
HWND CpTestInjector() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CpTestInjectorProc;
  wc.lpszClassName = u"CpTestInjector";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"CpTestInjector", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(ColorPick, TheSamplerReadsAKnownScreenPixel) {
  HWND w = Make(0);
  ASSERT_TRUE(w);
  tKVCOLORPICK* cp = Rec(w);
  // A small window of a known colour, drawn once.
  HWND patch = CreateWindowExW(0, u"CtlTestParent", u"", WS_POPUP | WS_VISIBLE, 700, 500, 40, 40, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_TRUE(patch);
  HDC dc = GetDC(patch);
  HBRUSH brush = CreateSolidBrush(RGB(12, 200, 90));
  const RECT all{0, 0, 40, 40};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  ReleaseDC(patch, dc);
  HDC screen = GetDC(nullptr);
  // Checks plain screen reading first, so a failure here is told apart from one in the sampler.
  // The point lies 10 pixels inside the patch, which starts at 700, 500.
  EXPECT_EQ(GetPixel(screen, 710, 510), RGB(12, 200, 90)) << "the desktop's context reads the screen";
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), Plat_ScreenSize().cx);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), Plat_ScreenSize().cy);
  ReleaseDC(nullptr, screen);
  HWND injector = CpTestInjector();
  ASSERT_TRUE(injector);
  // Must be posted before the button press: that SendMessageW runs the sampler's loop and returns
  // only when picking ends, so a later post would come too late to end it.
  PostMessageW(injector, kCpTestClick, 710, 510);
  const RECT& pick = cp->pickButton;
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((pick.left + pick.right) / 2, (pick.top + pick.bottom) / 2));
  SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM((pick.left + pick.right) / 2, (pick.top + pick.bottom) / 2));
  KVDIBPIXEL got{};
  SendMessageW(w, KVCPM_GETCOLOR, 0, reinterpret_cast<LPARAM>(&got));
  // The added 0.001 is about a quarter of a byte step (0.255 of 1/255). It lifts a float just
  // under 12/255 over the boundary without reaching the next value, whether the conversion
  // truncates or rounds.
  EXPECT_EQ(Cp_Byte(got.red + 0.001f), 12);
  EXPECT_EQ(Cp_Byte(got.green + 0.001f), 200);
  EXPECT_EQ(Cp_Byte(got.blue + 0.001f), 90);
  EXPECT_EQ(got.alpha, 1.0f);
  EXPECT_EQ(cp->focusPart, KVCP_PICK);
  EXPECT_EQ(cp->sampler, nullptr);
  // A key cancels: the colour stays.
  PostMessageW(injector, kCpTestEscape, 0, 0);
  SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((pick.left + pick.right) / 2, (pick.top + pick.bottom) / 2));
  KVDIBPIXEL after{};
  SendMessageW(w, KVCPM_GETCOLOR, 0, reinterpret_cast<LPARAM>(&after));
  EXPECT_EQ(after.green, got.green);
  DestroyWindow(patch);
  DestroyWindow(injector);
}

// The tip names the part under the mouse with its value from the display
// colour, in the colour space shown; off every part it is switched off.
TEST_F(ColorPick, TipsNameThePartUnderTheMouseWithItsValue) {
  HWND w = Make(KVCPS_EDITS | KVCPS_ALPHA | KVCPS_GAMUT);
  ASSERT_TRUE(w);
  tKVCOLORPICK* cp = Rec(w);
  ASSERT_TRUE(cp->tooltip);
  const KVDIBPIXEL yellow{0.0f, 1.0f, 1.0f, 0.75f};
  SendMessageW(w, KVCPM_SETCOLOR, 0, reinterpret_cast<LPARAM>(&yellow));
  // Both bits are needed for the swatch tip below, which names NTSC and PAL together.
  ASSERT_EQ(cp->gamutBits, 3u);
  // WM_NCHITTEST carries screen coordinates, so the middle of the client rectangle is converted
  // first. The text is returned as a copy, since the next hover changes the record's tip.
  auto hover = [&](const RECT& r) {
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(w, &p);
    SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    return std::u16string(cp->tip);
  };
  // The parts are pointers into the record, so each hover uses the rectangle as it stands after
  // the space switch. Yellow has red and green at 1 and blue at 0, which gives hue 1/6 of a turn,
  // or 60 degrees, and lightness (1 + 0) / 2, or 50%.
  struct Case {
    LPARAM space;
    const RECT* part;
    const char16_t* text;
  } cases[] = {
      {0, &cp->ramps[0], u"Red: 100.00%"},
      {0, &cp->ramps[2], u"Blue: 0.00%"},
      {0, &cp->leftColumn, u"Alpha: 75.00%"},
      {0, &cp->spaceButton, u"Change Color Space to HSL"},
      {0, &cp->pickButton, u"Pick Color from Screen"},
      {0, &cp->spectrum, u"Hue: 60.00 deg. : Luminance: 50.00%"},
      {0, &cp->correctedSwatch, u"Color Outside NTSC and PAL Gamut - Click Swatch to Correct"},
      {1, &cp->ramps[0], u"Hue: 60.00 deg."},
      {1, &cp->ramps[1], u"Saturation: 100.00%"},
      {1, &cp->ramps[2], u"Luminance: 50.00%"},
      {1, &cp->spaceButton, u"Change Color Space to RGB"},
  };
  for (const Case& c : cases) {
    SendMessageW(w, KVCPM_SETSPACE, 0, c.space);
    EXPECT_EQ(hover(*c.part), c.text);
    EXPECT_EQ(cp->tipActive, 1u);
  }
  const KVDIBPIXEL grey{0.5f, 0.5f, 0.5f, 1};
  SendMessageW(w, KVCPM_SETCOLOR, 0, reinterpret_cast<LPARAM>(&grey));
  SendMessageW(w, KVCPM_SETSPACE, 0, 0);
  EXPECT_EQ(hover(cp->spectrum), u"Luminance: 50.00%") << "a grey has no hue";
  const RECT corner{cp->client.right - 2, 0, cp->client.right, 2};
  hover(corner);
  EXPECT_EQ(cp->hoverRegion, 0u);
  EXPECT_EQ(cp->tipActive, 0u);
}

// Side by side: the picker with its edits, alpha ramp and gamut check on a
// yellow too bright for video, and the same colour in HSL without alpha.
TEST_F(ColorPick, PaintingsLookLikeTheirGolden) {
  const KVDIBPIXEL yellow{0.0f, 1.0f, 1.0f, 0.6f};
  // Two pickers of 316 by 210 side by side; x below places both the window and its snapshot.
  gdi_test::MemCanvas canvas(2 * 316, 210);
  const struct {
    DWORD style;
    LPARAM space;
  } looks[] = {{KVCPS_EDITS | KVCPS_ALPHA | KVCPS_GAMUT, 0}, {KVCPS_EDITS, 1}};
  int x = 0;
  for (const auto& l : looks) {
    HWND w = Child(KVCOLORPICK_CLASS, u"", l.style, x, 0, 316, 210);
    ASSERT_TRUE(w);
    SendMessageW(w, KVCPM_SETSPACE, 0, l.space);
    SendMessageW(w, KVCPM_SETCOLOR, 0, reinterpret_cast<LPARAM>(&yellow));
    if (l.style & KVCPS_GAMUT) {
      EXPECT_NE(Rec(w)->gamutBits, 0u) << "the warning shows";
    }
    Snap(w, canvas, x, 0);
    x += 316;
  }
  // Compared once, after both looks are drawn, so one stored image covers the pair.
  gdi_test::ExpectGolden("colorpick_looks", canvas);
}

}  // namespace
}  // namespace ctl_test
