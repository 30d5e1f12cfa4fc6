// The controller keeps its current panel in a shared_ptr; timers hold a weak_ptr and the show
// generation they were made for, so a timer of an earlier show or of a replaced panel finds
// nothing to close. No lock of the controller is held while it calls into the panel or the
// service: both may wait for the GTK thread, on which clicks call back into the controller.
#include "presentation/TrayNotificationController.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "extension/ExtensionLog.h"
#include "presentation/GtkThread.h"
#include "presentation/GtkTrayPanel.h"
#include "presentation/NotificationRoad.h"
#include "presentation/NotificationThread.h"
#include "utils/MutexLock.h"

using ondrel::internal::NotificationRunLoop;
using ondrel::internal::NotificationService;
using ondrel::internal::ServiceNotification;
using ondrel::internal::TrayNotificationCenter;
using ondrel::internal::TrayNotificationUserInfo;
using ondrel::internal::TrayPanel;

namespace {

constexpr char kActionLabel[] = "Open";

// A run loop that never runs anything, for a controller assembled without one.
class NoRunLoop final : public NotificationRunLoop {
 public:
  void start() override {}
  void stop() override {}
  void join() override {}
  bool isRunning() const override { return false; }
  void addTimer(double, std::function<void()>) override {}
};

}  // namespace

TrayNotificationController::TrayNotificationController(Parts parts)
    : mParts(std::move(parts)),
      mRunLoop(mParts.runLoop ? std::move(mParts.runLoop) : std::make_unique<NoRunLoop>()),
      mService(std::move(mParts.service)),
      mCenter(mParts.center != nullptr ? mParts.center : &TrayNotificationCenter::defaultCenter()) {
}

TrayNotificationController::~TrayNotificationController() {
  invalidate();
  // The service first: its destructor waits for a click that is being reported right now.
  mService.reset();
  std::shared_ptr<TrayPanel> panel;
  {
    ondrel::internal::MutexLock lock(mMutex);
    panel = std::move(mPanel);
  }
  panel.reset();
}

std::unique_ptr<NotificationController> TrayNotificationController::makeDesktop(
    NotificationControllerContext const& context) {
  if (!ondrel::internal::GtkThread::Get().available()) {
    ondrel::internal::ExtensionLog(20, "TrayNotificationController",
                                   "no display: no notification controller");
    return nullptr;
  }
  Parts parts;
  parts.compareWithSystemVersion = context.compareWithSystemVersion;
  // Made on the GTK thread, whatever context the caller has pushed: its clicks are dispatched
  // there, like the panel's.
  ondrel::internal::GtkThread::Get().invoke(
      [&] { parts.service = ondrel::internal::NotificationRoad::connectSession(); });
  parts.loadPanel = [resourceFolder = context.resourceFolder](
                        std::string const& style) -> std::unique_ptr<TrayPanel> {
    for (std::string const& dir : resourceDirs(resourceFolder ? resourceFolder() : std::string())) {
      if (ondrel::internal::GtkTrayPanel::hasStyle(dir, style)) {
        return ondrel::internal::GtkTrayPanel::load(dir, style);
      }
    }
    ondrel::internal::ExtensionLog(30, "TrayNotificationController", "view style %s not found",
                                   style.c_str());
    return nullptr;
  };
  parts.runLoop = std::make_unique<ondrel::internal::NotificationThread>();
  return std::make_unique<TrayNotificationController>(std::move(parts));
}

std::vector<std::string> TrayNotificationController::resourceDirs(
    std::string const& resourceFolder) {
  std::vector<std::string> dirs;
  if (char const* dir = std::getenv("ONDREL_RESOURCE_DIR"); dir != nullptr && *dir != '\0') {
    dirs.emplace_back(dir);
  }
  if (!resourceFolder.empty()) {
    dirs.push_back(resourceFolder);
  }
  char exe[PATH_MAX];
  ssize_t const length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length > 0) {
    std::string path(exe, static_cast<size_t>(length));
    std::string::size_type const slash = path.rfind('/');
    if (slash != std::string::npos) {
      dirs.push_back(path.substr(0, slash) + "/resources");
    }
  }
  return dirs;
}

