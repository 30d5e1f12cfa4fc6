// The panel and the controller on a real X display (Xvfb): where the panel appears and in which
// colours (from screenshots), pointer tracking, clicks and the close button through xdotool,
// the notification daemon (dunst) taking mode 10 on 10.7, and what no display means.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "presentation/DesktopNotificationService.h"
#include "presentation/GtkThread.h"
#include "presentation/GtkTrayPanel.h"
#include "presentation/NotificationThread.h"
#include "presentation/TrayNotificationController.h"
#include "tests/presentation/PanelFrames.h"
#include "tests/presentation/PresentationFakes.h"
#include "tests/presentation/ScreenImage.h"
#include "tests/support/DesktopRequirement.h"
#include "tests/support/DesktopTestSupport.h"

namespace {

using ondrel::internal::GtkThread;
using ondrel::internal::GtkTrayPanel;
using ondrel::internal::PanelRect;
using ondrel::internal::TrayPanel;
using ondrel::internal::TrayPanelGeometry;
using ondrel::testing::Describe;
using ondrel::testing::FakeRunLoop;
using ondrel::testing::FakeService;
using ondrel::testing::PlatformContext;
using ondrel::testing::RecordingDelegate;
using ondrel::testing::Rgb;
using ondrel::testing::SameFrame;
using ondrel::testing::WaitUntil;

// The views are read from the source tree, so these tests need no installed resources.
std::string const kResources = ONDREL_SOURCE_DIR "/resources/views";

// Runs a program (no shell) and returns its standard output; empty on failure.
std::string RunProgram(std::vector<std::string> const& args, int* status = nullptr) {
  std::vector<char*> argv;
  for (std::string const& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  gchar* out = nullptr;
  // Stays -1 when the program cannot be started, so a caller that asks for the status can tell
  // this from a run that printed nothing. Otherwise it is the raw wait status, which is 0 only for
  // a normal exit with code 0.
  gint exitStatus = -1;
  g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr,
               &exitStatus, nullptr);
  std::string text = out != nullptr ? out : "";
  g_free(out);
  if (status != nullptr) {
    *status = exitStatus;
  }
  return text;
}

// Moves the pointer and waits until the X server reports it there.
void MovePointer(double x, double y) {
  // The fraction is cut off once, for the command and the expected answer alike, so the two can
  // match. A timeout is not reported: the caller goes on and its own check fails.
  std::string const sx = std::to_string(static_cast<int>(x));
  std::string const sy = std::to_string(static_cast<int>(y));
  RunProgram({"xdotool", "mousemove", sx, sy});
  WaitUntil([&] {
    std::string const where = RunProgram({"xdotool", "getmouselocation"});
    return where.rfind("x:" + sx + " y:" + sy + " ", 0) == 0;
  });
}

// Presses the left button wherever the pointer is; callers move it first.
void Click() {
  RunProgram({"xdotool", "click", "1"});
}

// A screenshot of the whole screen.
class Screenshot : public ondrel::testing::ScreenImage {
 public:
  // Captures the root window, which holds everything as the X server shows it. "PNG24:" makes the
  // file plain 8-bit RGB, without palette or alpha. The picture is taken at construction, so a
  // later state needs a new object.
  Screenshot()
      : ScreenImage(Capture([](std::string const& path) {
          return std::vector<std::string>{"import", "-window", "root", "PNG24:" + path};
        })) {}
  // Saves `frame` of the screenshot as a PNG.
  void save(PanelRect const& frame, std::string const& path) const {
    ScreenImage::save(static_cast<int>(frame.x), static_cast<int>(frame.y),
                      static_cast<int>(frame.width), static_cast<int>(frame.height), path);
  }
};

// The design's greys shown without compositing: premultiplied over black.
int Shown(double white, double alpha) {
  // The body gives 0.1 * 0.8 * 255 = 20.4, so 20; the band gives 0.1 * 0.4 * 255 = 10.2, so 10.
  return static_cast<int>(std::lround(white * alpha * 255));
}
int const kBody = Shown(0.1, 0.8);                                                  // 20
int const kBand = Shown(0.1, 0.4);                                                  // 10
int const kOutline = static_cast<int>(std::lround(255 * (0.8 + 0.1 * 0.8 * 0.2)));  // 208

// Allows 3 levels of rounding in each channel. Body (17 to 23) and band (7 to 13) still cannot be
// taken for each other.
bool IsGrey(Rgb c, int level) {
  return std::abs(c.r - level) <= 3 && std::abs(c.g - level) <= 3 && std::abs(c.b - level) <= 3;
}

std::string Describe(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Waits until a screenshot shows `level` at (x, y); returns the last colour seen.
Rgb WaitForGrey(double x, double y, int level) {
  Rgb seen;
  // Each round takes a new screenshot, as the drawing may reach the screen only after show() has
  // returned. A timeout is not reported, which is why callers test the returned colour once more.
  WaitUntil([&] {
    Screenshot shot;
    seen = shot.at(x, y);
    return IsGrey(seen, level);
  });
  return seen;
}

// Writes the cut-out into the build tree, and a second copy into the folder named by
// ONDREL_SCREENSHOT_DIR when that is set and not empty. Only the first folder is created here.
void SaveForDocs(Screenshot const& shot, PanelRect const& frame, std::string const& name) {
  std::filesystem::create_directories(ONDREL_BINARY_DIR "/screenshots");
  shot.save(frame, ONDREL_BINARY_DIR "/screenshots/" + name);
  if (char const* dir = std::getenv("ONDREL_SCREENSHOT_DIR"); dir != nullptr && *dir != '\0') {
    shot.save(frame, std::string(dir) + "/" + name);
  }
}

// Every test here needs a display and begins with the pointer far from the top right corner: a
// panel that opened under it would count as hovered from the start.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ONDREL_REQUIRE_DESKTOP(GtkThread::Get().available(), "an X display");
    // X keeps the pointer on the screen, so on one of 1000 rows or fewer this position is never
    // reported and the wait runs to its limit.
    MovePointer(5, 1000);
  }
};

