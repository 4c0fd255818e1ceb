#pragma once
// The names of a notebook's files in the export folder and the Markdown of its day notes.
// Relative to the export folder: directory(of) holds "<safe name>.pdf", one
// "<yyyy-MM-dd> <safe name>.md" per day and "attachments/<imageName>" per sketch page.
#include "core/dating/DayGrouping.h"
#include "core/library/Notebook.h"
#include "core/notes/PageText.h"
#include "core/util/Date.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tavrin::NotebookExport {

// The longest safe name in bytes: room for the longest prefix and suffix a file name gets
// (a day's "yyyy-MM-dd " and ".md", or " p" and 19 digits and ".png") within 255 bytes.
inline constexpr size_t maxSafeNameBytes = 223;

// A name usable as one file or folder name: "/" and ":" become "-", white space and line
// breaks are trimmed from both ends, control characters become "-", a name that is empty or
// begins with "." gets "_" in front, and a name longer than maxSafeNameBytes is cut at a
// character boundary.
std::string safeName(std::string_view name);

// The notebook's folder relative to the export folder: its safe folder pieces and safe name
// joined by "/". A `suffix` is appended to the last piece, whose name is shortened first when
// both would not fit in 255 bytes.
std::string directory(const Notebook& notebook, std::string_view suffix = {});

// The day of `date` as "yyyy-MM-dd" in `timeZone` (an IANA id; empty for the local zone).
std::string dayString(Date date, std::string_view timeZone = {});

// `name` percent-encoded for a Markdown link: every byte of a character other than an ASCII
// letter or digit or one of !$&'()*+,-./:=_~@ as "%XX"; text that is not valid UTF-8 is
// returned unchanged.
std::string encode(std::string_view name);

// "<safe name> pNN.png", the page number with at least two digits.
std::string imageName(const Notebook& notebook, int64_t page);

// The whole day note: front matter, title line, and one part per page of the day. `texts`
// maps page numbers to pages; a missing page counts as empty and no sketch.
std::string markdown(const Notebook& notebook, const DayGrouping::Day& day, const std::map<int64_t, PageText>& texts,
                     bool pdf, std::string_view timeZone = {});

}  // namespace tavrin::NotebookExport
