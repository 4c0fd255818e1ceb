/*
 * Hands out job numbers from a shared counter to worker threads, or to the caller of `wait` when
 * there are none. The counter, the done flags and the stored errors are guarded by one mutex,
 * while the jobs themselves run outside it. An exception is kept under its job's number until
 * `wait` for that number rethrows it.
 */
#include "core/util/ParallelWork.h"

#include <algorithm>
#include <system_error>

namespace tavrin {

ParallelWork::ParallelWork(size_t count, size_t workers, std::function<void(size_t, size_t)> job)
    : count_(count), job_(std::move(job)), done_(count, 0), errors_(count) {
    // Never more threads than jobs: 8 workers and 3 jobs give 3, and 0 workers count as 1.
    const size_t threads = std::min(std::max<size_t>(workers, 1), count);
    if (threads <= 1) return;  // the calling thread runs the jobs in wait()
    threads_.reserve(threads);
    try {
        for (size_t worker = 0; worker < threads; ++worker) threads_.emplace_back([this, worker] { run(worker); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still finish every job; with none, wait() runs them.
    }
}

ParallelWork::~ParallelWork() {
    for (auto& thread : threads_) thread.join();
}

// An exception leaving a thread would end the program, so it is stored. Error and done flag change
// under one lock, so a waiter that sees the flag also sees the error.
void ParallelWork::runJob(size_t index, size_t worker) {
    std::exception_ptr error;
    try {
        job_(index, worker);
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard guard(mutex_);
        errors_[index] = error;
        done_[index] = 1;
    }
    finished_.notify_all();
}

void ParallelWork::run(size_t worker) {
    for (;;) {
        size_t index;
        {
            std::lock_guard guard(mutex_);
            if (next_ >= count_) return;
            index = next_++;
        }
        runJob(index, worker);
    }
}

// `index` must be below `count`. Waiting again for the same job rethrows its error again.
void ParallelWork::wait(size_t index) {
    if (threads_.empty()) {
        // Jobs run in order on the calling thread, up to the one asked for.
        for (;;) {
            size_t next;
            {
                std::lock_guard guard(mutex_);
                if (done_[index]) break;
                next = next_++;
            }
            runJob(next, 0);
        }
    } else {
        std::unique_lock guard(mutex_);
        finished_.wait(guard, [&] { return done_[index] != 0; });
    }
    std::exception_ptr error;
    {
        std::lock_guard guard(mutex_);
        error = errors_[index];
    }
    if (error) std::rethrow_exception(error);
}

void ParallelWork::forEach(size_t count, size_t workers, const std::function<void(size_t, size_t)>& job) {
    ParallelWork work(count, workers, job);
    std::exception_ptr first;
    // Goes on after an error, because without threads it is `wait` that runs the later jobs. The
    // error kept is the one with the lowest index, not the earliest in time.
    for (size_t index = 0; index < count; ++index) {
        try {
            work.wait(index);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace tavrin