TEST_F(DesktopTest, EachStyleShowsAtTheTopRightInItsColours) {
  struct Case {
    char const* style;
    std::optional<std::string> title;
    char const* message;
    bool band;
  };
  Case const cases[] = {
      {"TrayNotificationView", std::string("Update"), "Ready to install", false},
      {"TrayNotificationViewCorvaneStyle2", std::nullopt, "Update ready to install", true},
  };
  for (Case const& c : cases) {
    auto panel = GtkTrayPanel::load(kResources, c.style);
    ASSERT_NE(panel, nullptr) << c.style;
    panel->show(TrayPanel::Content{c.title, std::string(c.message), ""});
    PanelRect const f = panel->frame();
    Screenshot const first;
    ASSERT_TRUE(first.valid());
    // Ten pixels from the right edge for a panel 300 wide: on a screen 1920 wide, x is 1610.
    EXPECT_EQ(f.x, first.width() - 300 - 10) << c.style;
    EXPECT_EQ(f.y, 10) << c.style;
    EXPECT_EQ(f.width, 300) << c.style;
    // The pointer is still parked at the left by SetUp.
    EXPECT_FALSE(panel->mouseOverView());

    // Body colour low on the left edge, inside the corners' reach.
    Rgb const body = WaitForGrey(f.x + 4, f.y + f.height - 8, kBody);
    EXPECT_TRUE(IsGrey(body, kBody)) << c.style << " body " << Describe(body);
    if (c.band) {
      // 12 rows below the top edge lies inside the band of the two-tone style; the other style has
      // the body's grey right up there.
      Rgb const band = WaitForGrey(f.x + 100, f.y + 12, kBand);
      EXPECT_TRUE(IsGrey(band, kBand)) << c.style << " band " << Describe(band);
    } else {
      Rgb const top = WaitForGrey(f.x + 40, f.y + 4, kBody);
      EXPECT_TRUE(IsGrey(top, kBody)) << c.style << " no band " << Describe(top);
    }
    // Taken anew, since `first` may show the screen before the panel was drawn; the waits above
    // have seen it drawn.
    Screenshot const shot;
    // The panel ends where its frame says.
    EXPECT_FALSE(IsGrey(shot.at(f.x - 2, f.y + f.height / 2), kBody)) << c.style << " left";
    // A black background reads 0 and is outside the 17 to 23 of the body, so the body's grey here
    // means the panel was drawn past its frame.
    EXPECT_FALSE(IsGrey(shot.at(f.x + 4, f.y + f.height + 2), kBody)) << c.style << " below";
    EXPECT_FALSE(IsGrey(shot.at(f.x + 4, f.y - 3), kBody)) << c.style << " above";
    // The 10 pixel margin uses up exactly the gap to the screen's edges: with a width of 1920 the
    // cut-out runs from 1600 to 1920 and starts at row 0.
    SaveForDocs(shot, PanelRect{f.x - 10, f.y - 10, f.width + 20, f.height + 20},
                std::string(c.style) + ".png");
    panel->orderOut();
    EXPECT_FALSE(panel->isVisible());
  }
}

