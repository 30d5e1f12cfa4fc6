// The container over its NotificationService, with a stand-in service that the test answers:
// answers and news reach the right notification, a failed answer sends that notification and
// every queued one to the terminal, and news the notification did not ask for changes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/peers/container/Container.h"

namespace ondrel::host {
namespace {

// Records what the container sends; the test answers and sends news.
struct StandInService : NotificationService {
  struct Sent {
    DesktopNotification notification;
    Answer answer;
  };
  std::vector<Sent>* sent;
  std::vector<uint32_t>* closed;
  News* news;

  Result connect(GMainContext*, News given) override {
    *news = std::move(given);
    return Result::Ok();
  }
  void disconnect() override {}
  bool bodyMarkup() const override { return false; }
  void notify(DesktopNotification const& n, std::string const&, Answer answer) override {
    sent->push_back({n, std::move(answer)});
  }
  void close(uint32_t id) override { closed->push_back(id); }
};

struct Desk {
  std::vector<StandInService::Sent> sent;
  std::vector<uint32_t> closed;
  NotificationService::News news;
  char* text = nullptr;
  size_t size = 0;
  FILE* terminal = open_memstream(&text, &size);
  std::unique_ptr<Container> container;

  Desk() {
    auto service = std::make_unique<StandInService>();
    service->sent = &sent;
    service->closed = &closed;
    service->news = &news;
    container = std::make_unique<Container>(terminal, false, std::move(service));
    container->start();
  }
  ~Desk() {
    container.reset();
    std::fclose(terminal);
    std::free(text);
  }
  std::string terminalText() {
    std::fflush(terminal);
    return std::string(text, size);
  }
};

DesktopNotification Titled(std::string const& title) {
  DesktopNotification n;
  n.title = title;
  n.actions = {{"yes", "Yes"}};
  return n;
}

TEST(ContainerService, AnswersAndNewsReachTheirNotification) {
  Desk desk;
  ASSERT_TRUE(desk.container->onDesktop());
  std::vector<std::string> seen;
  for (char const* title : {"one", "two"}) {
    Container::Outcome outcome;
    outcome.onShown = [&seen, title](uint32_t id) {
      seen.push_back(std::string(title) + " shown " + std::to_string(id));
    };
    outcome.onAction = [&seen, title](std::string const& action) {
      seen.push_back(std::string(title) + " " + action);
    };
    outcome.onClosed = [&seen, title](Container::CloseReason reason) {
      seen.push_back(std::string(title) + " closed " +
                     NotificationEnding::Name(Container::EndingOf(reason)));
    };
    ASSERT_TRUE(desk.container->show(Titled(title), std::move(outcome)));
  }
  ASSERT_EQ(desk.sent.size(), 2u);
  EXPECT_TRUE(desk.container->showing());
  desk.sent[0].answer(41, Result::Ok());
  desk.sent[1].answer(42, Result::Ok());
  EXPECT_FALSE(desk.container->showing());
  desk.news.actionInvoked(41, "no");   // not one it offered: nothing
  desk.news.actionInvoked(41, "yes");  // ends it, and the container closes it
  desk.news.actionInvoked(41, "yes");  // already ended: nothing
  desk.news.closed(42, 2);
  desk.news.closed(42, 1);  // already ended: nothing
  EXPECT_EQ(seen, (std::vector<std::string>{"one shown 41", "two shown 42", "one yes",
                                            "two closed dismissed"}));
  EXPECT_EQ(desk.closed, std::vector<uint32_t>{41});
  EXPECT_EQ(desk.container->openCount(), 0u);
}

TEST(ContainerService, AFailedAnswerSendsItAndTheQueuedOnesToTheTerminal) {
  Desk desk;
  std::vector<uint32_t> shownIds;
  for (int i = 0; i < 10; ++i) {
    Container::Outcome outcome;
    outcome.onShown = [&shownIds](uint32_t id) { shownIds.push_back(id); };
    ASSERT_TRUE(desk.container->show(Titled("n" + std::to_string(i)), std::move(outcome)));
  }
  // A few go out at once; the rest wait their turn.
  ASSERT_EQ(desk.sent.size(), Container::kMostInFlight);
  desk.sent[0].answer(7, Result::Ok());
  desk.sent[1].answer(0, Result::Failure("notification service failed: gone"));
  EXPECT_FALSE(desk.container->onDesktop());
  EXPECT_EQ(desk.container->fallbackReason(), "notification service failed: gone");
  std::string const text = desk.terminalText();
  EXPECT_EQ(text.find("[notification] n0"), std::string::npos) << text;
  for (char const* title : {"n1", "n9"})
    EXPECT_NE(text.find(std::string("[notification] ") + title), std::string::npos) << text;
  // The ones already on their way still answer.
  for (size_t i = 2; i < desk.sent.size(); ++i)
    desk.sent[i].answer(static_cast<uint32_t>(100 + i), Result::Ok());
  EXPECT_FALSE(desk.container->showing());
  EXPECT_EQ(shownIds.size(), 10u);
  EXPECT_EQ(shownIds.front(), 7u);
}

}  // namespace
}  // namespace ondrel::host
