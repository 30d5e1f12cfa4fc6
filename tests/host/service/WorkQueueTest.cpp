// The service's work queue alone: callers served in turn, one job at a time each, lane jobs one
// at a time overall and passed over rather than waited for, clicks before the callers' lane
// jobs, and the bounds per connection, process, user, overall and in bytes; then real workers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/service/WorkQueue.h"
#include "tests/support/DesktopTestSupport.h"

namespace ondrel::host {
namespace {

using Admission = WorkQueue::Admission;

// A job that writes its name where the test reads it, and asks for the lane once when told.
class Named final : public WorkQueue::Job {
 public:
  Named(std::string name, bool inLane, std::vector<std::string>* ran, bool asksForLane = false)
      : mName(std::move(name)), mRan(ran), mAsks(asksForLane) {
    lane = inLane;
  }
  Next run() override {
    mRan->push_back(mName + (lane ? "(lane)" : ""));
    if (mAsks && !lane)
      return Next::InTheLane;
    return Next::Done;
  }
  void abandon() override { mRan->push_back(mName + " abandoned"); }

 private:
  std::string mName;
  std::vector<std::string>* mRan;
  bool mAsks;
};

WorkQueue::Caller Of(std::string const& connection, long process = 1, long user = 1000) {
  return {connection, process, user};
}

// Takes and finishes every job that can run now, in the order a single worker would.
void Drain(WorkQueue& queue) {
  for (WorkQueue::Taken taken = queue.take(); taken.job; taken = queue.take()) {
    WorkQueue::Job::Next const next = taken.job->run();
    queue.finish(std::move(taken), next);
  }
}

// Turns in proportion to what each asks: callers of like requests alternate, and one of small
// requests passes a flood of large ones.
TEST(WorkQueue, CallersTakeTurnsInProportionToWhatTheyAsk) {
  struct Case {
    char const* what;
    std::size_t floodBytes, victimBytes;
    std::vector<std::string> order;
  } const cases[] = {
      {"like requests", 10, 10, {"f0", "v0", "f1", "v1", "f2", "v2", "f3", "f4"}},
      {"small past large", 100000, 100, {"f0", "v0", "v1", "v2", "f1", "f2", "f3", "f4"}},
  };
  for (auto const& c : cases) {
    WorkQueue queue({});
    std::vector<std::string> ran;
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(queue.push(Of(":flood", 7), c.floodBytes,
                           std::make_unique<Named>("f" + std::to_string(i), false, &ran)),
                Admission::Accepted);
    }
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(queue.push(Of(":victim", 8), c.victimBytes,
                           std::make_unique<Named>("v" + std::to_string(i), false, &ran)),
                Admission::Accepted);
    }
    Drain(queue);
    EXPECT_EQ(ran, c.order) << c.what;
    EXPECT_TRUE(queue.idle()) << c.what;
  }
}

TEST(WorkQueue, LaneJobsRunOneAtATimeAndArePassedOverNotWaitedFor) {
  WorkQueue queue({});
  std::vector<std::string> ran;
  ASSERT_EQ(queue.push(Of(":a"), 1, std::make_unique<Named>("a1", true, &ran)),
            Admission::Accepted);
  ASSERT_EQ(queue.push(Of(":b"), 1, std::make_unique<Named>("b1", true, &ran)),
            Admission::Accepted);
  ASSERT_EQ(queue.push(Of(":c"), 1, std::make_unique<Named>("c1", false, &ran)),
            Admission::Accepted);
  WorkQueue::Taken lane = queue.take();
  ASSERT_TRUE(lane.job);
  // The lane is taken: b's lane job is passed over, c's runs beside it.
  WorkQueue::Taken beside = queue.take();
  ASSERT_TRUE(beside.job);
  EXPECT_FALSE(queue.take().job) << "nothing else can run while the lane is taken";
  WorkQueue::Job::Next next = beside.job->run();
  queue.finish(std::move(beside), next);
  next = lane.job->run();
  queue.finish(std::move(lane), next);
  Drain(queue);
  EXPECT_EQ(ran, (std::vector<std::string>{"c1", "a1(lane)", "b1(lane)"}));
}