TEST_F(DesktopTest, MessageFieldGrowsThePanelDownwards) {
  auto panel = GtkTrayPanel::load(kResources, "TrayNotificationView");
  ASSERT_NE(panel, nullptr);
  panel->show(TrayPanel::Content{std::string("Update"), std::string("Ready"), ""});
  double const oneLine = panel->frame().height;
  // Shown again on the same panel without taking it down, so the height has to follow the new
  // text.
  panel->show(TrayPanel::Content{
      std::string("Update"),
      std::string("A much longer message that cannot fit on one line of the panel and so "
                  "wraps onto several lines below the first one"),
      ""});
  double const severalLines = panel->frame().height;
  EXPECT_GT(severalLines, oneLine + 20);
  EXPECT_EQ(panel->frame().y, 10) << "the top edge stays";
  // The lowest rows still belong to the panel.
  PanelRect const f = panel->frame();
  // A frame that grew without the drawing following it would still show the background at this
  // point.
  EXPECT_TRUE(IsGrey(WaitForGrey(f.x + 4, f.y + f.height - 6, kBody), kBody));
}

// The visible panel window of this process as the X server has it placed and sized; an empty
// frame when there is none (or more than one).
PanelRect WindowGeometry() {
  // One xdotool call does both steps: the search collects the windows and "%@" hands them all to
  // getwindowgeometry, which prints a block of KEY=value lines for each, starting with WINDOW.
  std::string const out =
      RunProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(getpid()), "--name",
                  "^Notification$", "getwindowgeometry", "--shell", "%@"});
  PanelRect frame;
  int windows = 0;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A line without '=' becomes a key of the whole line with value 0 and matches none of the
    // names below.
    auto const equals = line.find('=');
    std::string const key = line.substr(0, equals);
    double const value = equals != std::string::npos ? std::atof(line.c_str() + equals + 1) : 0;
    if (key == "WINDOW") {
      ++windows;
    } else if (key == "X") {
      frame.x = value;
    } else if (key == "Y") {
      frame.y = value;
    } else if (key == "WIDTH") {
      frame.width = value;
    } else if (key == "HEIGHT") {
      frame.height = value;
    }
  }
  // Two windows would overwrite each other's values in `frame`, so anything but exactly one gives
  // the empty frame, which the caller's comparison then rejects.
  return windows == 1 ? frame : PanelRect{};
}

// Whatever the text, the window keeps the panel's width and stands 10 pixels from the right and
// top edges of the work area (here the whole screen: Xvfb runs no window manager); the message
// wraps inside its field and only the height grows. Measured on the real window.
TEST_F(DesktopTest, WindowKeepsItsWidthAndPlaceAndGrowsDownwards) {
  // Both texts are far wider than the 300 pixel panel. The word offers no space to break at, so it
  // can stay inside the field only if it is broken within itself.
  std::string const longTitle(40, 'W');
  std::string const longWord = "Unbreakable" + std::string(60, 'w');
  std::string const lines =
      "First line of the message\nSecond line\nA third line that is long enough to wrap onto "
      "a fourth one and a fifth one within the message field";
  struct Case {
    char const* name;
    char const* style;
    std::optional<std::string> title;
    std::optional<std::string> message;
  };
  Case const cases[] = {
      {"title only", "TrayNotificationView", std::string("Update"), std::nullopt},
      {"long title", "TrayNotificationView", longTitle + " " + longTitle, std::string("Ready")},
      {"several lines", "TrayNotificationView", std::string("Update"), lines},
      {"one long word", "TrayNotificationView", std::string("Update"), longWord},
      {"several lines, no title field", "TrayNotificationViewCorvaneStyle2", std::nullopt, lines},
  };
  Screenshot const screen;
  ASSERT_TRUE(screen.valid());
  double const right = screen.width() - 10;
  // Set by the first case and compared by the second, so "title only" has to stay ahead of "long
  // title" in the table.
  double titleOnlyHeight = 0;
  for (Case const& c : cases) {
    auto panel = GtkTrayPanel::load(kResources, c.style);
    ASSERT_NE(panel, nullptr) << c.name;
    panel->show(TrayPanel::Content{c.title, c.message, ""});
    PanelRect const f = panel->frame();
    PanelRect window;
    // The frame is read once, right after show(), and the window then has to arrive at it: the
    // panel must report its final size at once, while the X server may place the window a little
    // later.
    EXPECT_TRUE(WaitUntil([&] {
      window = WindowGeometry();
      return SameFrame(window, f);
    })) << c.name
        << ": window " << Describe(window) << ", frame " << Describe(f);
    EXPECT_EQ(window.width, 300) << c.name;
    EXPECT_EQ(window.x + window.width, right) << c.name;
    EXPECT_EQ(window.y, 10) << c.name;
    // Three kinds of case: no message, which sets the reference height; a message that must wrap;
    // and a one-line message, which must give the same height as none at all.
    if (c.message == std::nullopt) {
      titleOnlyHeight = window.height;
    } else if (c.message == lines || c.message == longWord) {
      EXPECT_GT(window.height, TrayPanelGeometry::kPanelHeight + 30)
          << c.name << ": the wrapped lines make it taller";
    } else {
      EXPECT_EQ(window.height, titleOnlyHeight) << c.name << ": a long title stays on its line";
    }
    // Drawn down to its lowest rows; the message's text stays inside its field: nothing bright
    // between the field's right edge and the panel's, below the close button.
    ASSERT_TRUE(IsGrey(WaitForGrey(f.x + 4, f.y + f.height - 8, kBody), kBody)) << c.name;
    Screenshot const shot;
    // Searches columns 292 to 297 of the panel, from row 30, below the close button, to 4 rows
    // above the lower edge. The body reads about 20 there, and a level of 128 or more would be
    // text outside its field.
    for (double y = f.y + 30; y < f.y + f.height - 4; ++y) {
      for (double x = f.x + 292; x < f.x + 298; ++x) {
        ASSERT_LT(shot.at(x, y).r, 128) << c.name << ": text at " << x - f.x << "," << y - f.y;
      }
    }
    // Taken down before the next case, as WindowGeometry accepts only a single visible window.
    panel->orderOut();
  }
}

