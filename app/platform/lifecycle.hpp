#pragma once
#include <atomic>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/platform/host.hpp"
#include "app/platform/links.hpp"

// The program's life between start and end: the link waiting for the page, the close guard, and what
// happens when links or a second launch reach the running program.
namespace ombrel_lib {

// One program link waiting until the page takes it; a newer link replaces one not yet taken. The lock is
// held only for the store or the take.
class PendingLink {
public:
    void store(exchange::Link link);
    // The waiting link, leaving none.
    std::optional<exchange::Link> take();

private:
    std::mutex mutex_;
    std::optional<exchange::Link> link_;
};

extern PendingLink PENDING_LINK;

// Set when the page is ready to answer close requests itself; never cleared. Until then the window's close
// button closes the window at once, so a page that failed to start cannot trap the user.
extern std::atomic<bool> CLOSE_GUARD;

// The first text that is a program link.
std::optional<exchange::Link> first_link(std::span<const std::string> texts);

// The link the program was started with: the first among the links the system reported, else the first
// among the command-line arguments after the program's path (arguments that are not UTF-8 are passed
// over).
std::optional<exchange::Link> start_up_link(const std::optional<std::vector<std::string>>& reported_links,
                                            std::span<const std::string> arguments);

// Links delivered to the running program: the first program link waits in PENDING_LINK, the page hears
// "ombrel-link" and the window comes to the front. False, with nothing changed, when none is a link.
bool handle_links(std::span<const std::string> links, Host& host);

}  // namespace ombrel_lib
