// The panel on Wayland. Under a headless sway of the test's own, which has the layer shell:
// where the panel stands and how it grows (from screenshots, grim), the pointer over it keeping
// it past its close timer (a virtual pointer), and a click on the host's panel reaching the
// waiting host. Under weston nested in that sway, which has no layer shell: a plain window, and
// nothing alarming on the terminal.
//
// Each test process starts its own compositors, so these tests share no screen or pointer with
// any other; this process's GTK is a client of its sway alone (no DISPLAY).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presentation/GtkThread.h"
#include "presentation/GtkTrayPanel.h"
#include "presentation/TrayNotificationController.h"
#include "tests/presentation/PanelFrames.h"
#include "tests/presentation/PresentationFakes.h"
#include "tests/presentation/ScreenImage.h"
#include "tests/presentation/wayland/HeadlessCompositor.h"
#include "tests/presentation/wayland/VirtualPointer.h"
#include "tests/support/DesktopRequirement.h"
#include "tests/support/DesktopTestSupport.h"

namespace {

using ondrel::internal::GtkThread;
using ondrel::internal::GtkTrayPanel;
using ondrel::internal::PanelRect;
using ondrel::internal::TrayPanel;
using ondrel::testing::Describe;
using ondrel::testing::Env;
using ondrel::testing::HeadlessCompositor;
using ondrel::testing::Rgb;
using ondrel::testing::SameFrame;
using ondrel::testing::ScreenImage;
using ondrel::testing::WaitUntil;

std::string const kResources = ONDREL_SOURCE_DIR "/resources/views";
constexpr char kSway[] = "a headless sway (packages sway and grim)";

// The views' greys: the body, and the two-tone view's top band.
constexpr double kWhite = 0.1;
constexpr double kBodyAlpha = 0.8;
constexpr double kBandAlpha = 0.4;

// This process's runtime folder: GTK wants one, and the compositor's belongs to its own uid.
std::string const& RuntimeFolder() {
  static ondrel::testing::TempFolder const folder;
  return folder.path();
}

// This process's headless sway, started on first use; null when it cannot run here.
HeadlessCompositor const* Sway() {
  static std::unique_ptr<HeadlessCompositor> const sway = HeadlessCompositor::Sway();
  return sway.get();
}

// What makes GTK (this process's or a program's it runs) a client of the compositor at
// `socket` and of nothing else; DISPLAY goes.
Env WaylandClient(std::string const& socket) {
  return {{"WAYLAND_DISPLAY", socket},
          {"GDK_BACKEND", "wayland"},
          {"XDG_RUNTIME_DIR", RuntimeFolder()},
          {"NO_AT_BRIDGE", "1"}};
}

// A screenshot of the compositor at `socket` (one of sway's: weston's shows inside it).
ScreenImage Shot(std::string const& socket) {
  gchar** envp = ondrel::testing::Environment({{"WAYLAND_DISPLAY", socket}}, {});
  ScreenImage image = ScreenImage::Capture(
      [](std::string const& path) {
        return std::vector<std::string>{"grim", path};
      },
      envp);
  g_strfreev(envp);
  return image;
}

bool SameImage(ScreenImage const& a, ScreenImage const& b) {
  bool same = a.valid() && b.valid() && a.width() == b.width() && a.height() == b.height();
  for (int y = 0; same && y < a.height(); ++y) {
    for (int x = 0; same && x < a.width(); ++x) {
      Rgb const p = a.at(x, y);
      Rgb const q = b.at(x, y);
      same = p.r == q.r && p.g == q.g && p.b == q.b;
    }
  }
  return same;
}

// A screenshot once the screen has stopped changing; `differing` from another one first.
ScreenImage SettledShot(std::string const& socket, ScreenImage const* differing = nullptr) {
  ScreenImage shot = Shot(socket);
  WaitUntil([&] {
    ScreenImage next = Shot(socket);
    bool const settled =
        SameImage(next, shot) && (differing == nullptr || !SameImage(next, *differing));
    shot = std::move(next);
    return settled;
  });
  return shot;
}

// `after` shows grey `white` at `alpha` painted over `before`: what a panel pixel looks like
// where there was something else before (up to rounding).
bool Painted(Rgb after, Rgb before, double white, double alpha) {
  auto channel = [&](int shown, int under) {
    return std::abs(shown - (white * alpha * 255 + (1 - alpha) * under)) <= 3;
  };
  bool const changed =
      std::abs(after.r - before.r) + std::abs(after.g - before.g) + std::abs(after.b - before.b) >
      6;
  return before.r >= 0 && changed && channel(after.r, before.r) && channel(after.g, before.g) &&
         channel(after.b, before.b);
}

// The smallest rectangle holding every pixel painted so within `area` (the whole screen when
// empty); empty when there is none.
PanelRect PaintedBounds(ScreenImage const& before, ScreenImage const& after, double white,
                        double alpha, PanelRect const& area = {}) {
  int left = after.width();
  int top = after.height();
  int right = -1;
  int bottom = -1;
  bool const whole = area.width <= 0 || area.height <= 0;
  int const x0 = whole ? 0 : std::max(0, static_cast<int>(area.x));
  int const y0 = whole ? 0 : std::max(0, static_cast<int>(area.y));
  int const x1 =
      whole ? after.width() : std::min(after.width(), static_cast<int>(area.x + area.width));
  int const y1 =
      whole ? after.height() : std::min(after.height(), static_cast<int>(area.y + area.height));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (Painted(after.at(x, y), before.at(x, y), white, alpha)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) {
    return PanelRect{};
  }
  return PanelRect{static_cast<double>(left), static_cast<double>(top),
                   static_cast<double>(right - left + 1), static_cast<double>(bottom - top + 1)};
}

// The longest row of pixels painted so, wherever it is.
int LongestPaintedRow(ScreenImage const& before, ScreenImage const& after, double white,
                      double alpha) {
  int longest = 0;
  for (int y = 0; y < after.height(); ++y) {
    int run = 0;
    for (int x = 0; x < after.width(); ++x) {
      run = Painted(after.at(x, y), before.at(x, y), white, alpha) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
  }
  return longest;
}

// `frame` less the given amounts on each side (negative ones grow it).
PanelRect Inset(PanelRect const& frame, double left, double top, double right, double bottom) {
  return PanelRect{frame.x + left, frame.y + top, frame.width - left - right,
                   frame.height - top - bottom};
}

// Lines that wrap inside the message field, and a word too long for it.
std::string const kLines =
    "First line of the message\nSecond line\nA third line that is long enough to wrap onto "
    "a fourth one and a fifth one within the message field";
std::string const kLongWord = "Unbreakable" + std::string(60, 'w');

class WaylandPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ONDREL_REQUIRE_DESKTOP(Sway() != nullptr, kSway);
    static bool const connected = [] {
      for (auto const& [name, value] : WaylandClient(Sway()->socket())) {
        setenv(name.c_str(), value.c_str(), 1);
      }
      unsetenv("DISPLAY");
      return true;
    }();
    ASSERT_TRUE(connected);
    ONDREL_REQUIRE_DESKTOP(GtkThread::Get().available(), "GTK on the headless sway");
    mBackground = Shot(Sway()->socket());
    ONDREL_REQUIRE_DESKTOP(mBackground->valid(), "grim, for screenshots of the headless sway");
  }

