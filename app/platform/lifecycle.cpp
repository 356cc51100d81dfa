/*
 * Turns texts from the system or the command line into at most one program link, the first that
 * exchange::parse_link accepts. A link reaching the running program is parked in PENDING_LINK,
 * whose mutex guards both store and take, and the page is then signalled.
 */
#include "app/platform/lifecycle.hpp"

#include <algorithm>
#include <utility>

#include "tavix_core/text.hpp"

namespace ombrel_lib {

PendingLink PENDING_LINK;
std::atomic<bool> CLOSE_GUARD{false};

void PendingLink::store(exchange::Link link) {
    const std::lock_guard lock(mutex_);
    link_ = std::move(link);
}

std::optional<exchange::Link> PendingLink::take() {
    const std::lock_guard lock(mutex_);
    // Moving out of link_ alone would leave it engaged, so the exchange resets it and a second
    // take finds nothing.
    return std::exchange(link_, std::nullopt);
}

std::optional<exchange::Link> first_link(std::span<const std::string> texts) {
    for (const auto& text : texts) {
        if (auto link = exchange::parse_link(text)) return link;
    }
    return std::nullopt;
}

std::optional<exchange::Link> start_up_link(const std::optional<std::vector<std::string>>& reported_links,
                                            std::span<const std::string> arguments) {
    // A report without a program link falls through to the arguments.
    if (reported_links) {
        if (auto link = first_link(*reported_links)) return link;
    }
    // The first argument is the program's own path.
    for (const auto& argument : arguments.subspan(std::min<std::size_t>(1, arguments.size()))) {
        if (!tavix_core::text::valid_utf8(argument)) continue;
        if (auto link = exchange::parse_link(argument)) return link;
    }
    return std::nullopt;
}

bool handle_links(std::span<const std::string> links, Host& host) {
    auto link = first_link(links);
    if (!link) return false;
    // Stored before the event goes out, so a page that takes the link on hearing it finds it
    // there.
    PENDING_LINK.store(std::move(*link));
    host.emit("ombrel-link", nullptr);
    host.bring_to_front();
    return true;
}

}  // namespace ombrel_lib
