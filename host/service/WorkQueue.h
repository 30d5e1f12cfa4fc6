// WorkQueue — the session service's requests on their way to a worker: served in turn by
// connection, bounded per connection, per process, per user, overall and in bytes, with the
// jobs that reach the extension taking one lane, one at a time, that no worker waits for.
//
// Each caller (a bus connection, with the process and the user the bus daemon names for it)
// has its own queue, run in order, one job at a time. The callers with work take turns in
// proportion to what they ask (start-time fair queueing): a job costs its bytes and a fixed
// kJobCost, and a worker takes the first job that can run now of the caller served least so
// far, so that callers of like requests alternate and one of small requests passes a flood of
// large ones. A lane job (one that delivers to the extension, whose one click target
// depends on their order) can run only while no other lane job does; a caller whose first job
// waits for the lane is passed over, never waited for, so a worker is only ever busy with a job
// it runs. Clicks come before the callers' lane jobs. A job may find on its way that it needs
// the lane (a command document is read first, then known to be the extension's): it then runs
// again, before its caller's next job, once the lane is free.
//
// Threads: push, pushClick, idle and stop from any thread; the workers (start) run the jobs.
// take() and finish() are the workers' two steps, public so that a test can drive them alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/model/Locking.h"

namespace ondrel::host {

class WorkQueue {
 public:
  struct Limits {
    std::size_t total = 256;
    std::size_t perConnection = 16;
    std::size_t perProcess = 32;
    std::size_t perUser = 192;
    std::size_t bytes = std::size_t{64} << 20;
    std::size_t clicks = 512;
  };
  // Who asks: a bus connection and, as the bus daemon knows them, its process and user (-1:
  // unknown, counted as one process or user of its own per connection).
  struct Caller {
    std::string connection;
    long process = -1;
    long user = -1;
  };
  class Job {
   public:
    enum class Next { Done, InTheLane };
    virtual ~Job() = default;
    // Runs on a worker; InTheLane: run again, in the lane, before the caller's next job.
    virtual Next run() = 0;
    // Never run: the service is stopping.
    virtual void abandon() = 0;
    bool lane = false;
  };
  enum class Admission { Accepted, Busy, Stopping };

  // What every job costs beside its bytes, in the turns.
  static constexpr std::size_t kJobCost = 1024;

  explicit WorkQueue(Limits limits);
  ~WorkQueue();
  WorkQueue(WorkQueue const&) = delete;
  WorkQueue& operator=(WorkQueue const&) = delete;

  // Queues `job`, which holds `bytes` of request data until it is done.
  Admission push(Caller const& caller, std::size_t bytes, std::unique_ptr<Job> job)
      HOST_EXCLUDES(mMutex);
  Admission pushClick(std::unique_ptr<Job> job) HOST_EXCLUDES(mMutex);

  // Starts `workers` threads that take and run jobs until stop().
  void start(int workers);
  // Takes no more jobs, waits for those running and abandons the rest.
  void stop() HOST_EXCLUDES(mMutex);
  // Nothing queued, nothing running.
  bool idle() const HOST_EXCLUDES(mMutex);

  // A job that can run now and what finish() needs to know of it; empty job: none can.
  struct Taken {
    std::unique_ptr<Job> job;
    std::string connection;  // empty for a click
    std::size_t bytes = 0;
    bool lane = false;  // it holds the lane
  };
  Taken take() HOST_EXCLUDES(mMutex);
  void finish(Taken taken, Job::Next next) HOST_EXCLUDES(mMutex);

 private:
  struct Queued {
    std::unique_ptr<Job> job;
    std::size_t bytes = 0;
  };
  struct Line {
    Caller caller;
    std::deque<Queued> jobs;
    bool running = false;
    std::size_t served = 0;  // where its last job's turn ended
  };
  Taken takeLocked() HOST_REQUIRES(mMutex);
  void work() HOST_EXCLUDES(mMutex);

  Limits const mLimits;
  mutable Mutex mMutex;
  std::condition_variable mChanged;
  std::map<std::string, Line> mLines HOST_GUARDED_BY(mMutex);
  std::deque<std::string> mTurns HOST_GUARDED_BY(mMutex);  // callers waiting, oldest first
  std::size_t mTurn HOST_GUARDED_BY(mMutex) = 0;           // where the last job taken began
  std::deque<std::unique_ptr<Job>> mClicks HOST_GUARDED_BY(mMutex);
  // Jobs per process and per user (an unknown one counts as its connection's own).
  std::map<std::string, std::size_t> mPerProcess HOST_GUARDED_BY(mMutex);
  std::map<std::string, std::size_t> mPerUser HOST_GUARDED_BY(mMutex);
  std::size_t mQueued HOST_GUARDED_BY(mMutex) = 0;  // callers' jobs, running included
  std::size_t mBytes HOST_GUARDED_BY(mMutex) = 0;
  std::size_t mRunning HOST_GUARDED_BY(mMutex) = 0;
  bool mLaneBusy HOST_GUARDED_BY(mMutex) = false;
  bool mStopping HOST_GUARDED_BY(mMutex) = false;
  std::vector<std::thread> mWorkers;
};

}  // namespace ondrel::host
