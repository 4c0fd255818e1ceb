#include "core/recognition/EngineThreads.h"

#include "core/recognition/TesseractLibrary.h"

namespace tavrin {

EngineThreads& EngineThreads::of(const TesseractLibrary& library) {
    // One runtime per process, loaded with the one library; so one budget.
    static EngineThreads budget(library);
    return budget;
}

// Looked up among the engine's libraries: an engine built without OpenMP has nothing to adjust.
EngineThreads::EngineThreads(const TesseractLibrary& library)
    : setDynamic_(reinterpret_cast<SetInt>(library.symbol("omp_set_dynamic"))),
      setThreads_(reinterpret_cast<SetInt>(library.symbol("omp_set_num_threads"))),
      processors_(reinterpret_cast<GetInt>(library.symbol("omp_get_num_procs"))) {}

// The OpenMP threads spin while they wait. On a busy machine that turns a fraction of a second
// into minutes, so the threads that read pages let the runtime choose fewer threads when the
// load is high (its dynamic mode). Both settings belong to the calling thread.
void EngineThreads::configureCallingThread(bool alone) {
    thread_local bool dynamicSet = false;
    thread_local int current = 0;
    if (!dynamicSet) {
        dynamicSet = true;
        if (setDynamic_) setDynamic_(1);
    }
    if (!setThreads_ || !processors_) return;
    const int wanted = alone ? processors_() : 1;
    if (wanted > 0 && wanted != current) {
        setThreads_(wanted);
        current = wanted;
    }
}

EngineThreads::Page::Page(EngineThreads& budget) : budget_(budget) {
    const bool alone = budget_.pagesInFlight_.fetch_add(1) + 1 == 1;
    budget_.configureCallingThread(alone);
}

EngineThreads::Page::~Page() {
    budget_.pagesInFlight_.fetch_sub(1);
}

}  // namespace tavrin
