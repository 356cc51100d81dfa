/*
 * Keeps the custom ingredient list, the path and last seen version of its file, and the writing of
 * that file under three separate mutexes. A save takes a snapshot of the list first and writes it
 * afterwards with the list unlocked, so readers do not wait for the disk.
 */
#include "app/formulation/app_state.hpp"

#include "app/formulation/custom_store.hpp"
#include "app/platform/library.hpp"

namespace ombrel_lib {

CustomSnapshot AppState::custom_snapshot() const {
    // One lock covers both values, so the generation matches the text it is returned with.
    const std::lock_guard lock(custom_store_);
    return {custom_file_text(custom_file_), custom_generation_};
}

std::optional<std::filesystem::path> AppState::custom_file_path() const {
    const std::lock_guard lock(custom_path_lock_);
    return custom_path_;
}

void AppState::set_custom_file_path(std::filesystem::path path) {
    const std::lock_guard lock(custom_path_lock_);
    custom_path_ = std::move(path);
}

std::optional<library::FileVersion> AppState::custom_file_seen() const {
    const std::lock_guard lock(custom_path_lock_);
    return custom_seen_;
}

void AppState::set_custom_file_seen(std::optional<library::FileVersion> version) {
    const std::lock_guard lock(custom_path_lock_);
    custom_seen_ = version;
}

tavix_core::Result<void> AppState::write_custom_file(const std::filesystem::path& path,
                                                     const CustomSnapshot& snapshot) {
    // Held through the write, so no other snapshot can land between the comparison and the rename.
    // If generation 6 is written first, generation 5 then returns success untouched.
    const std::lock_guard turn(custom_write_);
    // The file already holds a later list, which includes this snapshot's change.
    if (snapshot.generation < written_generation_) return tavix_core::ok();
    // A failure leaves written_generation_ unchanged, so the same snapshot can be tried again.
    if (auto written = library::write_atomic(path, snapshot.bytes); !written) return written;
    written_generation_ = snapshot.generation;
    return tavix_core::ok();
}

}  // namespace ombrel_lib