TEST_F(DesktopTest, NullTitleHidesTheTitleFieldAndEmptyKeepsIt) {
  auto panel = GtkTrayPanel::load(kResources, "TrayNotificationView");
  ASSERT_NE(panel, nullptr);
  struct Case {
    std::optional<std::string> title;
    bool visible;
  };
  // One panel goes through all four in turn. The null title at the end comes after a visible one,
  // so it shows that the field is hidden again and not merely hidden at first; the empty title is
  // a title and keeps the field.
  for (Case const& c : {Case{std::nullopt, false}, Case{std::string(), true},
                        Case{std::string("Update"), true}, Case{std::nullopt, false}}) {
    panel->show(TrayPanel::Content{c.title, std::string("Ready"), ""});
    EXPECT_EQ(panel->titleFieldVisible(), c.visible) << c.title.value_or("<null>");
  }
  auto untitled = GtkTrayPanel::load(kResources, "TrayNotificationViewCorvaneStyle2");
  ASSERT_NE(untitled, nullptr);
  // A title is passed here, so the field's absence comes from the style and not from the content.
  untitled->show(TrayPanel::Content{std::string("Update"), std::string("Ready"), ""});
  EXPECT_FALSE(untitled->titleFieldVisible()) << "that style has no title field";
}

TEST_F(DesktopTest, HoverDrawsTheOutlineAndLeavingRemovesIt) {
  auto panel = GtkTrayPanel::load(kResources, "TrayNotificationView");
  ASSERT_NE(panel, nullptr);
  panel->show(TrayPanel::Content{std::string("Update"), std::string("Ready"), ""});
  PanelRect const f = panel->frame();
  // The same pixel, one column inside the left edge, is read before, during and after hovering;
  // this first reading shows that the outline is not there from the start.
  ASSERT_TRUE(IsGrey(WaitForGrey(f.x + 1, f.y + f.height / 2, kBody), kBody));
  MovePointer(f.x + 150, f.y + f.height / 2);
  ASSERT_TRUE(WaitUntil([&] { return panel->mouseOverView(); }));
  Rgb const outline = WaitForGrey(f.x + 1, f.y + f.height / 2, kOutline);
  EXPECT_TRUE(IsGrey(outline, kOutline)) << Describe(outline);
  Screenshot const hovered;
  SaveForDocs(hovered, PanelRect{f.x - 10, f.y - 10, f.width + 20, f.height + 20},
              "TrayNotificationView-hovered.png");
  // Onto the close button (a child window) is not leaving.
  MovePointer(f.x + 286, f.y + 14);
  MovePointer(f.x + 150, f.y + f.height / 2);
  EXPECT_TRUE(panel->mouseOverView());
  // Outside the panel both to the left and below.
  MovePointer(f.x - 100, f.y + 300);
  ASSERT_TRUE(WaitUntil([&] { return !panel->mouseOverView(); }));
  Rgb const plain = WaitForGrey(f.x + 1, f.y + f.height / 2, kBody);
  EXPECT_TRUE(IsGrey(plain, kBody)) << Describe(plain);
}