  ScreenImage screen() const { return Shot(Sway()->socket()); }
  int screenWidth() const { return mBackground->width(); }

  // Where the panel's body shows on the screen now (within `area` when given); empty when
  // nowhere. The headless output draws the cursor into its screenshots: once the pointer has
  // moved, an `area` away from it is looked at.
  PanelRect shown(PanelRect const& area = {}) const {
    return PaintedBounds(*mBackground, screen(), kWhite, kBodyAlpha, area);
  }

  // Waits until the screen shows the body exactly within `expected`; the last place seen.
  PanelRect waitUntilShownAt(PanelRect const& expected) const {
    PanelRect seen;
    WaitUntil([&] {
      seen = shown();
      return SameFrame(seen, expected);
    });
    return seen;
  }

  // The test's pointer device, made on first use.
  static ondrel::testing::VirtualPointer& pointer() {
    static ondrel::testing::VirtualPointer device(Sway()->socket());
    return device;
  }

  // The compositor drops what a new pointer device sends at first: the move is repeated, a
  // pixel to and fro as a hand would, until `arrived` holds.
  bool movePointerUntil(double x, double y, std::function<bool()> const& arrived) const {
    if (!pointer().ready()) {
      ADD_FAILURE() << "the compositor has no virtual pointer";
      return false;
    }
    int step = 0;
    return WaitUntil([&] {
      pointer().moveTo(static_cast<int>(x) + step++ % 2, static_cast<int>(y), mBackground->width(),
                       mBackground->height());
      return arrived();
    });
  }

