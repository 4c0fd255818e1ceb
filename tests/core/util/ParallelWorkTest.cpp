/*
 * Checks that each job runs exactly once on a numbered worker, and that a job's exception reaches
 * the caller without stopping the other jobs. forEach handles a whole batch, while a ParallelWork
 * object lets the caller wait for single jobs by index.
 */
#include "core/util/ParallelWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tavrin {
namespace {

TEST(ParallelWork, RunsEveryJobOnceOnItsWorkers) {
    for (size_t workers : {size_t{1}, size_t{4}}) {
        std::vector<std::atomic<int>> runs(100);
        std::atomic<size_t> highestWorker{0};
        ParallelWork::forEach(100, workers, [&](size_t index, size_t worker) {
            ++runs[index];
            size_t seen = highestWorker.load();
            // Keeps the maximum without a lock: a failed exchange reloads seen, so the loop ends
            // once this number or a higher one is stored.
            while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
            }
        });
        for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
        // Workers count from 0, so four workers give at most 3.
        EXPECT_LT(highestWorker.load(), workers);
    }
}

TEST(ParallelWork, WaitRethrowsTheJobsErrorAndTheOthersStillRun) {
    for (size_t workers : {size_t{1}, size_t{3}}) {
        std::atomic<int> runs{0};
        ParallelWork work(10, workers, [&](size_t index, size_t) {
            ++runs;
            if (index == 4) throw std::runtime_error("job 4");
        });
        for (size_t index = 0; index < 4; ++index) EXPECT_NO_THROW(work.wait(index));
        // The error belongs to job 4 alone; the waits for other jobs return normally.
        EXPECT_THROW(work.wait(4), std::runtime_error);
        work.wait(9);
        EXPECT_EQ(runs.load(), 10);
    }
    EXPECT_THROW(ParallelWork::forEach(5, 2,
                                       [](size_t index, size_t) {
                                           if (index == 3) throw std::logic_error("x");
                                       }),
                 std::logic_error);
}

}  // namespace
}  // namespace tavrin