TEST(WorkQueue, AJobThatNeedsTheLaneRunsThereBeforeItsCallersNextAndClicksComeFirst) {
  WorkQueue queue({});
  std::vector<std::string> ran;
  ASSERT_EQ(queue.push(Of(":a"), 1, std::make_unique<Named>("read", false, &ran, true)),
            Admission::Accepted);
  ASSERT_EQ(queue.push(Of(":a"), 1, std::make_unique<Named>("next", false, &ran)),
            Admission::Accepted);
  ASSERT_EQ(queue.push(Of(":b"), 1, std::make_unique<Named>("b", true, &ran)), Admission::Accepted);
  WorkQueue::Taken first = queue.take();  // a's read, off the lane
  ASSERT_TRUE(first.job);
  WorkQueue::Job::Next const next = first.job->run();
  ASSERT_EQ(queue.pushClick(std::make_unique<Named>("click", false, &ran)), Admission::Accepted);
  queue.finish(std::move(first), next);
  Drain(queue);
  EXPECT_EQ(ran,
            (std::vector<std::string>{"read", "click(lane)", "b(lane)", "read(lane)", "next"}));
}

TEST(WorkQueue, BoundsPerConnectionProcessUserOverallAndInBytes) {
  WorkQueue::Limits limits;
  limits.total = 8;
  limits.perConnection = 2;
  limits.perProcess = 3;
  limits.perUser = 5;
  limits.bytes = 100;
  WorkQueue queue(limits);
  std::vector<std::string> ran;
  auto push = [&](WorkQueue::Caller const& caller, std::size_t bytes = 1) {
    return queue.push(caller, bytes, std::make_unique<Named>("j", false, &ran));
  };
  struct Case {
    char const* what;
    WorkQueue::Caller caller;
    std::size_t bytes;
    Admission expected;
  } const cases[] = {
      {"a connection's first", Of(":a", 1), 1, Admission::Accepted},
      {"its second", Of(":a", 1), 1, Admission::Accepted},
      {"its third: per connection", Of(":a", 1), 1, Admission::Busy},
      {"the process's third", Of(":b", 1), 1, Admission::Accepted},
      {"the process's fourth: per process", Of(":c", 1), 1, Admission::Busy},
      {"another process of the user", Of(":d", 2), 1, Admission::Accepted},
      {"the user's fifth", Of(":e", 3), 1, Admission::Accepted},
      {"the user's sixth: per user", Of(":f", 4), 1, Admission::Busy},
      {"another user, too many bytes", Of(":g", 5, 2000), 97, Admission::Busy},
      {"another user, within the bytes", Of(":g", 5, 2000), 95, Admission::Accepted},
      {"an unknown process counts alone", Of(":h", -1, 2000), 0, Admission::Accepted},
      {"overall", Of(":i", 6, 3000), 0, Admission::Accepted},
      {"overall, full", Of(":j", 7, 4000), 0, Admission::Busy},
  };
  for (auto const& c : cases)
    EXPECT_EQ(push(c.caller, c.bytes), c.expected) << c.what;
  Drain(queue);
  EXPECT_EQ(push(Of(":a", 1)), Admission::Accepted) << "done jobs give their place back";
  queue.stop();
  EXPECT_EQ(push(Of(":a", 1)), Admission::Stopping);
  EXPECT_EQ(ran.back(), "j abandoned") << "a job never run is abandoned";
}

// Real workers: a flood of slow lane jobs from many callers holds one worker at most, and the
// other callers' jobs all run meanwhile.
TEST(WorkQueue, WorkersServeOthersWhileTheLaneIsBusy) {
  WorkQueue queue({});
  std::atomic<bool> release{false};
  std::atomic<int> others{0};
  class Blocking final : public WorkQueue::Job {
   public:
    explicit Blocking(std::atomic<bool>& release) : mRelease(release) { lane = true; }
    Next run() override {
      while (!mRelease)
        std::this_thread::yield();
      return Next::Done;
    }
    void abandon() override {}

   private:
    std::atomic<bool>& mRelease;
  };
  class Counting final : public WorkQueue::Job {
   public:
    explicit Counting(std::atomic<int>& count) : mCount(count) {}
    Next run() override {
      ++mCount;
      return Next::Done;
    }
    void abandon() override {}

   private:
    std::atomic<int>& mCount;
  };
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(
        queue.push(Of(":flood" + std::to_string(i), 1), 1, std::make_unique<Blocking>(release)),
        Admission::Accepted);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(
        queue.push(Of(":other" + std::to_string(i), 2 + i), 1, std::make_unique<Counting>(others)),
        Admission::Accepted);
  }
  queue.start(2);
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] { return others == 10; }));
  release = true;
  EXPECT_TRUE(ondrel::testing::WaitUntil([&] { return queue.idle(); }));
  queue.stop();
}

}  // namespace
}  // namespace ondrel::host