TEST_F(DesktopTest, ShownUnderThePointerTheFlagIsSetAtOnce) {
  auto panel = GtkTrayPanel::load(kResources, "TrayNotificationView");
  ASSERT_NE(panel, nullptr);
  Screenshot const shot;
  // Inside the place the panel will take: it spans from 310 to 10 pixels off the right edge, and
  // 150 lies between; row 30 is 20 below its top.
  MovePointer(shot.width() - 150, 30);
  panel->show(TrayPanel::Content{std::string("Update"), std::string("Ready"), ""});
  // No waiting here: the pointer does not move after show(), so the flag must already be right
  // when show() returns.
  EXPECT_TRUE(panel->mouseOverView());
}

// A controller on the real panel with fake timers and a fake service.
struct DesktopRig {
  // Sets the system version before the controller is made and configured, and keeps plain pointers
  // to the parts it gives away, so that a test can drive the timers and look at the panel while
  // the controller owns them.
  explicit DesktopRig(unsigned mode, char const* style, bool serviceRunning = false) {
    setenv("ONDREL_SYSTEM_VERSION", "10.7.0", 1);
    auto ownedService = std::make_unique<FakeService>();
    // Taken before the move below, which leaves `ownedService` empty; the pointer is good for as
    // long as the service's new owner keeps it.
    service = ownedService.get();
    service->running = serviceRunning;
    auto ownedLoop = std::make_unique<FakeRunLoop>();
    loop = ownedLoop.get();
    TrayNotificationController::Parts parts;
    parts.service = std::move(ownedService);
    parts.runLoop = std::move(ownedLoop);
    // Captures the rig itself and writes to its `panel`, so a rig must stay where it was
    // constructed. A failed load leaves `panel` null.
    parts.loadPanel = [this](std::string const& name) -> std::unique_ptr<TrayPanel> {
      auto loaded = GtkTrayPanel::load(kResources, name);
      panel = loaded.get();
      return loaded;
    };
    controller = std::make_unique<TrayNotificationController>(std::move(parts));
    // Kept for the test to check, as gtest's ASSERT macros cannot be used in a constructor.
    configured = controller->initWithName("Plenora", mode, style);
    controller->setDelegate(&delegate);
  }
  ~DesktopRig() { unsetenv("ONDREL_SYSTEM_VERSION"); }

  FakeService* service = nullptr;
  FakeRunLoop* loop = nullptr;
  GtkTrayPanel* panel = nullptr;
  RecordingDelegate delegate;
  // Declared after `delegate`, hence destroyed before it: the controller holds the delegate's
  // address and must not outlive it.
  std::unique_ptr<TrayNotificationController> controller;
  bool configured = false;
};

TEST_F(DesktopTest, PanelStaysUnderThePointerAndClosesAfterItLeaves) {
  DesktopRig rig(10, "TrayNotificationView");
  ASSERT_TRUE(rig.configured);
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  ASSERT_TRUE(rig.panel->isVisible());
  PanelRect const f = rig.panel->frame();
  MovePointer(f.x + 150, f.y + f.height / 2);
  ASSERT_TRUE(WaitUntil([&] { return rig.panel->mouseOverView(); }));
  // The fake loop fires the timer on demand, so the 5 seconds do not really pass.
  ASSERT_TRUE(rig.loop->fireNext());  // 5.0 s
  EXPECT_TRUE(rig.panel->isVisible());
  // Finding the pointer over the panel, the timer did not close it but left one new timer of 0.2
  // s, which looks again.
  EXPECT_EQ(rig.loop->pendingSeconds(), (std::vector<double>{0.2}));
  MovePointer(f.x - 100, f.y + 300);
  ASSERT_TRUE(WaitUntil([&] { return !rig.panel->mouseOverView(); }));
  // This is the 0.2 s timer; with the pointer gone, it closes the panel.
  ASSERT_TRUE(rig.loop->fireNext());
  EXPECT_FALSE(rig.panel->isVisible());
}

