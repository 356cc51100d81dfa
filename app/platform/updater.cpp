/*
 * Finds out whether a newer version is offered, and downloads, verifies and installs it. prepare()
 * tests the settings and gives an HttpUpdater; its check() turns the endpoint's JSON into an
 * Offer, and download_and_install() takes that Offer, writing the program only after the signature
 * and the version it names have passed. Both go through fetch(), which gathers the response in
 * memory by way of take_piece(). check_update() and install_update() run these steps for the
 * commands, each beginning with a new check, so an install never relies on an offer shown earlier.
 */
#include "app/platform/updater.hpp"

#include <charconv>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform/config.hpp"
#include "app/platform/library.hpp"
#include "app/platform/minisign.hpp"
#include "app/platform/network_library.hpp"

namespace ombrel_lib {

json::Value to_json(const UpdateInfo& info) {
    json::Value value = json::Value::object();
    value["version"] = info.version;
    value["current"] = info.current;
    value["notes"] = info.notes;
    return value;
}

namespace update {
namespace {

// The endpoint's answer is a few lines; the program a few tens of megabytes.
constexpr std::uint64_t answer_limit = 1U << 20;
// The package is held in memory whole until it is verified, so this limit (1 GiB) also bounds the
// memory a download can take.
constexpr std::uint64_t package_limit = 1ULL << 30;

// The key that check() looks up under "platforms" in the answer, so it must match the endpoint's
// spelling exactly.
constexpr std::string_view platform_name =
#if defined(__x86_64__)
    "linux-x86_64";
#elif defined(__aarch64__)
    "linux-aarch64";
#else
    "linux-unknown";
#endif

// A version's parts for ordering: the numbers, and the pre-release identifiers (none for a release).
struct Version {
    std::vector<std::uint64_t> numbers;
    // These are views into the text given to read_version(), which must outlive the Version.
    std::vector<std::string_view> pre_release;
};

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Nothing for text that is empty, holds anything but digits, or exceeds 64 bits; the digit test
// comes first because from_chars alone would accept "12ab" up to the letters.
std::optional<std::uint64_t> numeric_identifier(std::string_view text) {
    if (!all_digits(text)) return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Keeps empty parts, and gives one part when there is no separator. read_version() relies on this
// to refuse "1..3" and "1.2.3-", whose empty parts would otherwise vanish.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// "1.2.3", "v1.2.3", "1.2.3-beta.2", "1.2.3+build.5".
std::optional<Version> read_version(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // Build metadata has no rank and may itself contain a hyphen, as in "1.2.3+a-b", so it is cut
    // off before the search for the pre-release. Without a '+' the text stays whole.
    text = text.substr(0, text.find('+'));
    Version version;
    const auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        version.pre_release = split(text.substr(dash + 1), '.');
        for (const auto identifier : version.pre_release) {
            if (identifier.empty()) return std::nullopt;
        }
        text = text.substr(0, dash);
    }
    const auto numbers = split(text, '.');
    if (numbers.size() != 3) return std::nullopt;
    for (const auto part : numbers) {
        const auto number = numeric_identifier(part);
        if (!number) return std::nullopt;
        version.numbers.push_back(*number);
    }
    return version;
}

int compare_identifiers(std::string_view a, std::string_view b) {
    const auto number_a = numeric_identifier(a);
    const auto number_b = numeric_identifier(b);
    // Compared as numbers, "2" comes before "11"; compared as text it would come after it.
    if (number_a && number_b) return *number_a < *number_b ? -1 : *number_a > *number_b ? 1 : 0;
    // Numeric identifiers rank below alphanumeric ones.
    if (number_a) return -1;
    if (number_b) return 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

using tavix_core::fail;

// What fetch() shares with take_piece() through libcurl's user pointer. It lives on the stack of
// fetch(), and on_piece is null when nobody follows the progress.
struct Transfer {
    const network::Library* net = nullptr;
    CURL* handle = nullptr;
    std::string body;
    std::uint64_t limit = 0;
    const PieceSink* on_piece = nullptr;
    bool too_long = false;
};

std::size_t take_piece(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Tested before the piece is added, so the body never grows past the limit. Returning fewer
    // bytes than were given makes libcurl abort the transfer, and too_long tells fetch() the
    // reason.
    if (transfer.body.size() + length > transfer.limit) {
        transfer.too_long = true;
        return 0;
    }
    transfer.body.append(data, length);
    if (transfer.on_piece != nullptr) {
        // libcurl reports -1 when the response does not state its length; the sink then receives
        // no total. An exception from the sink must not leave this function, since libcurl's C
        // code is its caller.
        curl_off_t total = -1;
        transfer.net->easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
        try {
            (*transfer.on_piece)(length, total >= 0 ? std::optional(static_cast<std::uint64_t>(total)) : std::nullopt);
        } catch (...) {
            // Progress is for the eye only; the download goes on.
        }
    }
    return length;
}

// A missing member and one that is not a string both give an empty view, so callers need only test
// for empty. The view points into `object`, which must stay alive and unchanged while it is used.
std::string_view text_member(const json::Value& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return {};
    return found->get_ref<const std::string&>();
}

// The address is fetched over HTTPS, or plain HTTP when the settings allow it (tests on the loopback).
Result<void> check_address(const Settings& settings, const std::string& address) {
    const bool https = address.starts_with("https://");
    if (!https && (settings.https_only || !address.starts_with("http://"))) {
        return fail("the address " + address + " is not an HTTPS address");
    }
    return tavix_core::ok();
}

class HttpUpdater final : public Updater {
public:
    HttpUpdater(Settings settings, const network::Library& net, const minisign::PublicKey& key)
        : settings_(std::move(settings)), net_(net), key_(key) {}

    Result<std::optional<Offer>> check() override {
        const auto body = fetch(settings_.endpoint, answer_limit, nullptr);
        if (!body) return body.error();
        auto parsed = json::parse_document(*body);
        if (!parsed) return fail("the update server's answer is not JSON: " + parsed.error().message);
        const json::Value answer = std::move(parsed->value);
        if (!answer.is_object()) return fail("the update server's answer is not a JSON object");
        const std::string version(text_member(answer, "version"));
        if (version.empty()) return fail("the update server's answer names no version");
        // prepare() has already refused a running version that cannot be read, so nothing here
        // means the offered version is at fault.
        const auto order = compare_versions(version, settings_.current_version);
        if (!order) return fail("the update server offers \"" + version + "\", which is not a version");
        // Returns before the platforms are looked at: an answer that is not newer is no error even
        // if it lists no package for this platform.
        if (*order <= 0) return std::optional<Offer>();

        const json::Value* package = nullptr;
        if (const auto platforms = answer.find("platforms"); platforms != answer.end() && platforms->is_object()) {
            const auto entry = platforms->find(settings_.platform);
            if (entry != platforms->end() && entry->is_object()) package = &*entry;
        }
        if (package == nullptr) return fail("the update server offers no package for " + settings_.platform);
        Offer offer{version, settings_.current_version, std::nullopt, std::string(text_member(*package, "url")), {}};
        if (offer.url.empty()) return fail("the update server names no download for " + settings_.platform);
        auto signature = minisign::decode_base64(text_member(*package, "signature"));
        if (!signature || signature->empty()) {
            return fail("the update server gives no readable signature for " + settings_.platform);
        }
        offer.signature = std::move(*signature);
        if (const auto notes = answer.find("notes"); notes != answer.end() && notes->is_string()) {
            offer.notes = notes->get<std::string>();
        }
        return std::optional<Offer>(std::move(offer));
    }

    Result<void> download_and_install(const Offer& offer, const PieceSink& on_piece) override {
        // prepare() checked only the endpoint's address; this one comes from the endpoint's answer
        // and needs its own check.
        if (auto address = check_address(settings_, offer.url); !address) return address;
        const auto package = fetch(offer.url, package_limit, &on_piece);
        if (!package) return package.error();
        if (auto verified = minisign::verify(key_, *package, offer.signature); !verified) return verified;
        // The answer's version is not signed: only the trusted comment binds a build to its version, so an
        // older signed build cannot be offered as a newer one.
        const auto signed_as = minisign::signed_version(offer.signature);
        if (!signed_as) return fail("the signature does not name the version it signs");
        if (*signed_as != offer.version) {
            return fail("the signature is for version " + *signed_as + ", not the offered " + offer.version);
        }
        // Reached only when the signature fits the bytes and names the offered version; any
        // failure above returns with the installed program untouched.
        return library::write_atomic(settings_.program, *package, {.executable = true});
    }

private:
    Result<std::string> fetch(const std::string& address, std::uint64_t limit, const PieceSink* on_piece) const {
        const network::Library& net = net_;
        std::unique_ptr<CURL, void (*)(CURL*)> handle(net.easy_init(), net.easy_cleanup);
        if (!handle) return fail("the network library could not start");
        char error[CURL_ERROR_SIZE] = {};
        Transfer transfer{&net, handle.get(), {}, limit, on_piece, false};
        // Set below for the first request and for redirects alike, so an HTTPS address cannot lead
        // on to plain HTTP while https_only is set.
        const char* protocols = settings_.https_only ? "https" : "http,https";
        CURL* curl = handle.get();
        net.easy_setopt(curl, CURLOPT_URL, address.c_str());
        net.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
        net.easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_piece);
        net.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        net.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
        net.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        net.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        net.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        // Makes an HTTP status of 400 or above a failure; otherwise the server's error page would
        // be returned as the body.
        net.easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        // Keeps libcurl from using signals for its timeouts, which would affect the whole process
        // and do not suit a program with several threads.
        net.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        net.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
        // A stalled transfer ends after a minute below one byte a second.
        net.easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        net.easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        const std::string agent = "Ombrel/" + settings_.current_version;
        net.easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
        const CURLcode code = net.easy_perform(curl);
        // Comes before the test of `code`, because the aborted transfer also ends in an error
        // there, and libcurl's text would not mention the size. The shift turns bytes into MiB: 1
        // << 20 gives 1.
        if (transfer.too_long) {
            return fail("the download from " + address + " is larger than " + std::to_string(limit >> 20) + " MiB");
        }
        if (code != CURLE_OK) return fail(error[0] != '\0' ? std::string(error) : net.easy_strerror(code));
        return std::move(transfer.body);
    }

    Settings settings_;
    // Only a reference: the network library must outlive the updater. The key is a copy.
    const network::Library& net_;
    minisign::PublicKey key_{};
};

}  // namespace

Settings configured_settings() {
    const AppConfig& config = app_config();
    std::error_code error;
    const auto running = std::filesystem::read_symlink("/proc/self/exe", error);
    // The command-line companion sits beside the program it would update.
    const auto program = (error ? std::filesystem::current_path(error) : running.parent_path()) / "ombrel";
    // The last value is https_only, so the configured updater never accepts plain HTTP.
    return Settings{std::string(config.updater.endpoint),
                    std::string(config.updater.public_key),
                    std::string(config.version),
                    std::string(platform_name),
                    program,
                    true};
}

// Everything that can be judged without a request is tested here, so unusable settings fail before
// the network is used.
Result<std::unique_ptr<Updater>> prepare(const Settings& settings) {
    const auto net = network::library();
    if (!net) return net.error();
    const auto key = minisign::read_public_key(settings.public_key);
    if (!key) return key.error();
    if (!read_version(settings.current_version)) {
        return fail("the running version \"" + settings.current_version + "\" is not a version");
    }
    if (auto address = check_address(settings, settings.endpoint); !address) return address.error();
    return std::make_unique<HttpUpdater>(settings, **net, *key);
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
    const auto version_a = read_version(a);
    const auto version_b = read_version(b);
    if (!version_a || !version_b) return std::nullopt;
    // read_version() accepts exactly three numbers, so these indexes are in range. The first
    // difference decides: 1.10.0 is newer than 1.9.9.
    for (std::size_t i = 0; i < 3; ++i) {
        if (version_a->numbers[i] != version_b->numbers[i])
            return version_a->numbers[i] < version_b->numbers[i] ? -1 : 1;
    }
    // A release ranks above its pre-releases.
    const auto& pre_a = version_a->pre_release;
    const auto& pre_b = version_b->pre_release;
    if (pre_a.empty() || pre_b.empty()) return pre_a.empty() == pre_b.empty() ? 0 : pre_a.empty() ? 1 : -1;
    for (std::size_t i = 0; i < pre_a.size() && i < pre_b.size(); ++i) {
        if (const int order = compare_identifiers(pre_a[i], pre_b[i])) return order;
    }
    // With all shared identifiers equal, the longer list ranks higher: "1.2.3-beta" is older than
    // "1.2.3-beta.2".
    return pre_a.size() == pre_b.size() ? 0 : pre_a.size() < pre_b.size() ? -1 : 1;
}

std::optional<std::uint64_t> Progress::piece(std::uint64_t length, std::optional<std::uint64_t> total) {
    // Counted even while the total is unknown, so that the percentage is right if a later piece
    // brings one.
    received_ += length;
    if (!total || *total == 0) return std::nullopt;
    // Whole percent, rounded down; unsigned 64-bit throughout, as the page expects 0 to 100.
    const std::uint64_t percent = received_ * 100 / *total;
    // With 700 of 1500 bytes received, 70000 / 1500 gives 46. More bytes than the stated total
    // still give 100.
    return percent < 100 ? percent : 100;
}

namespace {

struct Checked {
    std::unique_ptr<Updater> updater;
    // Empty when the running version is up to date, which is not a failure.
    std::optional<Offer> offer;
};

// The updater, prepared and asked afresh; nothing carries over from an earlier check.
Result<Checked> prepare_and_check(const Prepare& prepare) {
    auto prepared = prepare();
    if (!prepared) return fail("Could not check for updates: " + prepared.error().message);
    Checked checked{std::move(*prepared), std::nullopt};
    auto offer = checked.updater->check();
    if (!offer) return fail("Could not check for updates: " + offer.error().message);
    checked.offer = std::move(*offer);
    return checked;
}

}  // namespace

Outcome check_update(const Prepare& prepare) {
    const auto checked = prepare_and_check(prepare);
    if (!checked) return Outcome::failure(checked.error().message);
    const auto& offer = checked->offer;
    // The null that stands for "no newer version".
    if (!offer) return json::Value();
    return to_json(UpdateInfo{offer->version, offer->current, offer->notes.value_or("")});
}

Outcome install_update(const Prepare& prepare, Host& host, const std::filesystem::path& program) {
    auto checked = prepare_and_check(prepare);
    if (!checked) return Outcome::failure(checked.error().message);
    // References into `checked`, so the offer is installed by the very updater that made it.
    auto& [updater, offer] = *checked;
    if (!offer) return Outcome::failure("This copy is already up to date.");

    Progress progress;
    const auto installed =
        updater->download_and_install(*offer, [&](std::uint64_t length, std::optional<std::uint64_t> total) {
            // Each piece with a known total sends an event, so the same percentage may be sent
            // many times.
            if (const auto percent = progress.piece(length, total)) host.emit("update-progress", json::Value(*percent));
        });
    if (!installed) return Outcome::failure("The update could not be installed: " + installed.error().message);
    // Only after a successful install; a failure has returned above and leaves the program
    // running.
    host.restart(program);
    return json::Value();
}

}  // namespace update
}  // namespace ombrel_lib
