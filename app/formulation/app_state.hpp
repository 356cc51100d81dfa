#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/store_lock.hpp"

// The state the program holds for the command handlers: the user's custom ingredients and the file
// they live in.
namespace ombrel_lib {

// Custom ingredient ids start here; every id below is a position in the built-in list.
inline constexpr std::uint64_t FIRST_CUSTOM_ID = 1'000'000;

// One custom ingredient as the user saved it; also its object in custom_ingredients.json.
struct CustomRecord {
    std::uint64_t id = 0;  // FIRST_CUSTOM_ID + the counter it was given
    std::string name;      // as typed, trimmed
    std::string formula;   // as typed, trimmed; read with parse_formula
    double dhf_cal_g = 0.0;
    double density_g_cc = 0.0;  // 0 when the density is not known
    std::string category;       // a category name as stored, not checked when read from the file
};

// The whole store, and the document of custom_ingredients.json.
struct CustomFile {
    std::uint64_t next_id = 0;  // the counter of the next new id; never goes down
    std::vector<CustomRecord> items;
};

// The list as it stood at one moment, written as the file's bytes, and which change it follows.
struct CustomSnapshot {
    std::string bytes;
    std::uint64_t generation = 0;
};

// Two locks, never held together, neither held during file work or an engine computation:
// `custom_store` over the list and its next id, `custom_path` over the file's path. A third, taken alone,
// makes the writes of the file take turns.
class AppState {
public:
    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // Runs `read(const CustomFile&)` under `custom_store`. Copy what you keep: nothing it returns may
    // refer into the list.
    template <class Read>
    auto read_custom(Read&& read) const {
        const std::lock_guard lock(custom_store_);
        return std::forward<Read>(read)(custom_file_);
    }

    // Runs `change(CustomFile&)` under `custom_store`. Every call counts as a new state of the list,
    // whether or not it changed anything, so a later write never loses to an earlier one.
    template <class Change>
    auto change_custom(Change&& change) {
        const std::lock_guard lock(custom_store_);
        ++custom_generation_;
        return std::forward<Change>(change)(custom_file_);
    }

    // The list as pretty JSON, made under `custom_store`.
    CustomSnapshot custom_snapshot() const;

    // Under `custom_path`: nothing until start-up has found the application data folder.
    std::optional<std::filesystem::path> custom_file_path() const;
    void set_custom_file_path(std::filesystem::path path);

    // Writes the snapshot to `path` through a flushed temporary file and a rename, unless a snapshot of a
    // later state has already been written; the error of a failed write.
    tavix_core::Result<void> write_custom_file(const std::filesystem::path& path, const CustomSnapshot& snapshot);

    // Under `custom_path`: the version of the file this process last read or wrote (nothing for no file),
    // so that a version another process wrote since is read in before the next change.
    std::optional<library::FileVersion> custom_file_seen() const;
    void set_custom_file_seen(std::optional<library::FileVersion> version);

private:
    mutable std::mutex custom_store_;
    CustomFile custom_file_;
    std::uint64_t custom_generation_ = 0;

    mutable std::mutex custom_path_lock_;
    std::optional<std::filesystem::path> custom_path_;
    std::optional<library::FileVersion> custom_seen_;

    std::mutex custom_write_;
    std::uint64_t written_generation_ = 0;
};

}  // namespace ombrel_lib