  std::optional<ScreenImage> mBackground;  // the empty screen
};

// The frame by screenshot: 300 wide, 10 pixels from the top and right edges of the output, for
// each style (the default view's body is inset by a pixel; the two-tone view's band takes the
// top 25 rows).
TEST_F(WaylandPanelTest, EachStyleStandsAtTheTopRightOfItsOutput) {
  struct Case {
    char const* style;
    std::optional<std::string> title;
    PanelRect body;  // insets from the frame: left, top, right, bottom
    bool band;
  };
  Case const cases[] = {
      {"TrayNotificationView", std::string("Update"), {1, 1, 1, 1}, false},
      {"TrayNotificationViewCorvaneStyle2", std::nullopt, {0, 25, 0, 0}, true},
  };
  for (Case const& c : cases) {
    auto panel = GtkTrayPanel::load(kResources, c.style);
    ASSERT_NE(panel, nullptr) << c.style;
    EXPECT_TRUE(panel->onLayerShell()) << c.style;
    panel->show(TrayPanel::Content{c.title, std::string("Ready to install"), ""});
    PanelRect const f = panel->frame();
    EXPECT_EQ(f.x, screenWidth() - 300 - 10) << c.style;
    EXPECT_EQ(f.y, 10) << c.style;
    EXPECT_EQ(f.width, 300) << c.style;
    PanelRect const body = Inset(f, c.body.x, c.body.y, c.body.width, c.body.height);
    PanelRect const seen = waitUntilShownAt(body);
    EXPECT_TRUE(SameFrame(seen, body))
        << c.style << ": body on the screen " << Describe(seen) << ", expected " << Describe(body);
    if (c.band) {
      // The band's corners and middle (its icon and close button lie lower and to the right).
      ScreenImage const shot = screen();
      for (auto [x, y] : {std::pair{0.0, 0.0}, std::pair{200.0, 0.0}, std::pair{0.0, 24.0},
                          std::pair{100.0, 12.0}}) {
        EXPECT_TRUE(Painted(shot.at(f.x + x, f.y + y), mBackground->at(f.x + x, f.y + y), kWhite,
                            kBandAlpha))
            << c.style << ": no band at " << x << "," << y;
      }
      EXPECT_FALSE(
          Painted(shot.at(f.x, f.y - 1), mBackground->at(f.x, f.y - 1), kWhite, kBandAlpha))
          << c.style << ": band above the frame";
    }
    EXPECT_FALSE(panel->mouseOverView()) << c.style;
    panel->orderOut();
    EXPECT_FALSE(panel->isVisible()) << c.style;
    EXPECT_TRUE(WaitUntil([&] { return shown().width == 0; })) << c.style << ": still on screen";
  }
}

// Whatever the text, the panel keeps its width and its top edge; the message wraps inside its
// field and only the height follows it, down and up again.
TEST_F(WaylandPanelTest, TheMessageWrapsAndThePanelGrowsDownwardsAndBack) {
  struct Case {
    char const* name;
    std::string message;
    bool tall;
  };
  Case const cases[] = {
      {"one line", "Ready", false},
      {"several lines", kLines, true},
      {"one long word", kLongWord, true},
      {"one line again", "Ready", false},
  };
  auto panel = GtkTrayPanel::load(kResources, "TrayNotificationView");
  ASSERT_NE(panel, nullptr);
  double oneLine = 0;
  for (Case const& c : cases) {
    panel->show(TrayPanel::Content{std::string("Update"), c.message, ""});
    PanelRect const f = panel->frame();
    EXPECT_EQ(f.width, 300) << c.name;
    EXPECT_EQ(f.y, 10) << c.name;
    if (!c.tall && oneLine == 0) {
      oneLine = f.height;
    } else if (!c.tall) {
      EXPECT_EQ(f.height, oneLine) << c.name << ": as high as before";
    } else {
      EXPECT_GT(f.height, oneLine + 20) << c.name << ": the wrapped lines make it taller";
    }
    PanelRect const body = Inset(f, 1, 1, 1, 1);
    PanelRect const seen = waitUntilShownAt(body);
    ASSERT_TRUE(SameFrame(seen, body))
        << c.name << ": body on the screen " << Describe(seen) << ", expected " << Describe(body);
    // The text stays inside its field: nothing bright between the field's right edge and the
    // panel's, below the close button.
    ScreenImage const shot = screen();
    for (double y = f.y + 30; y < f.y + f.height - 4; ++y) {
      for (double x = f.x + 292; x < f.x + 298; ++x) {
        ASSERT_LT(shot.at(x, y).r, 128) << c.name << ": text at " << x - f.x << "," << y - f.y;
      }
    }
  }
}