TEST_F(DesktopTest, ClickReportsToTheDelegateAndClosesOnceThePointerLeaves) {
  DesktopRig rig(10, "TrayNotificationView");
  ASSERT_TRUE(rig.configured);
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  PanelRect const f = rig.panel->frame();
  // Near the lower edge, away from the close button, so the click reaches the view.
  MovePointer(f.x + 150, f.y + f.height - 8);
  ASSERT_TRUE(WaitUntil([&] { return rig.panel->mouseOverView(); }));
  Click();
  ASSERT_TRUE(WaitUntil([&] { return rig.delegate.clicks().size() == 1; }));
  EXPECT_EQ(rig.delegate.clicks()[0], "<null>");
  EXPECT_TRUE(rig.panel->isVisible()) << "stays while the pointer is over it";
  MovePointer(f.x - 100, f.y + 300);
  ASSERT_TRUE(WaitUntil([&] { return !rig.panel->mouseOverView(); }));
  // Fires whatever is pending until the panel closes. It also ends when fireNext has nothing to
  // fire, and the check below then fails.
  while (rig.panel->isVisible() && rig.loop->fireNext()) {
  }
  EXPECT_FALSE(rig.panel->isVisible());
}

TEST_F(DesktopTest, CloseButtonClosesAtOnceUnderThePointer) {
  DesktopRig rig(10, "TrayNotificationView");
  ASSERT_TRUE(rig.configured);
  rig.controller->showMessage(std::string("Ready"), std::string("Update"), "", true, true);
  PanelRect const f = rig.panel->frame();
  MovePointer(f.x + 150, f.y + f.height / 2);  // the button shows while the pointer is over
  ASSERT_TRUE(WaitUntil([&] { return rig.panel->mouseOverView(); }));
  // Shown is not yet on the screen: a click before the button is mapped lands on the view.
  ASSERT_TRUE(WaitUntil([&] { return rig.panel->closeButtonMapped(); }));
  MovePointer(f.x + 286, f.y + 14);
  // The pointer's arrival as the X server reports it is not enough: the button itself must have
  // noticed it before the click is sent.
  ASSERT_TRUE(WaitUntil([&] { return rig.panel->closeButtonHovered(); }));
  Click();
  ASSERT_TRUE(WaitUntil([&] { return !rig.panel->isVisible(); }));
  // The button's click must not count as a click on the view as well.
  EXPECT_TRUE(rig.delegate.clicks().empty());
  EXPECT_TRUE(rig.loop->timers.empty()) << "sticky: no timer, and the close did not retry";
}

TEST_F(DesktopTest, TwoToneViewClosesOnItsTimerEvenUnderThePointer) {
  DesktopRig rig(10, "TrayNotificationViewCorvaneStyle2");
  ASSERT_TRUE(rig.configured);
  rig.controller->showMessage(std::string("Ready"), std::string(""), "", false, false);
  PanelRect const f = rig.panel->frame();
  MovePointer(f.x + 150, f.y + f.height / 2);
  // Unlike in the other style, the first timer closes the panel although the pointer is over it;
  // no 0.2 s retry follows.
  ASSERT_TRUE(rig.loop->fireNext());
  EXPECT_FALSE(rig.panel->isVisible());
  // Its close button is there without hovering: clicking it on a new panel closes at once.
  MovePointer(f.x - 100, f.y + 300);
  // Sticky this time, so no timer can close the panel and only the click below can.
  rig.controller->showMessage(std::string("Again"), std::string(""), "", true, false);
  ASSERT_TRUE(rig.panel->isVisible());
  ASSERT_TRUE(WaitUntil([&] { return rig.panel->closeButtonMapped(); }));
  // `f` is the first panel's frame. It still serves, as the top left corner does not depend on the
  // text.
  MovePointer(f.x + 287, f.y + 12);
  Click();
  ASSERT_TRUE(WaitUntil([&] { return !rig.panel->isVisible(); }));
}

TEST_F(DesktopTest, RealTimerClosesThePanel) {
  setenv("ONDREL_SYSTEM_VERSION", "10.7.0", 1);
  TrayNotificationController::Parts parts;
  GtkTrayPanel* panel = nullptr;
  // Writes to the local `panel`, which is declared before the controller and so outlives the
  // loader kept in it.
  parts.loadPanel = [&](std::string const& name) -> std::unique_ptr<TrayPanel> {
    auto loaded = GtkTrayPanel::load(kResources, name);
    panel = loaded.get();
    return loaded;
  };
  parts.runLoop = std::make_unique<ondrel::internal::NotificationThread>();
  TrayNotificationController controller(std::move(parts));
  ASSERT_TRUE(controller.initWithName("Plenora", 10, "TrayNotificationView"));
  EXPECT_TRUE(controller.runLoop().isRunning());
  controller.showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  ASSERT_TRUE(panel->isVisible());
  // Here the time really passes: the wait must allow for the 5.0 s that the fake loop showed for
  // the same message. SetUp has parked the pointer away, so nothing holds the panel open.
  EXPECT_TRUE(WaitUntil([&] { return !panel->isVisible(); }));
  // Ends the run loop's thread, as the next check shows; closing the panel alone does not.
  controller.invalidate();
  EXPECT_FALSE(controller.runLoop().isRunning());
  unsetenv("ONDREL_SYSTEM_VERSION");
}

