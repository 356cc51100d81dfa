/*
 * Checks a keyed hash, the keys drawn for it and the minting and recognising of batch ids. The
 * hash is held to fixed vectors, the keys to how they move from call to call, and the ids to their
 * shape and to being distinct across threads. Drawing keys advances a state kept per thread, so
 * the key test compares calls with one another and expects no fixed values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/batches/batch_id.hpp"

namespace {

using namespace ombrel_lib::exchange;

// Hashes of bytes 0, 1, 2, ... (as many as `length`) by CPython 3.11's SipHash-1-3 (hash() of a bytes
// value): with PYTHONHASHSEED=0 the key is zero; with 12345 it is what CPython's seed generator makes of
// the seed (the first 16 of its bytes, little-endian).
struct KnownHash {
    std::uint64_t k0, k1;
    std::size_t length;
    std::uint64_t hash;
};
// SipHash takes eight bytes at a time and ends with a block of the leftover bytes and the length,
// so the lengths sit around that step: 7 gives a full tail, 8 an empty one, 15 one word and 7
// bytes.
constexpr KnownHash KNOWN_HASHES[] = {
    {0x0000000000000000ULL, 0x0000000000000000ULL, 1, 0x68a914128e01e473ULL},
    {0x0000000000000000ULL, 0x0000000000000000ULL, 7, 0x2f098ab0c751325aULL},
    {0x0000000000000000ULL, 0x0000000000000000ULL, 8, 0xead411e67ebe2eeaULL},
    {0x0000000000000000ULL, 0x0000000000000000ULL, 15, 0xf30eb725bb91c9eaULL},
    {0x0000000000000000ULL, 0x0000000000000000ULL, 28, 0x8cd57fe8130d0ac7ULL},
    {0x0000000000000000ULL, 0x0000000000000000ULL, 64, 0x75e05fd5bbc870c6ULL},
    {0x25556dc46dc3dca0ULL, 0xfc3ee4dbd06f6c90ULL, 1, 0xddb5fc492fbdf63aULL},
    {0x25556dc46dc3dca0ULL, 0xfc3ee4dbd06f6c90ULL, 7, 0x831edfe12fee6ffdULL},
    {0x25556dc46dc3dca0ULL, 0xfc3ee4dbd06f6c90ULL, 8, 0x354edb093928c942ULL},
    {0x25556dc46dc3dca0ULL, 0xfc3ee4dbd06f6c90ULL, 15, 0xbe8dc664d017b99eULL},
    {0x25556dc46dc3dca0ULL, 0xfc3ee4dbd06f6c90ULL, 28, 0x2bb77c8e6dfcfbb7ULL},
    {0x25556dc46dc3dca0ULL, 0xfc3ee4dbd06f6c90ULL, 64, 0x02bf7cdeb211db1cULL},
};

TEST(SipHash13, MatchesAnIndependentImplementation) {
    for (const auto& known : KNOWN_HASHES) {
        std::vector<unsigned char> message(known.length);
        std::iota(message.begin(), message.end(), 0);
        EXPECT_EQ(siphash_1_3(known.k0, known.k1, message), known.hash) << known.length << " bytes";
    }
}

TEST(HashKeys, AreDrawnOncePerThreadAndMoveOnByOne) {
    const HashKeys first = next_hash_keys();
    const HashKeys second = next_hash_keys();
    EXPECT_EQ(second.k0, first.k0 + 1);
    EXPECT_EQ(second.k1, first.k1);
    HashKeys other;
    // Joined at once, so `other` is written before the next line reads it without a lock.
    std::thread([&] { other = next_hash_keys(); }).join();
    EXPECT_FALSE(other.k0 == first.k0 && other.k1 == first.k1) << "a new thread draws keys of its own";
    EXPECT_FALSE(first.k0 == 0 && first.k1 == 0);
}

TEST(BatchId, IdsMintedInALoopAndOnFourThreadsAreDistinctBatchIds) {
    std::set<std::string> ids;
    for (int i = 0; i < 10000; ++i) {
        const std::string id = new_batch_id();
        ASSERT_TRUE(is_batch_id(id)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 10000u);

    std::mutex lock;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        // The ids gather in a vector of the thread's own, outside the lock, so that calls to
        // new_batch_id can overlap; the lock guards the shared set alone.
        threads.emplace_back([&] {
            std::vector<std::string> minted;
            for (int i = 0; i < 2000; ++i) minted.push_back(new_batch_id());
            std::lock_guard guard(lock);
            for (auto& id : minted) {
                EXPECT_TRUE(is_batch_id(id)) << id;
                ids.insert(std::move(id));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 10000 from the loop plus 4 × 2000 from the threads; a repeated id would leave the set
    // smaller.
    EXPECT_EQ(ids.size(), 18000u);
}

TEST(BatchId, RecognisesOnlyTheExactShape) {
    const std::string id = new_batch_id();
    EXPECT_EQ(id.size(), 28u);
    EXPECT_TRUE(is_batch_id("vmb_0123456789abcdef01234567"));
    // An id is 4 characters of prefix and 24 lowercase hex digits. These miss by length (27, 29, 4
    // and 0 characters), by prefix, or by a digit such as `A` or `g`.
    const std::string wrong_ids[] = {id.substr(0, 27),
                                     id + "0",
                                     "VMB_" + id.substr(4),
                                     "vmb_0123456789Abcdef01234567",
                                     "vmp_0123456789abcdef01234567",
                                     "vmb_",
                                     "vmb_0123456789abcdef0123456g",
                                     ""};
    for (const std::string& wrong : wrong_ids) {
        EXPECT_FALSE(is_batch_id(wrong)) << wrong;
    }
}

}  // namespace
