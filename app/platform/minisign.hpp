#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tavix_core/result.hpp"

// Minisign signatures (Ed25519, the file either signed whole or through its BLAKE2b-512 hash): how the
// program knows that a downloaded update comes from its publisher.
namespace ombrel_lib::minisign {

struct PublicKey {
    std::array<unsigned char, 8> key_id;
    std::array<unsigned char, 32> key;
};

// Standard base64 with padding, the whole text; nothing when it is not.
std::optional<std::string> decode_base64(std::string_view text);

// `encoded_file`: base64 of a public-key file, a comment line and the key line. Else why it is no key.
tavix_core::Result<PublicKey> read_public_key(std::string_view encoded_file);

// Success when `signature_file` (the four lines of a .minisig file) is a valid signature of `data` by
// `key`, the trusted comment included; else the reason.
tavix_core::Result<void> verify(const PublicKey& key, std::string_view data, std::string_view signature_file);

// The version a signature's trusted comment names, as the word "version:0.68.0" among its blank-separated
// words (the first such word); nothing when it names none. Means something only once `verify` passed.
std::optional<std::string> signed_version(std::string_view signature_file);

}  // namespace ombrel_lib::minisign
