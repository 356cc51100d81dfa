// What the update server sends: the answer as the check reads it, and a signature file as the install
// reads it, against a fixed key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/platform/minisign.hpp"
#include "app/platform/updater.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto document = ombrel_lib::json::parse_document(text)) {
        const auto& answer = document->value;
        if (answer.is_object()) {
            const auto version = answer.find("version");
            if (version != answer.end() && version->is_string()) {
                (void)ombrel_lib::update::compare_versions(version->get<std::string>(), "0.67.2");
            }
        }
    }
    const auto key = ombrel_lib::minisign::read_public_key(ombrel_lib::update::configured_settings().public_key);
    if (key) (void)ombrel_lib::minisign::verify(*key, "program", text);
    (void)ombrel_lib::minisign::signed_version(text);
    (void)ombrel_lib::minisign::read_public_key(text);
    return 0;
}
