// The presentation layer's pure parts: choosing an icon representation, the panel's spacing,
// height and position, the posted message's keys and the "TrayNotification" observer list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presentation/SibImage.h"
#include "presentation/TrayNotificationCenter.h"
#include "presentation/TrayNotificationUserInfo.h"
#include "presentation/TrayPanelGeometry.h"

namespace {

using ondrel::internal::PanelRect;
using ondrel::internal::SibImage;
using ondrel::internal::TrayNotificationCenter;
using ondrel::internal::TrayNotificationUserInfo;
using ondrel::internal::TrayPanelGeometry;

// Checks selection, layout, key listing and observer dispatch on plain in-memory values, with
// calls made directly on the test's thread. Each test builds its own objects, so the tests share
// no state and can run in any order. The image and geometry tests loop over tables and use EXPECT,
// so one failing case does not hide the later ones. The remaining tests cover the posted message
// and its delivery: TrayNotificationUserInfo is the payload that TrayNotificationCenter passes to
// its observers during post, and post returns how many it called.
struct RepresentationCase {
  char const* name;
  double width, height;
  // Width and height pairs in the order the image receives them; the order matters because ties go
  // to the earlier entry.
  std::vector<std::pair<double, double>> sizes;
  int expected;  // index of the chosen representation, -1 for none
};

TEST(SibImageTest, BestRepresentationForSize) {
  // Larger in either dimension counts as larger: for 32x32, 40x20 is chosen over 30x30 although
  // its height falls short.
  RepresentationCase const cases[] = {
      {"the smallest larger one beats smaller ones", 32, 32, {{16, 16}, {48, 48}, {128, 128}}, 1},
      {"closest smaller one when none is larger", 32, 32, {{16, 16}, {24, 24}}, 1},
      {"larger in one dimension beats a closer smaller one", 32, 32, {{40, 20}, {30, 30}}, 0},
      {"exact match wins over a larger one", 32, 32, {{48, 48}, {32, 32}}, 1},
      {"first of two exact matches", 32, 32, {{32, 32}, {32, 32}}, 0},
      {"a larger one is not given up for a smaller one", 32, 32, {{64, 64}, {31, 31}}, 0},
      {"closer of two larger ones", 32, 32, {{128, 128}, {40, 40}, {64, 64}}, 1},
      {"equal distance keeps the earlier one", 32, 32, {{24, 24}, {24, 20}}, 0},
      {"a single representation is taken whatever its size", 16, 16, {{256, 256}}, 0},
      {"no representations", 32, 32, {}, -1},
  };
  for (RepresentationCase const& c : cases) {
    std::vector<SibImage::Representation> representations;
    for (auto const& [w, h] : c.sizes) {
      representations.push_back({w, h, ""});
    }
    SibImage const image(representations);
    SibImage::Representation const* best = image.bestRepresentationForSize(c.width, c.height);
    // The subtraction gives an index only if the returned pointer points into the image's own
    // contiguous storage, so a result pointing at a copy would break this test. Null is mapped to
    // -1 before any subtraction.
    int const index =
        best == nullptr ? -1 : static_cast<int>(best - image.representations().data());
    EXPECT_EQ(index, c.expected) << c.name;
  }
}

TEST(TrayPanelGeometryTest, SpacingAndHeightFromTheStyleFrames) {
  struct Case {
    char const* name;
    bool hasTitle;
    PanelRect icon, title, message;
    // The height the message text needs, passed separately from the style's message frame so that
    // one style can be tried with short and long texts.
    double messageHeight;
    double messageSpacing, edgeSpacing, height;
  };
  // Frames with y downwards: x, y, width, height.
  Case const cases[] = {
      {"title 17, message 30, spacing 4, edges 8",
       true,
       {10, 8, 48, 48},
       {66, 8, 200, 17},
       {66, 29, 224, 30},
       30,
       4,
       8,
       67},
      {"a taller message grows the panel by the same amount",
       true,
       {10, 8, 48, 48},
       {66, 8, 200, 17},
       {66, 29, 224, 30},
       80,
       4,
       8,
       117},
      {"no title field: the icon is taller than the message",
       false,
       {6, 4, 18, 18},
       {},
       {10, 29, 280, 30},
       10,
       25,
       4,
       76},
      {"no title field: the message is taller than the icon",
       false,
       {6, 4, 18, 18},
       {},
       {10, 29, 280, 30},
       40,
       25,
       4,
       98},
      {"a style without an icon counts it as an empty frame",
       false,
       {},
       {},
       {10, 6, 280, 30},
       17,
       6,
       0,
       29},
  };
  for (Case const& c : cases) {
    TrayPanelGeometry const geometry(c.hasTitle, c.icon, c.title, c.message);
    EXPECT_EQ(geometry.messageSpacing(), c.messageSpacing) << c.name;
    EXPECT_EQ(geometry.edgeSpacing(), c.edgeSpacing) << c.name;
    // With a title the height is 8 + 17 + 4 + 30 + 8 = 67. Without one, the spacing runs from the
    // icon's top to the message's top, 29 - 4 = 25, and counts twice around the taller of icon and
    // message: 18 + 2 * 25 + 2 * 4 = 76, or 98 for a 40 high message.
    EXPECT_EQ(geometry.panelHeight(c.messageHeight), c.height) << c.name;
  }
}

TEST(TrayPanelGeometryTest, PanelSitsTenPixelsFromTheTopRightOfTheWorkArea) {
  TrayPanelGeometry const geometry(true, {10, 8, 48, 48}, {66, 8, 200, 17}, {66, 29, 224, 30});
  struct Case {
    PanelRect workArea;
    double x, y;
  };
  Case const cases[] = {
      {{0, 0, 1280, 1024}, 970, 10},
      {{0, 27, 1280, 997}, 970, 37},     // a top bar takes 27 pixels
      {{1920, 0, 1024, 768}, 2634, 10},  // primary monitor right of another
      {{0, 0, 0, 0}, -310, 10},          // no monitor: relative to a zero rectangle
  };
  for (Case const& c : cases) {
    // The x position is the work area's right edge less the panel width and the margin: 1920 +
    // 1024 - 300 - 10 = 2634. The y position is the area's top plus 10, so a 27 pixel bar gives
    // 37.
    PanelRect const frame = geometry.panelFrame(c.workArea, 300, 67);
    EXPECT_EQ(frame.x, c.x);
    EXPECT_EQ(frame.y, c.y);
    EXPECT_EQ(frame.width, 300);
    EXPECT_EQ(frame.height, 67);
  }
}

TEST(TrayNotificationUserInfoTest, KeysArePresentInTheirOrderOnlyWhenGiven) {
  TrayNotificationUserInfo bare;
  std::vector<std::string> const always = {"NotificationName", "NotificationTitle",
                                           "NotificationDescription", "NotificationSticky",
                                           "GrowlNotificationIdentifier"};
  // Comparing whole vectors checks order and count too, so an additional key fails as surely as a
  // missing one.
  EXPECT_EQ(bare.keys(), always);

  TrayNotificationUserInfo full;
  full.clickContext = "reflectOnClick";
  full.icon = "/tmp/icon.png";
  full.actionButtonTitle = "Open";
  full.otherButtonTitle = "Later";
  full.deliveryDate = "2026-12-31";
  full.soundName = "bell";
  std::vector<std::string> expected = always;
  expected.insert(
      expected.end(),
      {"NotificationClickContext", "NotificationIcon", "NOTIFICATION_CENTER_ACTION_BUTTON_TITLE",
       "NOTIFICATION_CENTER_OTHER_BUTTON_TITLE", "NOTIFICATION_CENTER_DELIVERY_DATE",
       "NOTIFICATION_CENTER_SOUND_NAME"});
  EXPECT_EQ(full.keys(), expected);

  TrayNotificationUserInfo soundOnly;
  soundOnly.soundName = "";  // an empty value is still a given one
  // The sound key directly follows the five fixed ones, which shows that the optional keys before
  // it leave no placeholder.
  EXPECT_EQ(soundOnly.keys().back(), "NOTIFICATION_CENTER_SOUND_NAME");
  EXPECT_EQ(soundOnly.keys().size(), always.size() + 1);
}

TEST(TrayNotificationCenterTest, DeliversByNameAndSender) {
  TrayNotificationCenter center;
  // Both hold the same value, so only their addresses can tell the two senders apart.
  int const a = 0;
  int const b = 0;
  std::vector<std::string> seen;
  center.addObserver("TrayNotification", &a, [&](TrayNotificationUserInfo const& info) {
    seen.push_back("a:" + info.name);
  });
  // A null sender at registration matches posts from any sender.
  center.addObserver("TrayNotification", nullptr, [&](TrayNotificationUserInfo const& info) {
    seen.push_back("any:" + info.name);
  });
  center.addObserver("Other", nullptr, [&](TrayNotificationUserInfo const& info) {
    seen.push_back("other:" + info.name);
  });
  TrayNotificationUserInfo info;
  info.name = "x";
  // The observer for this sender and the one for any sender both run, in the order they were
  // added; the one under another name does not.
  EXPECT_EQ(center.post("TrayNotification", &a, info), 2);
  EXPECT_EQ(center.post("TrayNotification", &b, info), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:x", "any:x", "any:x"}));
}

TEST(TrayNotificationCenterTest, AnObserverRemovedDuringAPostIsNotCalled) {
  TrayNotificationCenter center;
  // Declared before the first observer, which captures it by reference and reads it only during a
  // post, after the real token has been assigned.
  TrayNotificationCenter::Token second = 0;
  int secondCalls = 0;
  center.addObserver("TrayNotification", nullptr,
                     [&](TrayNotificationUserInfo const&) { center.removeObserver(second); });
  second = center.addObserver("TrayNotification", nullptr,
                              [&](TrayNotificationUserInfo const&) { ++secondCalls; });
  // The second observer was registered when the post began, yet it is neither called nor counted.
  // The removal happens inside a callback, so the center must accept calls to itself while it is
  // delivering.
  EXPECT_EQ(center.post("TrayNotification", nullptr, {}), 1);
  EXPECT_EQ(secondCalls, 0);
  // The first observer now removes a token that is already gone; that must leave its own
  // registration intact, so the count is still 1.
  EXPECT_EQ(center.post("TrayNotification", nullptr, {}), 1);
}

}  // namespace
