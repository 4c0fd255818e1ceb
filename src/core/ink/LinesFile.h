#pragma once
// The parser of the tablet's page ink files (versions 3, 5 and 6). Pure: bytes in, ink out.
#include "core/ink/ByteReader.h"
#include "core/ink/PageInk.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class LinesFile {
public:
    // Why a buffer is no readable page. Compared by case and payload; what() gives the case and
    // its values, such as "truncated(at: 43)" or "malformed(\"varuint overflow\")".
    class ParseError : public std::exception {
    public:
        enum class Kind { unsupportedVersion, truncated, malformed, notALinesFile };

        static ParseError unsupportedVersion(int64_t version);
        static ParseError truncated(int64_t at);
        static ParseError malformed(std::string text);
        static ParseError notALinesFile();

        Kind kind() const { return kind_; }
        int64_t value() const { return value_; }           // the version, or the offset of `truncated`
        const std::string& text() const { return text_; }  // the text of `malformed`
        const char* what() const noexcept override { return description_.c_str(); }
        bool operator==(const ParseError& other) const {
            return kind_ == other.kind_ && value_ == other.value_ && text_ == other.text_;
        }

    private:
        ParseError(Kind kind, int64_t value, std::string text);
        Kind kind_;
        int64_t value_;
        std::string text_;
        std::string description_;
    };

    // The version named by the 43-byte header, or none when the buffer does not start with one.
    static std::optional<int64_t> version(std::string_view bytes);

    // The whole page, or ParseError; never a partial page.
    static PageInk parse(std::string_view bytes);

    static constexpr size_t headerSize = 43;
    static constexpr std::string_view headerPrefix = "reMarkable .lines file, version=";
};

}  // namespace tavrin
