#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/platform/library.hpp"

// The name a shared batch is known by in every program that reads it.
namespace ombrel_lib::exchange {

// "vmb_", then 24 lowercase hexadecimal digits drawn from the clock, the process id and a random key of
// the calling thread. Two ids minted one after the other differ even when the clock has not moved.
std::string new_batch_id();

// "vmb_" and 24 lowercase hexadecimal digits, nothing else.
inline bool is_batch_id(std::string_view text) {
    return library::is_batch_id(text);
}

// SipHash-1-3 (one compression round per message block, three finalisation rounds) under the key
// (k0, k1).
std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message);

struct HashKeys {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
};

// The calling thread's hash keys: drawn from the system's random source on the thread's first call, then
// k0 raised by one (wrapping) after every call, so no two calls of a thread share a key.
HashKeys next_hash_keys();

}  // namespace ombrel_lib::exchange
