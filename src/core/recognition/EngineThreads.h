#pragma once
// How many OpenMP threads the engines of this process use. The engine runs parts of each pass
// on OpenMP threads; the runtime and its settings are per process (per calling thread for the
// thread count), so the budget is one object per process that every engine reports its pages
// to.
#include <atomic>

namespace tavrin {

class TesseractLibrary;

class EngineThreads {
public:
    // The budget over the OpenMP runtime that `library` loaded.
    static EngineThreads& of(const TesseractLibrary& library);

    // Marks one page as being read on the calling thread for its lifetime, and sets the calling
    // thread's OpenMP thread count for it: every core while it is the only page in flight, one
    // thread while other engines read pages too (they already fill the cores, and further
    // threads per engine only make them wait on each other).
    class Page {
    public:
        explicit Page(EngineThreads& budget);
        ~Page();
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;

    private:
        EngineThreads& budget_;
    };

private:
    explicit EngineThreads(const TesseractLibrary& library);
    void configureCallingThread(bool alone);

    using SetInt = void (*)(int);
    using GetInt = int (*)();
    SetInt setDynamic_ = nullptr;
    SetInt setThreads_ = nullptr;
    GetInt processors_ = nullptr;
    std::atomic<int> pagesInFlight_{0};
};

}  // namespace tavrin
