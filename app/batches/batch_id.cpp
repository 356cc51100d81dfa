/*
 * Mints batch ids by hashing the clock, a counter and the process id with SipHash-1-3 under random
 * keys. Each thread draws its keys once from the system and steps them after every hash, so
 * threads share no state and need no lock. An id takes two such hashes, joined and cut to 24
 * hexadecimal digits.
 */
#include "app/batches/batch_id.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "tavix_core/fault.hpp"

namespace ombrel_lib::exchange {
namespace {

// bits must be from 1 to 63: at 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotate_left(std::uint64_t value, int bits) {
    return (value << bits) | (value >> (64 - bits));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    // The order of the steps and the rotation counts are part of SipHash; a change to either gives
    // other hashes.
    void round() {
        v0 += v1;
        v1 = rotate_left(v1, 13);
        v1 ^= v0;
        v0 = rotate_left(v0, 32);
        v2 += v3;
        v3 = rotate_left(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotate_left(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotate_left(v1, 17);
        v1 ^= v2;
        v2 = rotate_left(v2, 32);
    }

    // The block goes into v3 before the round and into v0 after it; both are needed.
    void compress(std::uint64_t block) {
        v3 ^= block;
        round();
        v0 ^= block;
    }
};

// Built by shifts, so the result doesn't depend on the machine's byte order: bytes 0x34, 0x12 give
// 0x1234. count is at most 8, and 0 gives 0.
std::uint64_t little_endian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

void put_little_endian(unsigned char* into, std::uint64_t value, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) into[i] = static_cast<unsigned char>(value >> (8 * i));
}

HashKeys random_keys() {
    std::array<unsigned char, 16> bytes{};
    std::size_t have = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 16 are there.
    while (have < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + have, bytes.size() - have, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw tavix_core::ProgramFault(fmt::format("the random source failed: {}", std::strerror(errno)));
        have += static_cast<std::size_t>(got);
    }
    return {little_endian(bytes.data(), 8), little_endian(bytes.data() + 8, 8)};
}

}  // namespace

// A 28-byte message makes three full blocks from its first 24 bytes, then a last block of the 4
// left over with 28 in its top byte.
std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::span<const unsigned char> message) {
    SipState state{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                   k1 ^ 0x7465646279746573ULL};
    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) state.compress(little_endian(message.data() + at, 8));
    // The last block: the bytes left over, and the message's length in its top byte.
    const std::uint64_t last = little_endian(message.data() + whole, message.size() - whole) |
                               (static_cast<std::uint64_t>(message.size()) << 56);
    state.compress(last);
    state.v2 ^= 0xff;
    for (int round = 0; round < 3; ++round) state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

HashKeys next_hash_keys() {
    thread_local bool drawn = false;
    thread_local HashKeys keys;
    if (!drawn) {
        keys = random_keys();
        drawn = true;
    }
    // Copied before the step, so the caller gets the key as it stood.
    const HashKeys current = keys;
    ++keys.k0;
    return current;
}

std::string new_batch_id() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // The clock's nanoseconds end in 2262, so the count's upper eight bytes are zero.
    const std::uint64_t count = nanoseconds > 0 ? static_cast<std::uint64_t>(nanoseconds) : 0;
    const auto process = static_cast<std::uint32_t>(::getpid());
    std::uint64_t hashes[2];
    for (std::uint64_t index = 0; index < 2; ++index) {
        // The clock's nanoseconds (16 bytes), the index (8) and the process id (4), all little-endian.
        std::array<unsigned char, 28> message{};
        // Bytes 8 to 15 stay zero from the initialisation, as the count's upper half.
        put_little_endian(message.data(), count, 8);
        put_little_endian(message.data() + 16, index, 8);
        put_little_endian(message.data() + 24, process, 4);
        // A new key for each hash, on top of the differing index.
        const HashKeys keys = next_hash_keys();
        hashes[index] = siphash_1_3(keys.k0, keys.k1, message);
    }
    // Zero-padded to 16 and 8 digits, so the length is fixed; the second hash gives only its low
    // 32 bits.
    return fmt::format("vmb_{:016x}{:08x}", hashes[0], static_cast<std::uint32_t>(hashes[1]));
}

}  // namespace ombrel_lib::exchange
