/*
 * Runs numbered jobs on worker threads, or on the calling thread when one worker is enough, and
 * lets callers wait for a single job. The mutex guards the next number to hand out and the done
 * flags; jobs themselves run unlocked.
 */
#include "core/notes/ParallelWork.h"

#include <algorithm>

namespace tavrin {

ParallelWork::ParallelWork(size_t count, size_t workers, std::function<void(size_t, size_t)> job)
    : count_(count), job_(std::move(job)), done_(count, 0) {
    // 8 workers for 3 jobs give 3 threads; 0 workers count as 1.
    size_t threads = std::min(std::max<size_t>(workers, 1), count);
    if (threads <= 1) return;  // the calling thread runs the jobs in wait()
    threads_.reserve(threads);
    for (size_t worker = 0; worker < threads; ++worker) threads_.emplace_back([this, worker] { run(worker); });
}

ParallelWork::~ParallelWork() {
    // Workers leave only when no number is left, so destruction waits for all threaded jobs.
    for (auto& thread : threads_) thread.join();
}

void ParallelWork::run(size_t worker) {
    for (;;) {
        size_t index;
        {
            std::lock_guard guard(mutex_);
            if (next_ >= count_) return;
            index = next_++;
        }
        job_(index, worker);
        {
            std::lock_guard guard(mutex_);
            done_[index] = 1;
        }
        // Waiters may want different indexes, so all are woken.
        finished_.notify_all();
    }
}

void ParallelWork::wait(size_t index) {
    // On a new object wait(2) runs jobs 0, 1 and 2; a later wait(1) returns at once.
    if (threads_.empty()) {
        // Jobs run in order on the calling thread, up to the one asked for.
        while (true) {
            size_t next;
            {
                std::lock_guard guard(mutex_);
                if (done_[index]) return;
                next = next_++;
            }
            job_(next, 0);
            std::lock_guard guard(mutex_);
            done_[next] = 1;
        }
    }
    std::unique_lock guard(mutex_);
    finished_.wait(guard, [&] { return done_[index] != 0; });
}

void ParallelWork::forEach(size_t count, size_t workers, const std::function<void(size_t, size_t)>& job) {
    ParallelWork work(count, workers, job);
    for (size_t index = 0; index < count; ++index) work.wait(index);
}

}  // namespace tavrin