// The flag follows the surface's enter and leave events: over the panel it stays past its
// 5-second close, the close is retried every 0.2 s, and it closes at the first retry after the
// pointer has left.
TEST_F(WaylandPanelTest, ThePointerOverThePanelKeepsItAndLeavingClosesIt) {
  TrayNotificationController::Parts parts;
  auto ownedLoop = std::make_unique<ondrel::testing::FakeRunLoop>();
  ondrel::testing::FakeRunLoop* loop = ownedLoop.get();
  parts.runLoop = std::move(ownedLoop);
  GtkTrayPanel* panel = nullptr;
  parts.loadPanel = [&](std::string const& name) -> std::unique_ptr<TrayPanel> {
    auto loaded = GtkTrayPanel::load(kResources, name);
    panel = loaded.get();
    return loaded;
  };
  TrayNotificationController controller(std::move(parts));
  ASSERT_TRUE(controller.initWithName("Plenora", NotificationController::kTrayModePanel,
                                      "TrayNotificationView"));
  controller.showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  ASSERT_TRUE(panel->isVisible());
  PanelRect const f = panel->frame();
  ASSERT_TRUE(SameFrame(waitUntilShownAt(Inset(f, 1, 1, 1, 1)), Inset(f, 1, 1, 1, 1)));
  EXPECT_FALSE(panel->mouseOverView());

  ASSERT_TRUE(
      movePointerUntil(f.x + 150, f.y + f.height / 2, [&] { return panel->mouseOverView(); }));
  EXPECT_EQ(loop->pendingSeconds(), (std::vector<double>{5.0}));
  for (int retry = 0; retry < 3; ++retry) {
    ASSERT_TRUE(loop->fireNext());
    EXPECT_TRUE(panel->isVisible()) << "retry " << retry;
    EXPECT_EQ(loop->pendingSeconds(), (std::vector<double>{0.2})) << "retry " << retry;
  }
  EXPECT_GT(shown().width, 0) << "on the screen while the pointer is over it";

  ASSERT_TRUE(movePointerUntil(f.x - 100, f.y + 300, [&] { return !panel->mouseOverView(); }));
  ASSERT_TRUE(loop->fireNext());
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(loop->timers.empty());
  EXPECT_TRUE(WaitUntil([&] { return shown(Inset(f, -10, -10, -10, -10)).width == 0; }))
      << "still on the screen";
}

// A panel hidden under the pointer has had no leave event (GDK drops the one that comes after
// the surface has gone); shown again, it does not take the pointer for over it until the
// compositor reports the pointer moving there (sway does once it moves), so that it does not
// stay for ever; nor does it miss the pointer then, although GDK makes no enter of it.
TEST_F(WaylandPanelTest, ShownAgainUnderThePointerItWaitsForTheCompositorToSaySo) {
  auto panel = GtkTrayPanel::load(kResources, "TrayNotificationView");
  ASSERT_NE(panel, nullptr);
  panel->show(TrayPanel::Content{std::string("Update"), std::string("Ready"), ""});
  PanelRect const f = panel->frame();
  ASSERT_TRUE(
      movePointerUntil(f.x + 150, f.y + f.height / 2, [&] { return panel->mouseOverView(); }));
  panel->orderOut();
  panel->show(TrayPanel::Content{std::string("Update"), std::string("Ready"), ""});
  EXPECT_FALSE(panel->mouseOverView());
  EXPECT_TRUE(
      movePointerUntil(f.x + 160, f.y + f.height / 2, [&] { return panel->mouseOverView(); }));
  EXPECT_TRUE(movePointerUntil(f.x - 100, f.y + 300, [&] { return !panel->mouseOverView(); }));
}

