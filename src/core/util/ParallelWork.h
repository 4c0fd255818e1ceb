#pragma once
// Runs numbered jobs on a few threads while the calling thread takes the results in job order.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrin {

class ParallelWork {
public:
    // `job(index, worker)` runs once for every index below `count`, on at most `workers`
    // threads; `worker` (below `workers`) names the thread, so per-worker resources need no lock.
    // With one worker or one job, no thread is started and wait() runs the jobs.
    ParallelWork(size_t count, size_t workers, std::function<void(size_t index, size_t worker)> job);
    // Waits for every job.
    ~ParallelWork();
    ParallelWork(const ParallelWork&) = delete;
    ParallelWork& operator=(const ParallelWork&) = delete;

    // Blocks until job `index` has run (running it here when no thread is started), and
    // rethrows what that job threw.
    void wait(size_t index);

    // Runs every job and returns when all are done; then rethrows the first job's error.
    static void forEach(size_t count, size_t workers, const std::function<void(size_t index, size_t worker)>& job);

private:
    void run(size_t worker);
    void runJob(size_t index, size_t worker);

    size_t count_;
    std::function<void(size_t, size_t)> job_;
    std::mutex mutex_;
    std::condition_variable finished_;
    size_t next_ = 0;
    std::vector<char> done_;
    std::vector<std::exception_ptr> errors_;
    std::vector<std::thread> threads_;
};

}  // namespace tavrin
