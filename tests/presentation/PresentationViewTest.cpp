// The panel views without a display: their drawing on an offscreen Cairo surface, pointer
// tracking and what the close button and a click do.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "presentation/TrayNotificationCorvaneView.h"
#include "presentation/TrayNotificationCorvaneView20.h"
#include "presentation/TrayNotificationView.h"

namespace {

using ondrel::internal::PanelRect;
using ondrel::internal::TrayNotificationView;

// Channels are plain ints, so a difference between two pixels can go negative before Near takes
// its absolute value. Initialisers throughout rely on the order r, g, b, a.
struct Pixel {
  int r, g, b, a;  // premultiplied, 0..255
};

class Canvas {
 public:
  Canvas(int width, int height)
      : mSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        mCr(cairo_create(mSurface)) {
    // Something under the view, so that "cleared" is visible.
    cairo_set_source_rgba(mCr, 1, 0, 0, 1);
    // Leaves every pixel at (255, 0, 0, 255). A probe for kClear therefore passes just where the
    // view itself wrote transparency, and a pixel it left alone still reads as red.
    cairo_paint(mCr);
  }
  ~Canvas() {
    cairo_destroy(mCr);
    cairo_surface_destroy(mSurface);
  }
  cairo_t* cr() { return mCr; }
  Pixel at(int x, int y) {
    // Cairo may hold back drawing, so the surface must be flushed before its memory is read
    // directly.
    cairo_surface_flush(mSurface);
    unsigned char const* data = cairo_image_surface_get_data(mSurface);
    int const stride = cairo_image_surface_get_stride(mSurface);
    // The stride is in bytes and can exceed width * 4, hence the byte arithmetic. ARGB32 is a
    // native-endian 32-bit word with alpha in the top byte, so the shifts below hold on either
    // byte order.
    uint32_t const v = *reinterpret_cast<uint32_t const*>(data + y * stride + x * 4);
    return Pixel{static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                 static_cast<int>(v & 0xff), static_cast<int>(v >> 24)};
  }

