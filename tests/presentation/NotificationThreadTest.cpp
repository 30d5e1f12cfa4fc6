// The notification thread: its start-up handshake, where and when timers run, its keep-alive,
// and that stopping ends it without running what is still pending.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "presentation/NotificationThread.h"

namespace {

using ondrel::internal::NotificationThread;

// Waits until `done` holds, re-checking whenever `signal` fires; gives up after a generous
// deadline so that a fault fails the test instead of hanging it.
class Latch {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mCount;
    mCondition.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mCondition.wait_for(lock, std::chrono::seconds(20), [&] { return mCount >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  int mCount = 0;
};

TEST(NotificationThreadTest, TimersAddedRightAfterStartRunOnTheThread) {
  NotificationThread thread;
  thread.start();
  ASSERT_TRUE(thread.isRunning());
  Latch fired;
  std::thread::id ranOn;
  thread.addTimer(0.0, [&] {
    ranOn = std::this_thread::get_id();
    fired.set();
  });
  ASSERT_TRUE(fired.waitFor(1));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  thread.join();
  EXPECT_FALSE(thread.isRunning());
}

TEST(NotificationThreadTest, TimersFireInTheOrderOfTheirDelays) {
  NotificationThread thread;
  thread.start();
  std::mutex mutex;
  std::vector<int> order;
  Latch fired;
  for (int delayMs : {60, 0, 30}) {
    thread.addTimer(delayMs / 1000.0, [&, delayMs] {
      {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(delayMs);
      }
      fired.set();
    });
  }
  ASSERT_TRUE(fired.waitFor(3));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 30, 60}));
}

TEST(NotificationThreadTest, KeepAliveRearmsItselfWhileRunning) {
  NotificationThread thread(0.005);
  thread.start();
  Latch three;
  // Poll the counter from a timer chain on the thread itself: no sleeping in the test.
  std::function<void()> check;
  check = [&] {
    if (thread.keepAliveCount() >= 3) {
      three.set();
    } else {
      thread.addTimer(0.005, check);
    }
  };
  thread.addTimer(0.005, check);
  ASSERT_TRUE(three.waitFor(1));
  thread.join();
  unsigned long const after = thread.keepAliveCount();
  EXPECT_GE(after, 3u);
  EXPECT_EQ(thread.keepAliveCount(), after) << "nothing runs once joined";
}

TEST(NotificationThreadTest, JoinDropsPendingTimersWithoutRunningThem) {
  NotificationThread thread;
  thread.start();
  auto token = std::make_shared<int>(0);
  std::atomic<bool> ran{false};
  thread.addTimer(3600.0, [token, &ran] { ran = true; });
  EXPECT_EQ(token.use_count(), 2);
  thread.join();  // returns long before the hour is up, or the test times out
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(token.use_count(), 1) << "the pending timer was destroyed with the loop";
}

TEST(NotificationThreadTest, TimersAddedWhenStoppedAreDropped) {
  NotificationThread thread;
  auto token = std::make_shared<int>(0);
  thread.addTimer(0.0, [token] {});
  EXPECT_EQ(token.use_count(), 1) << "never started";
  thread.start();
  thread.stop();
  thread.addTimer(0.0, [token] {});
  EXPECT_EQ(token.use_count(), 1) << "stopped";
  thread.join();
}

TEST(NotificationThreadTest, RestartsAfterStopWithOneThreadAtATime) {
  NotificationThread thread;
  for (int round = 0; round < 5; ++round) {
    thread.start();
    thread.start();  // already running: no second thread
    Latch fired;
    thread.addTimer(0.0, [&] { fired.set(); });
    ASSERT_TRUE(fired.waitFor(1)) << "round " << round;
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
  }
  thread.join();
}

TEST(NotificationThreadTest, TimersFromManyThreadsAllFire) {
  NotificationThread thread;
  thread.start();
  Latch fired;
  std::vector<std::thread> adders;
  for (int i = 0; i < 8; ++i) {
    adders.emplace_back([&] {
      for (int j = 0; j < 25; ++j) {
        thread.addTimer(0.0, [&] { fired.set(); });
      }
    });
  }
  for (std::thread& adder : adders) {
    adder.join();
  }
  ASSERT_TRUE(fired.waitFor(200));
  thread.join();
  EXPECT_EQ(fired.count(), 200);
}

TEST(NotificationThreadTest, IdleThreadWakesOnlyForItsKeepAlive) {
  NotificationThread thread(0.05);
  thread.start();
  Latch enough;
  std::function<void()> check;
  check = [&] {
    if (thread.keepAliveCount() >= 10) {
      enough.set();
    } else {
      thread.addTimer(0.05, check);
    }
  };
  thread.addTimer(0.05, check);
  ASSERT_TRUE(enough.waitFor(1));
  thread.join();
  // Each keep-alive and each check timer wakes the loop once, plus the final wake-up.
  EXPECT_LE(thread.wakeCount(), 2 * thread.keepAliveCount() + 3);
}

}  // namespace
