/*
 * Turns notebook names into file and folder names and writes the Markdown note of one day. Names
 * pass through safeName before they become part of a path, and link targets are built from the
 * same names and then percent-encoded, so links and files agree. The functions keep no state and
 * touch no files; they only return strings. The links are relative, which requires the note, the
 * PDF and the attachments folder to share the notebook's directory.
 */
#include "core/notes/NotebookExport.h"

#include "core/util/Calendar.h"
#include "core/util/Unicode.h"

#include <unicode/utf8.h>
#include <cstdio>

namespace tavrin::NotebookExport {
namespace {

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutAtCharacter(std::string text, size_t limit) {
    // Example with limit 223: if a three-byte character starts at byte 222, byte 223 is a
    // continuation byte, so `end` steps back to 222 and the whole character is dropped.
    if (text.size() <= limit) return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Inner double quotes become single ones, so they cannot end the quoted front matter value early.
std::string inQuotes(std::string_view text) {
    std::string result = "\"";
    for (char c : text) result += c == '"' ? '\'' : c;
    return result + "\"";
}

bool allowedInLink(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!$&'()*+,-./:=_~@").find(static_cast<char>(c)) != std::string_view::npos;
}

bool validUTF8(std::string_view text) {
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        UChar32 c;
        // U8_NEXT moves `offset` past the sequence it reads and sets `c` negative when that
        // sequence is malformed.
        U8_NEXT(text.data(), offset, length, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace

std::string safeName(std::string_view name) {
    std::string replaced(name);
    for (char& c : replaced)
        if (c == '/' || c == ':') c = '-';
    // Trimming comes before the control characters are replaced; otherwise a line feed at the end
    // would survive as "-".
    std::string result = Unicode::trimmed(replaced);
    // Control characters (a tab or line feed inside the name) would make file names that
    // shells, note tools and sync services handle badly.
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '-';
    // The underscore goes in before the cut, so it counts towards the limit. "..", for example,
    // becomes "_..", which no longer means the parent folder.
    if (result.empty() || result.front() == '.') result.insert(0, "_");
    return cutAtCharacter(std::move(result), maxSafeNameBytes);
}

std::string directory(const Notebook& notebook, std::string_view suffix) {
    std::string result;
    std::string_view folder = notebook.folder;
    size_t start = 0;
    // Empty pieces are skipped, so "/" adds nothing and "/Work/2024" gives "Work/2024/". The
    // condition is `<=` because `start` may equal the size after a trailing slash.
    while (start <= folder.size()) {
        size_t end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        if (end > start) result += safeName(folder.substr(start, end - start)) + "/";
        start = end + 1;
    }
    // safeName already stops at 223 bytes, so the name is shortened further only for suffixes
    // longer than 32 bytes.
    const size_t room = suffix.size() < 255 ? 255 - suffix.size() : 0;
    return result + cutAtCharacter(safeName(notebook.name), room) + std::string(suffix);
}

std::string dayString(Date date, std::string_view timeZone) {
    return Calendar::dayKey(date, timeZone);
}

std::string encode(std::string_view name) {
    if (!validUTF8(name)) return std::string(name);
    std::string result;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (allowedInLink(byte)) {
            result += c;
        } else {
            // Room for "%", two hex digits and the terminating null; a space becomes "%20".
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            result += escaped;
        }
    }
    return result;
}

std::string imageName(const Notebook& notebook, int64_t page) {
    char number[32];
    std::snprintf(number, sizeof number, "%02lld", static_cast<long long>(page));
    return safeName(notebook.name) + " p" + number + ".png";
}

// Each page of the day gets its heading even when it has no text, sketch or PDF link.
std::string markdown(const Notebook& notebook, const DayGrouping::Day& day, const std::map<int64_t, PageText>& texts,
                     bool pdf, std::string_view timeZone) {
    const std::string dayText = dayString(day.date, timeZone);
    std::string pageList;
    for (const auto& page : day.pages) {
        if (!pageList.empty()) pageList += ", ";
        pageList += std::to_string(page.number);
    }
    std::string note = "---\n";
    note += "date: " + dayText + "\n";
    note += "notebook: " + inQuotes(notebook.name) + "\n";
    note += "path: " + inQuotes(notebook.path()) + "\n";
    note += "pages: [" + pageList + "]\n";
    note += std::string("dated: ") + (day.written ? "written" : "changed") + "\n";
    note += "tavrin_id: " + notebook.id + "\n";
    note += "---\n\n";
    note += "# " + notebook.name + " \u2014 " + dayText + "\n";

    // The extension is added before encoding, and the result is shared by all pages, which differ
    // only in the "#page=" part.
    const std::string pdfLink = encode(safeName(notebook.name) + ".pdf");
    for (const auto& page : day.pages) {
        const std::string n = std::to_string(page.number);
        const auto found = texts.find(page.number);
        const std::string text = found == texts.end() ? std::string() : Unicode::trimmed(found->second.text);
        const bool sketch = found != texts.end() && found->second.sketch;
        note += "\n## Page " + n + "\n\n";
        if (!text.empty()) note += text + "\n\n";
        if (sketch) note += "![Page " + n + "](attachments/" + encode(imageName(notebook, page.number)) + ")\n\n";
        if (pdf) note += "[Page " + n + " in the PDF](" + pdfLink + "#page=" + n + ")\n";
    }
    return note;
}

}  // namespace tavrin::NotebookExport