 private:
  cairo_surface_t* mSurface;
  cairo_t* mCr;
};

// The premultiplied grey `white` at `alpha` over transparent.
Pixel Grey(double white, double alpha) {
  // Premultiplied means that alpha scales the colour too: Grey(0.1, 0.8) gives 0.1 * 0.8 * 255 =
  // 20.4, so 20, with alpha 204; Grey(0.1, 0.4) gives 10 with alpha 102.
  int const c = static_cast<int>(std::lround(white * alpha * 255));
  return Pixel{c, c, c, static_cast<int>(std::lround(alpha * 255))};
}

::testing::AssertionResult Near(Pixel actual, Pixel expected) {
  // Two steps of slack per channel absorb rounding in Cairo's blending; the colours told apart
  // here differ by far more, at least in alpha (204 for the body, 102 for the band).
  auto close = [](int a, int b) { return std::abs(a - b) <= 2; };
  if (close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b) &&
      close(actual.a, expected.a)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "pixel (" << actual.r << "," << actual.g << "," << actual.b << "," << actual.a
         << ") expected (" << expected.r << "," << expected.g << "," << expected.b << ","
         << expected.a << ")";
}

Pixel const kClear{0, 0, 0, 0};
Pixel const kBody = Grey(0.1, 0.8);
Pixel const kBand = Grey(0.1, 0.4);

struct Probe {
  int x, y;
  Pixel expected;
  char const* what;
};

struct DrawCase {
  char const* className;
  bool mouseOver;
  std::vector<Probe> probes;
};

TEST(TrayNotificationViewDrawTest, ShapesAndColoursOfEachViewClass) {
  // Outline: white 0.8 stroked 2 wide on the edge of the background inset by 1 pixel. Column 1
  // lies under both the fill and the outline, column 0 under the outline only.
  Pixel const outlineOverBody{208, 208, 208, 245};
  // This is 204 in all four channels. The value above is that outline composed over kBody: alpha
  // 0.8 + 0.8 * 0.2 = 0.96, so 245, and colour 0.8 + 0.08 * 0.2 = 0.816, so 208.
  Pixel const outlineOnly = Grey(1.0, 0.8);
  DrawCase const cases[] = {
      {"TrayNotificationView",
       false,
       {{0, 32, kClear, "outside the inset background"},
        {1, 32, kBody, "left edge of the background"},
        {298, 32, kBody, "right edge of the background"},
        {299, 32, kClear, "right of the background"},
        {150, 1, kBody, "top edge"},
        {150, 63, kBody, "bottom edge"},
        {150, 64, kClear, "below the background"},
        {1, 1, kClear, "rounded top-left corner"},
        {3, 3, kBody, "inside a radius-5 corner"},
        {150, 12, kBody, "no band"}}},
      {"TrayNotificationView",
       true,
       {{0, 32, outlineOnly, "outline outside the fill"},
        {1, 32, outlineOverBody, "outline over the fill"},
        {150, 32, kBody, "inside"}}},
      {"TrayNotificationCorvaneView20",
       false,
       {{2, 2, kClear, "radius-10 corner"},
        {6, 6, kBody, "inside the radius-10 corner"},
        {1, 32, kBody, "left edge"},
        {0, 32, kClear, "outside"}}},
      {"TrayNotificationCorvaneView20",
       true,
       {{0, 32, kClear, "never an outline"}, {1, 32, kBody, "never an outline over the fill"}}},
      {"TrayNotificationCorvaneView",
       false,
       {{0, 0, kBand, "square corner, band"},
        {150, 24, kBand, "last row of the band"},
        {150, 25, kBody, "first row below the band"},
        {299, 64, kBody, "square bottom-right corner"}}},
  };
  for (DrawCase const& c : cases) {
    auto view = TrayNotificationView::create(c.className, nullptr, nullptr);
    if (c.mouseOver) {
      // The qualified name bypasses virtual dispatch, so the base class's setter runs even where a
      // view class overrides it. What is tested is thus the drawing with the flag set, whatever
      // the class does about tracking.
      view->TrayNotificationView::setMouseOverView(true);
    }
    // A fresh red canvas per case, so nothing drawn by an earlier view can satisfy a probe. At 300
    // by 65 the last column is 299 and the last row 64, which is why the inset background ends at
    // 298 and 63.
    Canvas canvas(300, 65);
    view->drawRect(canvas.cr(), PanelRect{0, 0, 300, 65}, 300, 65);
    for (Probe const& probe : c.probes) {
      // EXPECT rather than ASSERT: one wrong pixel doesn't hide the result of the remaining
      // probes.
      EXPECT_TRUE(Near(canvas.at(probe.x, probe.y), probe.expected))
          << c.className << (c.mouseOver ? " hovered: " : ": ") << probe.what;
    }
  }
}

TEST(TrayNotificationViewDrawTest, DrawsOnlyInsideTheDirtyRectangle) {
  Canvas canvas(300, 65);
  auto view = TrayNotificationView::create("TrayNotificationCorvaneView", nullptr, nullptr);
  // Redraw the lower right quarter only: the band stays measured from the view's top.
  view->drawRect(canvas.cr(), PanelRect{150, 30, 150, 35}, 300, 65);
  // Row 40 is only 10 rows below the top of the dirty rectangle. Were the 25-row band measured
  // from there, this pixel would have the band's colour instead of the body's.
  EXPECT_TRUE(Near(canvas.at(160, 40), kBody));
  EXPECT_TRUE(Near(canvas.at(100, 40), Pixel{255, 0, 0, 255})) << "outside the dirty rectangle";
  EXPECT_TRUE(Near(canvas.at(160, 10), Pixel{255, 0, 0, 255})) << "band above it untouched";
}

// Counts the flag changes that tracking asks for.
class CountingView final : public TrayNotificationView {
 public:
  CountingView() : TrayNotificationView(nullptr, nullptr) {}
  // Counts calls, not actual transitions, so a repeated call with the same value would show up in
  // `changes`.
  void setMouseOverView(bool over) override {
    ++changes;
    TrayNotificationView::setMouseOverView(over);
  }
  int changes = 0;
};

TEST(TrayNotificationViewTrackingTest, EnteringTwiceChangesTheFlagOnce) {
  CountingView view;
  view.mouseEntered();
  view.mouseEntered();
  EXPECT_TRUE(view.mouseOverView());
  // The second mouseEntered must find the flag already set and skip the setter; the same goes for
  // the second exit, which leaves the total at 2 after four events.
  EXPECT_EQ(view.changes, 1);
  view.mouseExited();
  view.mouseExited();
  EXPECT_FALSE(view.mouseOverView());
  EXPECT_EQ(view.changes, 2);
}

TEST(TrayNotificationViewTrackingTest, CorvaneViewNeverChangesItsFlag) {
  auto view = TrayNotificationView::create("TrayNotificationCorvaneView", nullptr, nullptr);
  view->mouseEntered();
  EXPECT_FALSE(view->mouseOverView());
  // Calling the virtual setter directly has to be ignored as well, not just the tracking event.
  view->setMouseOverView(true);
  EXPECT_FALSE(view->mouseOverView());
  // The other classes do track.
  auto twenty = TrayNotificationView::create("TrayNotificationCorvaneView20", nullptr, nullptr);
  twenty->mouseEntered();
  EXPECT_TRUE(twenty->mouseOverView());
}

TEST(TrayNotificationViewActionsTest, CloseButtonClearsTheFlagBeforeClosing) {
  auto view = TrayNotificationView::create("TrayNotificationView", nullptr, nullptr);
  std::vector<std::string> calls;
  // The view is captured by reference and its flag read when the action runs, so the recorded word
  // tells whether the flag was cleared before or after the close action.
  view->setActions({[&] { calls.push_back(view->mouseOverView() ? "close:over" : "close:away"); },
                    [&] { calls.push_back("clicked"); }});
  view->mouseEntered();
  view->onCloseButton();
  view->mouseUp();
  // Comparing the whole list also proves that the close button doesn't trigger the click action
  // and that each action ran once.
  EXPECT_EQ(calls, (std::vector<std::string>{"close:away", "clicked"}));
  EXPECT_FALSE(view->mouseOverView());
}

}  // namespace
