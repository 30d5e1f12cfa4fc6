// Stand-ins for the controller's platform parts: a notification service, a panel and a run loop
// that record what the controller asks of them, and a delegate that records clicks. The run
// loop's timers fire only when a test fires them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "presentation/GSProcessInfoAdditions.h"
#include "presentation/NotificationController.h"
#include "presentation/NotificationRunLoop.h"
#include "presentation/NotificationService.h"
#include "presentation/TrayPanel.h"

namespace ondrel::testing {

// The context the bridge hands a controller, without a resource folder: the platform version
// as the library reads it ($ONDREL_SYSTEM_VERSION).
inline NotificationControllerContext PlatformContext() {
  NotificationControllerContext context;
  context.compareWithSystemVersion = &GSProcessInfoAdditions::compareWithSystemVersion;
  return context;
}

class FakeService final : public internal::NotificationService {
 public:
  bool running = false;
  bool mist = false;
  std::vector<internal::ServiceNotification> notified;
  std::vector<ClickHandler> clickHandlers;
  int closeAllCalls = 0;
  // "notify" and "closeAll" in call order.
  std::vector<std::string> calls;

  bool isRunning() override { return running; }
  bool isMistEnabled() override { return mist; }
  std::uint32_t notify(internal::ServiceNotification const& notification,
                       ClickHandler onClick) override {
    notified.push_back(notification);
    clickHandlers.push_back(std::move(onClick));
    calls.push_back("notify");
    return static_cast<std::uint32_t>(notified.size());
  }
  void closeAllDelivered() override {
    ++closeAllCalls;
    calls.push_back("closeAll");
  }
  // Drops the click handlers, as the real services do.
  void withdrawClicks() override {
    ++withdrawCalls;
    for (ClickHandler& handler : clickHandlers)
      handler = nullptr;
  }
  int withdrawCalls = 0;
};

class FakePanel final : public internal::TrayPanel {
 public:
  struct Record {
    std::vector<Content> shown;
    int orderOuts = 0;
    bool visible = false;
    bool mouseOver = false;
    bool destroyed = false;
    std::function<void()> closeWindow;
    std::function<void()> clicked;
  };

  explicit FakePanel(std::shared_ptr<Record> record) : mRecord(std::move(record)) {}
  ~FakePanel() override { mRecord->destroyed = true; }

  void setActions(std::function<void()> closeWindow, std::function<void()> clicked) override {
    mRecord->closeWindow = std::move(closeWindow);
    mRecord->clicked = std::move(clicked);
  }
  void show(Content const& content) override {
    mRecord->shown.push_back(content);
    mRecord->visible = true;
  }
  bool mouseOverView() const override { return mRecord->mouseOver; }
  void orderOut() override {
    ++mRecord->orderOuts;
    mRecord->visible = false;
  }
  bool isVisible() const override { return mRecord->visible; }
  internal::PanelRect frame() const override { return {}; }

 private:
  std::shared_ptr<Record> mRecord;
};

class FakeRunLoop final : public internal::NotificationRunLoop {
 public:
  struct Timer {
    double seconds;
    std::function<void()> fire;
  };

  void start() override {
    running = true;
    ++starts;
  }
  void stop() override { running = false; }
  void join() override {
    running = false;
    ++joins;
  }
  bool isRunning() const override { return running; }
  void addTimer(double seconds, std::function<void()> fire) override {
    timers.push_back(Timer{seconds, std::move(fire)});
  }

  // Fires the oldest pending timer; false when there is none.
  bool fireNext() {
    if (timers.empty()) {
      return false;
    }
    Timer timer = std::move(timers.front());
    timers.erase(timers.begin());
    timer.fire();
    return true;
  }
  std::vector<double> pendingSeconds() const {
    std::vector<double> seconds;
    for (Timer const& timer : timers) {
      seconds.push_back(timer.seconds);
    }
    return seconds;
  }

  bool running = false;
  int starts = 0;
  int joins = 0;
  std::vector<Timer> timers;
};

class RecordingDelegate final : public TrayNotificationDelegate {
 public:
  void notificationClicked(char const* clickContext) override {
    std::lock_guard<std::mutex> lock(mutex);
    contexts.push_back(clickContext != nullptr ? clickContext : "<null>");
  }
  std::vector<std::string> clicks() const {
    std::lock_guard<std::mutex> lock(mutex);
    return contexts;
  }

  mutable std::mutex mutex;
  std::vector<std::string> contexts;
};

}  // namespace ondrel::testing
