// Many request threads and a click thread at once: every click message carries the complete
// click target of one request. Built for the ThreadSanitizer run (label "concurrency").
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/notification/NotificationTestSupport.h"

namespace ondrel::testing {
namespace {

constexpr int kThreads = 8;
constexpr int kRequestsPerThread = 2000;

// Request n of thread t: every field of its click target names (t, n), so a click message that
// mixes two requests is visible.
NotificationRequest RequestFor(int t, int n) {
  std::string const tag = std::to_string(t) + "-" + std::to_string(n);
  NotificationRequest r;
  r.title = "Title " + tag;
  r.message = "Message " + tag;
  r.onActionMessage = "Click-" + tag;
  r.context = "ctx-" + tag;
  r.receiverId = "Receiver-" + tag;
  r.receiverVersion = "Version-" + tag;
  r.receiverInstanceId = "Instance-" + tag;
  return r;
}

class Stress : public NotificationFixture {
 protected:
  void Run(bool viaController) {
    std::atomic<bool> done{false};
    std::atomic<int> clicks{0};
    std::thread clicker([&] {
      while (!done.load()) {
        if (viaController) {
          if (controller_->Click())
            ++clicks;
        } else {
          EXPECT_EQ(Click(), "Success");
          ++clicks;
        }
        std::this_thread::yield();
      }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([this, t] {
        for (int n = 0; n < kRequestsPerThread; ++n) {
          EXPECT_EQ(Show(RequestFor(t, n)), "Success");
        }
      });
    }
    for (auto& w : workers)
      w.join();
    done.store(true);
    clicker.join();
    // One more click after all requests, so that at least one click is checked.
    if (viaController) {
      ASSERT_TRUE(controller_->Click());
    } else {
      Click();
    }

    int checked = 0;
    for (auto const& m : host_.Sent()) {
      if (m.message.rfind("Click-", 0) != 0)
        continue;
      std::string const tag = m.message.substr(6);
      EXPECT_EQ(m.xmlData, "ctx-" + tag);
      EXPECT_EQ(m.targetID, "Receiver-" + tag);
      EXPECT_EQ(m.targetVersion, "Version-" + tag);
      EXPECT_EQ(m.targetInstanceID, "Instance-" + tag);
      EXPECT_EQ(m.sourceID, kAppletID);
      EXPECT_EQ(m.isAsync, 1);
      ++checked;
    }
    EXPECT_GE(checked, 1);
    auto const shown = viaController ? controller_->shown.size() : Forwards().size();
    EXPECT_EQ(shown, static_cast<std::size_t>(kThreads * kRequestsPerThread));
  }
};

TEST_F(Stress, RequestsAndOSClicksOnTheNotificationCentreRoad) {
  StartOn("10.8.0");
  Run(false);
}

TEST_F(Stress, RequestsAndControllerClicksOnTheOlderRoad) {
  StartOn("10.7.0");
  Run(true);
}

}  // namespace
}  // namespace ondrel::testing
