#pragma once
// The terminal text of every record a command prints, without the final line end. Numbers
// are written without any locale.
#include "cli/StatusRecords.h"
#include "core/export/ExportReport.h"
#include "core/learning/Learning.h"
#include "core/notes/NotebookSummary.h"
#include "core/notes/PageText.h"
#include "core/notes/Reports.h"
#include "core/notes/ReviewItem.h"
#include "core/notes/SearchResult.h"
#include "core/util/Date.h"

#include <string>
#include <vector>

namespace tavrin::cli::TextForms {

std::string sync(const SyncReport& report);
// `host` is the tablet's host of the run.
std::string deviceConnect(const SyncReport& report, const std::string& host);
std::string exportReport(const ExportReport& report);
std::string index(const IndexReport& report);
std::string list(const std::vector<NotebookSummary>& notebooks);
std::string search(const SearchResult& result);
std::string read(const std::vector<PageText>& pages);
std::string page(const PageText& page);
std::string deviceStatus(const DeviceStatus& status);
std::string correctWithAI(const AutoCorrectReport& report);
std::string aiRun(const AutoCorrectReport& report);
std::string status(const LibraryStatus& status);
std::string review(const std::vector<ReviewItem>& items);
std::string learning(const LearningReport& report);
std::string vocabulary(const std::vector<std::string>& words);
std::string lines(const std::vector<std::string>& words);  // `ai models`
std::string aiStatus(const AIStatus& status);
// The settings file's bytes as UTF-8, invalid sequences replaced.
std::string configFile(const std::string& bytes);

// "2025-03-01 09:30:00 +0000".
std::string utcTimestamp(Date date);
// printf's "%.1f" in the C locale: one decimal, a point as decimal sign.
std::string oneDecimal(double value);

}  // namespace tavrin::cli::TextForms
