#pragma once
// Tesseract's C interface, opened at run time. The engine's library (and with it Leptonica and
// some fifty more) is loaded when the first engine starts, not with the program: most runs
// never read a page.
#include <tesseract/capi.h>

namespace tavrin {

class TesseractLibrary {
public:
    // The process's one copy, loaded on first use and kept (never closed, so engines that
    // outlive the program's statics can still end). Null when the library or one of its
    // functions is missing; a process tries once.
    static const TesseractLibrary* shared();

    // The named function of the library or one it loaded, or null.
    void* symbol(const char* name) const;

    decltype(&::TessBaseAPICreate) create = nullptr;
    decltype(&::TessBaseAPIDelete) destroy = nullptr;
    decltype(&::TessBaseAPIInit4) init = nullptr;
    decltype(&::TessBaseAPIEnd) end = nullptr;
    decltype(&::TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&::TessBaseAPISetImage) setImage = nullptr;
    decltype(&::TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&::TessBaseAPIRecognize) recognize = nullptr;
    decltype(&::TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&::TessBaseAPIClear) clear = nullptr;
    decltype(&::TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&::TessResultIteratorGetPageIteratorConst) pageIterator = nullptr;
    decltype(&::TessResultIteratorNext) next = nullptr;
    decltype(&::TessResultIteratorGetUTF8Text) text = nullptr;
    decltype(&::TessResultIteratorConfidence) confidence = nullptr;
    decltype(&::TessPageIteratorBoundingBox) boundingBox = nullptr;
    decltype(&::TessDeleteText) deleteText = nullptr;

private:
    static TesseractLibrary* load();
    void* handle_ = nullptr;
};

}  // namespace tavrin
