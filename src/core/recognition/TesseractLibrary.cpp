/*
 * Opens the Tesseract library at run time and fills a table of function pointers that the
 * recogniser calls through. The table is handed out only when every function was found, so callers
 * check the table once and not each pointer.
 */
#include "core/recognition/TesseractLibrary.h"

#include <dlfcn.h>
#include <memory>
#include <type_traits>

namespace tavrin {

TesseractLibrary* TesseractLibrary::load() {
    // RTLD_NOW makes unresolved functions fail here and not in the middle of a page; RTLD_LOCAL
    // keeps the library's symbols out of the global scope, so lookups go through the handle.
    void* handle = ::dlopen(TAVRIN_TESSERACT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto library = std::make_unique<TesseractLibrary>();
    library->handle_ = handle;
    bool complete = true;
    auto bind = [&](auto& function, const char* name) {
        // The cast takes its type from the member being filled, which capi.h declares.
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        complete = complete && function != nullptr;
    };
    bind(library->create, "TessBaseAPICreate");
    bind(library->destroy, "TessBaseAPIDelete");
    bind(library->init, "TessBaseAPIInit4");
    bind(library->end, "TessBaseAPIEnd");
    bind(library->setPageSegMode, "TessBaseAPISetPageSegMode");
    bind(library->setImage, "TessBaseAPISetImage");
    bind(library->setSourceResolution, "TessBaseAPISetSourceResolution");
    bind(library->recognize, "TessBaseAPIRecognize");
    bind(library->iterator, "TessBaseAPIGetIterator");
    bind(library->clear, "TessBaseAPIClear");
    bind(library->deleteIterator, "TessResultIteratorDelete");
    bind(library->pageIterator, "TessResultIteratorGetPageIteratorConst");
    bind(library->next, "TessResultIteratorNext");
    bind(library->text, "TessResultIteratorGetUTF8Text");
    bind(library->confidence, "TessResultIteratorConfidence");
    bind(library->boundingBox, "TessPageIteratorBoundingBox");
    bind(library->deleteText, "TessDeleteText");
    if (!complete) return nullptr;  // the library stays loaded
    return library.release();
}

const TesseractLibrary* TesseractLibrary::shared() {
    // The static is initialised once even when threads race here, and a null outcome is kept as
    // well.
    static const TesseractLibrary* const library = load();
    return library;
}

void* TesseractLibrary::symbol(const char* name) const {
    // On a handle, dlsym also searches the libraries loaded as its dependencies, which is how
    // EngineThreads reaches the OpenMP functions.
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace tavrin
