/*
 * Queues jobs from many callers and hands them to worker threads, sharing turns between
 * connections by the bytes they ask for. push() admits a job within the limits, takeLocked() picks
 * the next one, and finish() gives back its counts or queues it again for the lane. Jobs marked
 * for the lane run one at a time, while other jobs pass them by. All queue state is guarded by
 * mMutex, and each job taken must go back through finish() exactly once.
 */
#include "host/service/WorkQueue.h"

#include <algorithm>
#include <utility>

namespace ondrel::host {
namespace {

// A caller whose process is unknown (negative) is counted by its connection; the prefix keeps the
// two kinds of key apart, so process 12 gives "p12".
std::string ProcessKey(WorkQueue::Caller const& caller) {
  return caller.process >= 0 ? "p" + std::to_string(caller.process) : "c" + caller.connection;
}

std::string UserKey(WorkQueue::Caller const& caller) {
  return caller.user >= 0 ? "u" + std::to_string(caller.user) : "c" + caller.connection;
}

// Erasing at zero keeps the map from growing with every process or user ever seen.
void Release(std::map<std::string, std::size_t>& counts, std::string const& key) {
  auto const found = counts.find(key);
  if (found != counts.end() && --found->second == 0)
    counts.erase(found);
}

}  // namespace

WorkQueue::WorkQueue(Limits limits) : mLimits(limits) {}

WorkQueue::~WorkQueue() {
  stop();
}

WorkQueue::Admission WorkQueue::push(Caller const& caller, std::size_t bytes,
                                     std::unique_ptr<Job> job) {
  {
    MutexLock lock(mMutex);
    if (mStopping)
      return Admission::Stopping;
    std::string const process = ProcessKey(caller);
    std::string const user = UserKey(caller);
    auto const line = mLines.find(caller.connection);
    std::size_t const ofConnection =
        line == mLines.end() ? 0 : line->second.jobs.size() + (line->second.running ? 1 : 0);
    auto count = [](std::map<std::string, std::size_t> const& counts, std::string const& key) {
      auto const found = counts.find(key);
      return found == counts.end() ? std::size_t{0} : found->second;
    };
    // A running job still counts: with a limit of 16, one running and 15 waiting refuse the next.
    // The lookups above insert nothing, so a refused push leaves no trace.
    if (mQueued >= mLimits.total || ofConnection >= mLimits.perConnection ||
        count(mPerProcess, process) >= mLimits.perProcess ||
        count(mPerUser, user) >= mLimits.perUser || mBytes + bytes > mLimits.bytes) {
      return Admission::Busy;
    }
    Line& queue = mLines[caller.connection];
    // finish() derives the keys to release from this copy, so a connection must bring the same
    // process and user with every push.
    queue.caller = caller;
    // mTurns holds a connection once, and only while it has jobs waiting and none running; this
    // keeps its jobs in order, one at a time.
    bool const waitsItsTurn = queue.jobs.empty() && !queue.running;
    queue.jobs.push_back({std::move(job), bytes});
    if (waitsItsTurn)
      mTurns.push_back(caller.connection);
    ++mQueued;
    mBytes += bytes;
    ++mPerProcess[process];
    ++mPerUser[user];
  }
  mChanged.notify_one();
  return Admission::Accepted;
}

WorkQueue::Admission WorkQueue::pushClick(std::unique_ptr<Job> job) {
  {
    MutexLock lock(mMutex);
    if (mStopping)
      return Admission::Stopping;
    if (mClicks.size() >= mLimits.clicks)
      return Admission::Busy;
    job->lane = true;
    mClicks.push_back(std::move(job));
  }
  mChanged.notify_one();
  return Admission::Accepted;
}

WorkQueue::Taken WorkQueue::take() {
  MutexLock lock(mMutex);
  return takeLocked();
}

// Returns an empty Taken when nothing can run now. Clicks go first whenever the lane is free.
WorkQueue::Taken WorkQueue::takeLocked() {
  Taken taken;
  if (mStopping)
    return taken;
  if (!mLaneBusy && !mClicks.empty()) {
    taken.job = std::move(mClicks.front());
    mClicks.pop_front();
    taken.lane = true;
  } else {
    // The caller whose turn begins first: where its last one ended, or now.
    auto next = mTurns.end();
    std::size_t nextBegins = 0;
    for (auto turn = mTurns.begin(); turn != mTurns.end(); ++turn) {
      Line const& line = mLines.at(*turn);
      if (line.jobs.front().job->lane && mLaneBusy)
        continue;  // passed over, not waited for
      // A line that was idle starts at mTurn, so it saves up no credit. With mTurn 1000, a line
      // served to 200 begins at 1000 and goes before one served to 5000; on a tie the earlier in
      // mTurns wins.
      std::size_t const begins = std::max(mTurn, line.served);
      if (next == mTurns.end() || begins < nextBegins) {
        next = turn;
        nextBegins = begins;
      }
    }
    if (next != mTurns.end()) {
      Line& line = mLines.at(*next);
      taken.job = std::move(line.jobs.front().job);
      taken.bytes = line.jobs.front().bytes;
      taken.connection = *next;
      taken.lane = taken.job->lane;
      line.jobs.pop_front();
      line.running = true;
      mTurn = nextBegins;
      line.served = nextBegins + taken.bytes + kJobCost;
      mTurns.erase(next);
    }
  }
  if (taken.job) {
    ++mRunning;
    mLaneBusy = mLaneBusy || taken.lane;
  }
  return taken;
}

void WorkQueue::finish(Taken taken, Job::Next next) {
  std::unique_ptr<Job> done;
  {
    MutexLock lock(mMutex);
    --mRunning;
    if (taken.lane)
      mLaneBusy = false;
    // Clicks carry no connection and were never counted in mQueued or mBytes.
    if (taken.connection.empty()) {
      done = std::move(taken.job);
    } else {
      Line& line = mLines.at(taken.connection);
      line.running = false;
      if (next == Job::Next::InTheLane && !mStopping) {
        taken.job->lane = true;
        // Back at the front, so the connection's later jobs can't overtake it; it stays counted as
        // queued.
        line.jobs.push_front({std::move(taken.job), taken.bytes});
      } else {
        if (next == Job::Next::InTheLane)
          taken.job->abandon();
        done = std::move(taken.job);
        --mQueued;
        mBytes -= taken.bytes;
        Release(mPerProcess, ProcessKey(line.caller));
        Release(mPerUser, UserKey(line.caller));
      }
      if (!line.jobs.empty())
        mTurns.push_back(taken.connection);
      else
        mLines.erase(taken.connection);
    }
  }
  mChanged.notify_all();
  // The job is destroyed after the mutex is released.
  done.reset();
}

void WorkQueue::start(int workers) {
  for (int i = 0; i < workers; ++i)
    mWorkers.emplace_back([this] { work(); });
}

void WorkQueue::work() {
  for (;;) {
    Taken taken;
    {
      MutexLock lock(mMutex);
      lock.wait(mChanged, [&]() HOST_REQUIRES(mMutex) {
        if (mStopping)
          return true;
        // Taking inside the predicate makes the check and the claim one step under the lock.
        taken = takeLocked();
        return taken.job != nullptr;
      });
      if (!taken.job)
        return;
    }
    Job::Next const next = taken.job->run();
    finish(std::move(taken), next);
  }
}

// Must not be called from a worker, since it joins them all. Running jobs are finished first, then
// the waiting ones are abandoned outside the lock.
void WorkQueue::stop() {
  std::vector<std::unique_ptr<Job>> left;
  {
    MutexLock lock(mMutex);
    mStopping = true;
    for (auto& click : mClicks)
      left.push_back(std::move(click));
    mClicks.clear();
    for (auto& [connection, line] : mLines) {
      for (Queued& queued : line.jobs)
        left.push_back(std::move(queued.job));
      line.jobs.clear();
    }
    mTurns.clear();
  }
  mChanged.notify_all();
  for (std::thread& worker : mWorkers)
    worker.join();
  mWorkers.clear();
  for (auto& job : left)
    job->abandon();
}

bool WorkQueue::idle() const {
  MutexLock lock(mMutex);
  return mQueued == 0 && mClicks.empty() && mRunning == 0;
}

}  // namespace ondrel::host
