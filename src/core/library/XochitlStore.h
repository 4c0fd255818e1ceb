#pragma once
// Reads one folder in the tablet's document-store layout ("<id>.metadata", "<id>.content",
// "<id>/<page id>.rm") into notebooks. It only reads.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/library/Notebook.h"
#include "core/util/Date.h"

namespace tavrin {

struct XochitlStore {
    // One document of the store: the id and its ".metadata" object.
    struct Entry {
        std::string id;
        nlohmann::json meta;
        std::string name() const;    // "visibleName", else the id
        bool isDeleted() const;      // "deleted" is true
        std::string parent() const;  // "parent", else ""
    };

    // `boundary`: the folder no file may be read outside of through a symbolic link
    // (the library folder); `dir` itself when absent.
    explicit XochitlStore(std::filesystem::path dir, std::optional<std::filesystem::path> boundary = std::nullopt);

    std::filesystem::path dir;
    std::optional<std::filesystem::path> boundary;

    // Every notebook of the store that is neither deleted nor in the trash, in no defined
    // order. Throws std::filesystem::filesystem_error only when `dir` cannot be listed.
    std::vector<Notebook> notebooks() const;

    // The page ids of a ".content" object in page order. Ids that could name a path
    // outside the notebook's folder (holding "/" or NUL, or "." or "..") are left out.
    static std::vector<std::string> pageIds(const nlohmann::json& content);
    // The pages' own change dates, by page id (from "cPages" only).
    static std::map<std::string, Date> pageModified(const nlohmann::json& content);

    // "/" or "/Outer/Inner" for the entry; absent when it lies in the trash, below a
    // deleted folder, or its chain of parents loops.
    static std::optional<std::string> folder(const Entry& entry, const std::map<std::string, Entry>& entries);
};

}  // namespace tavrin
