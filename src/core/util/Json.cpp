#include "core/util/Json.h"

#include <cmath>
#include <vector>

namespace tavrin::Json {
namespace {

std::string escapeSlashes(std::string text) {
    // Outside texts JSON holds no "/", so every slash in the output belongs to a text.
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string dump(const nlohmann::json& value, int indent, Slashes slashes) {
    auto text = value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    return slashes == Slashes::escaped ? escapeSlashes(std::move(text)) : text;
}

bool nestsTooDeep(std::string_view text, size_t maxDepth) {
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

std::string pretty(const nlohmann::json& value, Slashes slashes) {
    return dump(value, 2, slashes);
}

std::string compact(const nlohmann::json& value, Slashes slashes) {
    return dump(value, -1, slashes);
}

std::optional<nlohmann::json> parse(std::string_view text, size_t maxDepth) {
    if (nestsTooDeep(text, maxDepth)) return std::nullopt;
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<nlohmann::json> parseBounded(std::string_view text, size_t maxElements, size_t maxDepth) {
    if (nestsTooDeep(text, maxDepth)) return std::nullopt;
    struct Container {
        bool array;
        size_t elements;
    };
    std::vector<Container> open;
    // Whether the value just read is kept: only an array's first `maxElements` elements are.
    auto keepInParent = [&] {
        if (open.empty() || !open.back().array) return true;
        return ++open.back().elements <= maxElements;
    };
    using Event = nlohmann::json::parse_event_t;
    auto callback = [&](int, Event event, nlohmann::json&) {
        switch (event) {
            case Event::object_start:
                open.push_back({false, 0});
                return true;
            case Event::array_start:
                open.push_back({true, 0});
                return true;
            case Event::key:
                return true;
            case Event::value:
                return keepInParent();
            case Event::object_end:
            case Event::array_end:
                open.pop_back();
                return keepInParent();
        }
        return true;
    };
    auto value = nlohmann::json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

const nlohmann::json& member(const nlohmann::json& object, std::string_view key) {
    static const nlohmann::json null;
    if (!object.is_object()) return null;
    auto found = object.find(key);
    return found == object.end() ? null : *found;
}

std::optional<int64_t> int64Value(const nlohmann::json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(number);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
            number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<int64_t>(number);
    }
    return std::nullopt;
}

}  // namespace tavrin::Json