// A click on the panel of the host's own extension (the module, on the older-platform road,
// with no notification daemon) reaches the host waiting for it, with the requester's command
// and context; nothing alarming is printed on the way.
TEST_F(WaylandPanelTest, AClickOnTheHostsPanelReachesTheWaitingHost) {
  ondrel::testing::TempFolder const folder;
  ondrel::testing::PrivateBus bus(folder.path());  // no notification daemon: the panel shows it
  ASSERT_FALSE(bus.address().empty());
  Env env = WaylandClient(Sway()->socket());
  env.insert(env.end(), {{"ONDREL_SYSTEM_VERSION", "10.7.0"},
                         {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                         {"XDG_CONFIG_HOME", folder.at("config")},
                         {"ONDREL_RESOURCE_DIR", ""}});
  ondrel::testing::ChildProcess host(
      {ONDREL_HOST_PATH, "notify", "--title", "Update", "--message", "Ready", "--on-click",
       "PanelClicked", "--context", "ctx-7", "--wait", "--timeout", "60"},
      env, {"DISPLAY", "ONDREL_DESKTOP_MODULE"}, true);
  ASSERT_TRUE(host.started());
  // The default style, 10 pixels from the top and right edges, its body inset by one.
  PanelRect seen;
  ASSERT_TRUE(WaitUntil([&] {
    seen = shown();
    return seen.width > 0;
  })) << "no panel";
  EXPECT_EQ(seen.x, screenWidth() - 10 - 300 + 1) << Describe(seen);
  EXPECT_EQ(seen.y, 11) << Describe(seen);
  EXPECT_EQ(seen.width, 298) << Describe(seen);
  // Over it, its outline shows; then the click.
  double const middle = seen.y + seen.height / 2;
  ASSERT_TRUE(movePointerUntil(seen.x + 150, middle, [&] {
    return screen().at(seen.x, middle).r > 150;
  })) << "no outline under the pointer";
  pointer().click();

  std::string out;
  std::string err;
  int const status = host.wait(out, err);
  EXPECT_EQ(status, 0) << out << err;
  EXPECT_NE(out.find("command: PanelClicked\ncontext: ctx-7\n"), std::string::npos) << out;
  EXPECT_EQ(err.find("WARNING"), std::string::npos) << err;
  EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
}

// Without the layer shell (weston): the panel is a plain window that the compositor places
// itself, it shows, and nothing is printed on the terminal: no GLib warning or critical. Run in
// a process of its own, a client of weston alone, whose whole output is read.
TEST(WaylandWithoutLayerShellTest, ThePanelIsAPlainWindowAndNothingAlarmingIsPrinted) {
  char const* const screenSocket = std::getenv("ONDREL_TEST_SCREEN");
  if (screenSocket == nullptr) {
    ONDREL_REQUIRE_DESKTOP(Sway() != nullptr, kSway);
    auto weston = HeadlessCompositor::WestonIn(*Sway());
    ONDREL_REQUIRE_DESKTOP(weston != nullptr, "weston (package weston)");
    Env env = WaylandClient(weston->socket());
    env.emplace_back("ONDREL_TEST_SCREEN", Sway()->socket());
    ondrel::testing::HostRun const run =
        ondrel::testing::RunHost({std::filesystem::read_symlink("/proc/self/exe"),
                                  "--gtest_filter=WaylandWithoutLayerShellTest.*"},
                                 env, {"DISPLAY"});
    EXPECT_EQ(run.status, 0) << run.out << run.err << "\nweston:\n" << weston->log();
    std::string const printed = run.out + run.err;
    for (char const* alarm : {"WARNING", "CRITICAL", "Gtk-", "Gdk-", "GLib-"}) {
      EXPECT_EQ(printed.find(alarm), std::string::npos) << alarm << " in\n" << printed;
    }
    return;
  }
  ASSERT_TRUE(GtkThread::Get().available());
  auto panel = GtkTrayPanel::load(kResources, "TrayNotificationView");
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->onLayerShell());
  // Somewhere on weston's screen (inside sway's), the panel's body: its bottom rows are 298
  // pixels of it, inset by one from the window's 300. weston's desktop may still be coming up
  // (its shell draws it in a client of its own): a try that sees more change than the panel
  // is made again.
  int longest = 0;
  EXPECT_TRUE(WaitUntil([&] {
    ScreenImage const before = SettledShot(screenSocket);
    panel->show(TrayPanel::Content{std::string("Update"), std::string("Ready"), ""});
    ScreenImage const after = SettledShot(screenSocket, &before);
    longest = LongestPaintedRow(before, after, kWhite, kBodyAlpha);
    if (longest == 298) {
      return true;
    }
    panel->orderOut();
    SettledShot(screenSocket, &after);
    return false;
  })) << "longest row of the panel's body on the screen: "
      << longest;
  EXPECT_TRUE(panel->isVisible());
  panel->orderOut();
}

}  // namespace