int TrayNotificationController::compare(char const* version) const {
  return mParts.compareWithSystemVersion ? mParts.compareWithSystemVersion(version) : -1;
}

bool TrayNotificationController::initWithName(std::string const& name, unsigned mode,
                                              std::string const& nibName) {
  // The next notification takes the one click target: what the service showed before keeps no
  // click that would send its command. Done first, while the bridge has no delegate set.
  if (mService) {
    mService->withdrawClicks();
  }
  std::shared_ptr<TrayPanel> panel;
  if (mParts.loadPanel) {
    panel = mParts.loadPanel(nibName);
  }
  std::shared_ptr<TrayPanel> previous;
  if (!panel) {
    {
      ondrel::internal::MutexLock lock(mMutex);
      previous = std::move(mPanel);
      mConfigured = false;
    }
    previous.reset();
    return false;
  }
  panel->setActions([this] { closeWindow(); }, [this] { growlNotificationWasClicked(nullptr); });
  {
    ondrel::internal::MutexLock lock(mMutex);
    previous = std::exchange(mPanel, panel);
    mName = name;
    mConfigured = true;
  }
  // One notification at a time: the panel of the previous configuration goes away.
  previous.reset();
  setMode(mode);
  mReportServiceClicks.store(compare("10.6") >= 0);
  if (!mRegistration) {
    mRegistration = mCenter->addObserver(
        kPostName, this, [this](TrayNotificationUserInfo const& info) { showMessage(info); });
  }
  return true;
}

void TrayNotificationController::setDelegate(TrayNotificationDelegate* delegate) {
  mDelegate.store(delegate);
}

TrayNotificationDelegate* TrayNotificationController::delegate() const {
  return mDelegate.load();
}

std::string TrayNotificationController::notificationName() const {
  ondrel::internal::MutexLock lock(mMutex);
  return mName;
}

std::shared_ptr<TrayPanel> TrayNotificationController::currentPanel() const {
  ondrel::internal::MutexLock lock(mMutex);
  return mPanel;
}

void TrayNotificationController::setMode(unsigned mode) {
  mMode.store(mode);
  if ((mode & kTrayModePanel) != 0) {
    mRunLoop->start();
  } else {
    mRunLoop->stop();
  }
}

void TrayNotificationController::showMessage(std::optional<std::string> const& message,
                                             std::optional<std::string> const& title,
                                             std::string const& icon, bool sticky,
                                             bool reflectOnClick) {
  showMessage(message, title, icon, sticky, reflectOnClick, std::nullopt, std::nullopt,
              std::nullopt, std::nullopt);
}

void TrayNotificationController::showMessage(std::optional<std::string> const& message,
                                             std::optional<std::string> const& title,
                                             std::string const& icon, bool sticky,
                                             bool reflectOnClick,
                                             std::optional<std::string> const& actionButonTitle,
                                             std::optional<std::string> const& otherButtonTitle,
                                             std::optional<std::string> const& deliveryDate,
                                             std::optional<std::string> const& soundName) {
  TrayNotificationUserInfo info;
  info.name = notificationName();
  info.title = title;
  info.description = message;
  info.sticky = sticky;
  info.identifier = info.name;
  if (reflectOnClick) {
    info.clickContext = TrayNotificationUserInfo::kReflectOnClick;
  }
  if (!icon.empty()) {
    info.icon = icon;
  }
  info.actionButtonTitle = actionButonTitle;
  info.otherButtonTitle = otherButtonTitle;
  info.deliveryDate = deliveryDate;
  info.soundName = soundName;
  mCenter->post(kPostName, this, info);
}

