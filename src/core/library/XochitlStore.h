#pragma once
// Reads one folder in the tablet's document-store layout ("<id>.metadata", "<id>.content",
// "<id>/<page id>.rm") into notebooks. It only reads.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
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

    // Pages one notebook may declare, far above any real notebook; later ones are left out.
    static constexpr size_t maxPages = 100'000;
    // A ".metadata" or ".content" file above this size counts as missing.
    static constexpr uintmax_t maxDocumentSize = uintmax_t{64} << 20;

    // Every notebook of the store that is neither deleted nor in the trash, in no defined
    // order. Documents whose id could name a path outside the store ("." or "..") are left
    // out, and only regular files (or links to them inside the boundary) are opened: a FIFO
    // or device is never waited on. Throws std::filesystem::filesystem_error only when `dir`
    // cannot be listed.
    std::vector<Notebook> notebooks() const;

    // Whether a document or page id names no path outside its folder: not "." or "..", and
    // holding neither "/" nor NUL.
    static bool isSafeId(std::string_view id);

    // The page ids of a ".content" object in page order, at most maxPages. Ids that are not
    // safe are left out.
    static std::vector<std::string> pageIds(const nlohmann::json& content);
    // The pages' own change dates, by page id (from "cPages" only).
    static std::map<std::string, Date> pageModified(const nlohmann::json& content);

    // "/" or "/Outer/Inner" for the entry; absent when it lies in the trash, below a
    // deleted folder, or its chain of parents loops.
    static std::optional<std::string> folder(const Entry& entry, const std::map<std::string, Entry>& entries);
};

}  // namespace tavrin
