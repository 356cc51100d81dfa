/*
 * Checks data against a signature file and a public key with libsodium, and reads a version word
 * out of the signature's comment. Base64 text goes through `decode_base64`, `lines_of` splits the
 * key file or signature file, and fixed offsets pick the parts out of the decoded bytes. `verify`
 * checks the data first and the comment second, and succeeds only when both pass. `signed_version`
 * reads the same comment line but does no checking of its own.
 */
#include "app/platform/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace ombrel_lib::minisign {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

void initialise_sodium() {
    static std::once_flag once;
    // `sodium_init` returns 1 when the library is already initialised, so only a negative result
    // is a failure. If the exception is thrown, the flag stays unset and the next caller tries
    // again.
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("the signature library could not start");
    });
}

// The lines of a small text file, without their line ends; a last empty line is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. "a\nb" and "a\nb\n" both
    // give two lines, since nothing is left after the final line end.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
    initialise_sodium();
    // Four characters hold at most three bytes, and the extra 3 make room for an incomplete last
    // group: 56 characters reserve 45 bytes where 42 are needed.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder may stop at the first character that is not base64 and
    // still return 0. Comparing `end` with the end of the text is what refuses trailing
    // characters.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

tavix_core::Result<PublicKey> read_public_key(std::string_view encoded_file) {
    initialise_sodium();
    const auto file = decode_base64(encoded_file);
    if (!file) return tavix_core::fail("the public key is not base64 text");
    const auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return tavix_core::fail("the public key is not a minisign public-key file");
    }
    // The key line is base64 inside a file that was itself base64, hence the second decoding.
    const auto blob = decode_base64(lines[1]);
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, so the copies
    // from offsets 2 and 10 stay inside the blob.
    if (!blob || blob->size() != 42 || (*blob)[0] != 'E' || (*blob)[1] != 'd') {
        return tavix_core::fail("the public key is not an Ed25519 minisign key");
    }
    PublicKey key{};
    std::memcpy(key.key_id.data(), blob->data() + 2, key.key_id.size());
    std::memcpy(key.key.data(), blob->data() + 10, key.key.size());
    return key;
}

tavix_core::Result<void> verify(const PublicKey& key, std::string_view data, std::string_view signature_file) {
    initialise_sodium();
    const auto lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return tavix_core::fail("the signature is not a minisign signature file");
    }
    const auto signature = decode_base64(lines[1]);
    // 2 algorithm bytes, 8 of key id and 64 of signature make 74. The size is tested first because
    // the indexing and the offsets below rely on it.
    if (!signature || signature->size() != 74 || (*signature)[0] != 'E') {
        return tavix_core::fail("the signature is not a minisign signature");
    }
    // "Ed" signs the file itself, "ED" its BLAKE2b-512 hash.
    const bool hashed = (*signature)[1] == 'D';
    if (!hashed && (*signature)[1] != 'd') return tavix_core::fail("the signature uses an unknown algorithm");
    // The id only tells a different key apart from altered data, for a clearer message; the proof
    // is the signature check below.
    if (std::memcmp(key.key_id.data(), signature->data() + 2, key.key_id.size()) != 0) {
        return tavix_core::fail("the update is signed with another key");
    }
    const auto* signature_bytes = reinterpret_cast<const unsigned char*>(signature->data()) + 10;

    const auto* data_bytes = reinterpret_cast<const unsigned char*>(data.data());
    int checked = 0;
    if (hashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        // The hash has no key and its full 64 bytes, because exactly those bytes are the signed
        // message in this mode.
        crypto_generichash(hash.data(), hash.size(), data_bytes, data.size(), nullptr, 0);
        checked = crypto_sign_verify_detached(signature_bytes, hash.data(), hash.size(), key.key.data());
    } else {
        checked = crypto_sign_verify_detached(signature_bytes, data_bytes, data.size(), key.key.data());
    }
    if (checked != 0) return tavix_core::fail("the signature does not match the downloaded file");

    // The trusted comment is signed together with the signature, so it cannot be swapped.
    const auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES)
        return tavix_core::fail("the signature's comment signature is malformed");
    const auto* global_bytes = reinterpret_cast<const unsigned char*>(global->data());
    const std::string_view comment = lines[2].substr(trusted_prefix.size());
    // The message for the second check is the 64 signature bytes, without algorithm and key id,
    // followed by the comment without its prefix. A comment "version:1.2" of 11 characters gives
    // 75 bytes.
    std::vector<unsigned char> signed_comment(signature_bytes, signature_bytes + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global_bytes, signed_comment.data(), signed_comment.size(), key.key.data()) != 0) {
        return tavix_core::fail("the signature's trusted comment does not match");
    }
    return tavix_core::ok();
}

std::optional<std::string> signed_version(std::string_view signature_file) {
    const auto lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[2].starts_with(trusted_prefix)) return std::nullopt;
    std::string_view comment = lines[2].substr(trusted_prefix.size());
    constexpr std::string_view blanks = " \t";
    constexpr std::string_view version_word = "version:";
    // Each pass drops the leading blanks and then one whole word, so the loop ends. For "a
    // version:1.2 b" the first pass removes "a" and the second returns "1.2"; a bare "version:"
    // returns an empty string, not nothing.
    while (!comment.empty()) {
        const auto start = comment.find_first_not_of(blanks);
        if (start == std::string_view::npos) break;
        comment.remove_prefix(start);
        const std::string_view word = comment.substr(0, comment.find_first_of(blanks));
        if (word.starts_with(version_word)) return std::string(word.substr(version_word.size()));
        comment.remove_prefix(word.size());
    }
    return std::nullopt;
}

}  // namespace ombrel_lib::minisign