TEST_F(DesktopTest, NoDaemonOnTheBusFallsThroughToThePanel) {
  ondrel::testing::TempFolder const folder;
  std::string const& dir = folder.path();
  ondrel::testing::PrivateBus bus(dir);
  setenv("ONDREL_SYSTEM_VERSION", "10.7.0", 1);
  TrayNotificationController::Parts parts;
  GtkTrayPanel* panel = nullptr;
  // The real client on a bus where nobody owns the notification service's name: it has a
  // connection, but isRunning() is false, and mode 10 has to turn to the panel.
  parts.service = ondrel::internal::DesktopNotificationService::connectAddress(bus.address());
  parts.loadPanel = [&](std::string const& name) -> std::unique_ptr<TrayPanel> {
    auto loaded = GtkTrayPanel::load(kResources, name);
    panel = loaded.get();
    return loaded;
  };
  // Its timers are never fired here, so the panel cannot close before it is checked.
  parts.runLoop = std::make_unique<FakeRunLoop>();
  TrayNotificationController controller(std::move(parts));
  ASSERT_TRUE(controller.initWithName("Plenora", 10, "TrayNotificationView"));
  controller.showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  EXPECT_TRUE(panel->isVisible());
  unsetenv("ONDREL_SYSTEM_VERSION");
}

// Opens a connection of its own to the session bus just for this question and drops it on return.
bool DaemonRuns() {
  auto service = ondrel::internal::DesktopNotificationService::connectSession();
  return service->isRunning();
}

// Gives -1 when dunstctl is missing or fails, a value no caller waits for, so this is never
// mistaken for "nothing displayed".
int DisplayedByDaemon() {
  int status = -1;
  std::string const out = RunProgram({"dunstctl", "count", "displayed"}, &status);
  return status == 0 ? std::atoi(out.c_str()) : -1;
}

TEST_F(DesktopTest, DaemonTakesModeTenAndReportsItsClick) {
  ONDREL_REQUIRE_DESKTOP(DaemonRuns(), "a notification daemon on the session bus");
  // Clears what others may have left on display, so that the counts 0, 1 and 0 below are this
  // test's own.
  RunProgram({"dunstctl", "close-all"});
  ASSERT_TRUE(WaitUntil([] { return DisplayedByDaemon() == 0; }));
  setenv("ONDREL_SYSTEM_VERSION", "10.7.0", 1);
  // Made on a thread whose own (never run) context is its default, as a host's request thread
  // may have: the clicks must still arrive.
  std::unique_ptr<NotificationController> made;
  // The thread's context is popped and released before the thread ends, so whatever was tied to it
  // could never be dispatched. The join makes sure `made` is written before it is read.
  std::thread([&] {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    made = TrayNotificationController::makeDesktop(PlatformContext());
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }).join();
  ASSERT_NE(made, nullptr);
  auto* controller = static_cast<TrayNotificationController*>(made.get());
  RecordingDelegate delegate;
  ::setenv("ONDREL_RESOURCE_DIR", kResources.c_str(), 1);
  ASSERT_TRUE(controller->initWithName("Plenora", 10, "TrayNotificationView"));
  controller->setDelegate(&delegate);
  controller->showMessage(std::string("Ready"), std::string("Update"), "", false, true);
  EXPECT_TRUE(WaitUntil([] { return DisplayedByDaemon() == 1; }));
  // Invokes the notification's action as a user's click would; the answer travels from the daemon
  // over the bus to the delegate.
  RunProgram({"dunstctl", "action", "0"});
  ASSERT_TRUE(WaitUntil([&] { return delegate.clicks().size() == 1; }));
  EXPECT_EQ(delegate.clicks()[0], "reflectOnClick");
  EXPECT_TRUE(WaitUntil([] { return DisplayedByDaemon() == 0; })) << "closed after the action";
  // Needed here: `delegate` is declared after `made` and would be destroyed first, leaving the
  // controller with the address of a dead object.
  made.reset();
  unsetenv("ONDREL_RESOURCE_DIR");
  unsetenv("ONDREL_SYSTEM_VERSION");
}