void TrayNotificationController::showMessage(TrayNotificationUserInfo const& info) {
  {
    ondrel::internal::MutexLock lock(mMutex);
    if (!mConfigured) {
      return;
    }
  }
  unsigned const mode = mMode.load();
  bool const P = (mode & kTrayModePanel) != 0;
  bool const M = (mode & kTrayModeMist) != 0;
  bool const G = (mode & kTrayModeGrowl) != 0;
  bool const N = (mode & kTrayModeNotificationCenter) != 0;

  mReflectOnClick.store(info.clickContext.has_value());
  bool nc = N && compare("10.8") >= 0;
  bool panel = false;
  if (compare("10.5") == 0) {
    panel = P || M;
    nc = false;
  } else {
    bool const running = mService && mService->isRunning();
    if (G && running) {
      handToService(info);
      return;
    }
    if (M && !(G && nc) && mService && mService->isMistEnabled()) {
      handToService(info);
      return;
    }
    if (G && nc) {
      panel = false;
    } else if (P && G) {
      panel = !running;
    } else {
      panel = P;
    }
  }
  if (panel) {
    showPanel(info);
  }
  if (nc && !info.sticky) {
    deliverToNotificationCenter(info);
  }
}

void TrayNotificationController::handToService(TrayNotificationUserInfo const& info) {
  ServiceNotification notification;
  notification.appName = info.name;
  notification.title = info.title.value_or("");
  notification.body = info.description.value_or("");
  notification.icon = info.icon.value_or("");
  notification.sticky = info.sticky;
  notification.defaultAction = info.clickContext.has_value();
  notification.actionLabel = kActionLabel;
  std::optional<std::string> context = info.clickContext;
  mService->notify(notification, [this, context] {
    if (mReportServiceClicks.load()) {
      growlNotificationWasClicked(context ? context->c_str() : nullptr);
    }
  });
}

void TrayNotificationController::deliverToNotificationCenter(TrayNotificationUserInfo const& info) {
  if (!mService) {
    return;
  }
  ServiceNotification notification;
  notification.appName = info.name;
  if (info.title && !info.title->empty()) {
    notification.title = *info.title;
  }
  notification.body = info.description.value_or("");
  notification.defaultAction = info.clickContext.has_value();
  notification.actionLabel = info.actionButtonTitle.value_or(kActionLabel);
  notification.soundName = info.soundName;
  mService->closeAllDelivered();
  // Clicks on these come back through the host, not through the controller.
  mService->notify(notification, nullptr);
}

void TrayNotificationController::showPanel(TrayNotificationUserInfo const& info) {
  std::shared_ptr<TrayPanel> panel = currentPanel();
  if (!panel) {
    return;
  }
  unsigned long const generation = mShowGeneration.fetch_add(1) + 1;
  panel->show(TrayPanel::Content{info.title, info.description, info.icon.value_or("")});
  if (!info.sticky) {
    std::weak_ptr<TrayPanel> weak = panel;
    mRunLoop->addTimer(kCloseSeconds, [this, weak, generation] { closeWindow(weak, generation); });
  }
}

void TrayNotificationController::closeWindow() {
  std::shared_ptr<TrayPanel> panel = currentPanel();
  if (panel) {
    closeWindow(panel, mShowGeneration.load());
  }
}

void TrayNotificationController::closeWindow(std::weak_ptr<TrayPanel> const& weak,
                                             unsigned long generation) {
  std::shared_ptr<TrayPanel> panel = weak.lock();
  if (!panel || generation != mShowGeneration.load()) {
    return;
  }
  if (panel->mouseOverView()) {
    mRunLoop->addTimer(kRetrySeconds, [this, weak, generation] { closeWindow(weak, generation); });
    return;
  }
  panel->orderOut();
}

void TrayNotificationController::growlNotificationWasClicked(char const* clickContext) {
  TrayNotificationDelegate* const target = mDelegate.load();
  if (target != nullptr && mReflectOnClick.load()) {
    target->notificationClicked(clickContext);
  }
  closeWindow();
}

void TrayNotificationController::invalidate() {
  mRunLoop->join();
  if (mRegistration) {
    mCenter->removeObserver(*mRegistration);
    mRegistration.reset();
  }
  mReportServiceClicks.store(false);
}
