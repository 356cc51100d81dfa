#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/dispatcher.hpp"
#include "app/platform/host.hpp"
#include "tavix_core/result.hpp"

// Software updates: the endpoint says which version is current; a newer one is downloaded, checked
// against the configured minisign key, put in place of the program, and the program restarts into it.
//
// The endpoint answers JSON:
//   {"version": "0.68.0", "notes": "What is new",
//    "platforms": {"linux-x86_64": {"url": "https://.../ombrel", "signature": "<base64 of the .minisig file>"}}}
// `notes` may be absent. The package is the program's executable itself, signed whole, with a trusted
// comment that names its version ("version:0.68.0 file:ombrel"); an install whose signature names another
// version is refused.
namespace ombrel_lib {

// The answer of `check_update` when a newer version exists.
struct UpdateInfo {
    std::string version;
    std::string current;
    std::string notes;
};

json::Value to_json(const UpdateInfo& info);

namespace update {

// Why the updater could not go on is an error in words for the end of an error text.
using tavix_core::Result;

// A newer version the endpoint offers for this platform.
struct Offer {
    std::string version;
    std::string current;
    std::optional<std::string> notes;
    std::string url;
    // The text of the .minisig file.
    std::string signature;
};

// One received piece of a download: its length in bytes, and the download's whole length when the
// response states it.
using PieceSink = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

class Updater {
public:
    virtual ~Updater() = default;
    // Nothing when the running version is the newest.
    virtual Result<std::optional<Offer>> check() = 0;
    // Downloads, verifies and puts the new program in place; when that fails the installed program is
    // left as it was.
    virtual Result<void> download_and_install(const Offer& offer, const PieceSink& on_piece) = 0;
};

struct Settings {
    // The address of latest.json.
    std::string endpoint;
    // Base64 of the minisign public-key file.
    std::string public_key;
    std::string current_version;
    // "linux-x86_64": the key of this build's package in the endpoint's answer.
    std::string platform;
    // The executable that an update replaces.
    std::filesystem::path program;
    // Plain HTTP is for tests on the loopback only.
    bool https_only = true;
};

// The compiled-in endpoint and key, the running version, and the program beside the running executable.
Settings configured_settings();

// The updater over HTTPS, or why the settings cannot serve (the address or the key).
Result<std::unique_ptr<Updater>> prepare(const Settings& settings);

// Semantic-version order: below 0 when `a` is older than `b`, 0 when equal, above 0 when newer; nothing
// when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// The percentage a download has reached, piece by piece; nothing while the total is unknown or 0.
class Progress {
public:
    std::optional<std::uint64_t> piece(std::uint64_t length, std::optional<std::uint64_t> total);

private:
    std::uint64_t received_ = 0;
};

using Prepare = std::function<Result<std::unique_ptr<Updater>>()>;

// The commands' work, the updater given: null or an UpdateInfo, or the error texts.
Outcome check_update(const Prepare& prepare);
// Sends "update-progress" through `host` and, once the update is in place, restarts into `program`:
// it then does not return in the desktop program.
Outcome install_update(const Prepare& prepare, Host& host, const std::filesystem::path& program);

}  // namespace update
}  // namespace ombrel_lib