TEST_F(DesktopTest, MissingOrBrokenStylesLoadNoPanel) {
  std::string const data = ONDREL_TEST_DATA_DIR "/presentation";
  struct Case {
    std::string dir, style;
  };
  // The fourth entry spells a path that leads to an existing view; it must still be refused, since
  // a style is a name and not a path.
  Case const cases[] = {
      {kResources, "NoSuchStyle"},
      {data + "/broken", "TrayNotificationView"},
      {data + "/noview", "TrayNotificationView"},
      {kResources + "/../views", "../views/TrayNotificationView"},
      {kResources, ""},
      {"", "TrayNotificationView"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(GtkTrayPanel::load(c.dir, c.style), nullptr) << c.dir << " " << c.style;
  }
  // The counterpart to the refusals: with a proper folder and name the same call does give a
  // panel.
  EXPECT_NE(GtkTrayPanel::load(kResources, "TrayNotificationView"), nullptr);
}

// Runs this test binary again with one test selected and `env` changed; returns its status.
int RunSelf(std::string const& filter, std::vector<std::string> const& unset) {
  std::string const self = std::filesystem::read_symlink("/proc/self/exe");
  pid_t const pid = fork();
  if (pid == 0) {
    // Changed in the child only, after the fork, so the parent's later tests keep their display.
    for (std::string const& name : unset) {
      unsetenv(name.c_str());
    }
    // Tells the selected test that it is the child. Without the mark it would start itself again
    // without end.
    setenv("ONDREL_CHILD_TEST", "1", 1);
    execl(self.c_str(), self.c_str(), ("--gtest_filter=" + filter).c_str(), nullptr);
    // Reached only if execl failed. _exit leaves without running the exit handlers inherited from
    // the parent.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus its number, so an abort (6) gives 134 and no crash
  // can look like success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The kernel keeps one entry in this folder per thread of the process, the main thread included.
int Threads() {
  int count = 0;
  for ([[maybe_unused]] auto const& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

TEST(NoDisplayTest, NoControllerNoPanelNoThreadLeft) {
  // The parent may already have a running GTK thread with a display, so the case needs a new
  // process whose display variables are gone before GTK is first touched.
  if (std::getenv("ONDREL_CHILD_TEST") == nullptr) {
    EXPECT_EQ(RunSelf("NoDisplayTest.*", {"DISPLAY", "WAYLAND_DISPLAY"}), 0);
    return;
  }
  ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
  std::thread([] {}).join();  // a sanitizer's helper thread, if any, starts with the first one
  // Counted before the first GtkThread::Get(), so a GTK thread that stays behind shows up as one
  // more.
  int const before = Threads();
  EXPECT_FALSE(GtkThread::Get().available());
  EXPECT_EQ(TrayNotificationController::makeDesktop(PlatformContext()), nullptr);
  EXPECT_EQ(NotificationController::make(PlatformContext()), nullptr)
      << "the registered factory makes none";
  EXPECT_EQ(GtkTrayPanel::load(kResources, "TrayNotificationView"), nullptr);
  // With no thread to run the function, invoke must come back with false and not wait for it.
  EXPECT_FALSE(GtkThread::Get().invoke([] {}));
  // Polled, as a thread may take a moment to vanish from the list after it was told to end.
  EXPECT_TRUE(WaitUntil([&] { return Threads() <= before; })) << "the GTK thread has ended";
}

TEST(ProcessExitTest, EndsCleanlyWithAPanelUpAndTheThreadRunning) {
  if (std::getenv("ONDREL_CHILD_TEST") == nullptr) {
    ONDREL_REQUIRE_DESKTOP(GtkThread::Get().available(), "an X display");
    // The display variables stay for this child. Status 0 means that its exit went through; a
    // crash on the way out gives 128 or more.
    EXPECT_EQ(RunSelf("ProcessExitTest.*", {}), 0);
    return;
  }
  setenv("ONDREL_SYSTEM_VERSION", "10.7.0", 1);
  setenv("ONDREL_RESOURCE_DIR", kResources.c_str(), 1);
  // Kept like the bridge keeps its controller: never destroyed.
  NotificationController* controller = NotificationController::make(PlatformContext()).release();
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(controller->initWithName("Plenora", 2, "TrayNotificationView"));
  // Sticky, so no timer can take the panel down before the exit below.
  controller->showMessage(std::string("Ready"), std::string("Update"), "", true, true);
  // Runs the exit handlers and the destructors of statics while the panel is up and the GTK thread
  // is still running, which is the situation under test. A failed ASSERT above returns to gtest
  // instead, and the child then ends with a status other than 0.
  std::exit(0);
}

}  // namespace
