/*
 * Reads an ink file under a size limit and reports an oversized one as a parse error, letting
 * other file errors through unchanged.
 */
#include "core/ink/InkFile.h"

#include "core/ink/LinesFile.h"
#include "core/util/RegularFile.h"

namespace tavrin::InkFile {

std::string read(const std::filesystem::path& path) {
    try {
        return RegularFile::read(path, maxSize);
    } catch (const std::filesystem::filesystem_error& error) {
        if (RegularFile::isTooLarge(error)) throw LinesFile::ParseError::malformed("ink file larger than 64 MiB");
        throw;
    }
}

}  // namespace tavrin::InkFile
