#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/platform/library.hpp"
#include "app/platform/minisign.hpp"
#include "app/platform/updater.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrel_lib;
using update::Offer;
using update::PieceSink;

std::string base64(std::string_view bytes) {
    // The length macro counts the NUL that sodium_bin2base64 writes at the end: 3 bytes need 4
    // characters and the NUL, so 5.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // Drops that NUL, which would otherwise sit inside the lines and JSON built from this text.
    text.resize(text.size() - 1);
    return text;
}

// A publisher's key pair, with the files minisign would write.
struct SigningKey {
    std::array<unsigned char, 32> public_key{};
    std::array<unsigned char, 64> secret_key{};
    // Real key ids have bytes above 0x7f.
    std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\xf8";

    // sodium_init answers 1 when it has already run, as for a second key in one test, so any value
    // from 0 up is fine. The pair is new each time but key_id is fixed, so two signers differ in
    // their keys and not in their id.
    SigningKey() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key.data(), secret_key.data());
    }

    // Base64 of the public-key file, as the configuration holds it.
    std::string public_key_setting() const {
        // The key line holds 42 bytes before base64: the 2-letter tag, the 8-byte id and the
        // 32-byte key.
        const std::string line = base64("Ed" + key_id + std::string(public_key.begin(), public_key.end()));
        // The id in the comment line is key_id in hex from its last byte to its first, F8 down to
        // 01. The whole file is then encoded once more, so the setting is base64 within base64.
        return base64("untrusted comment: minisign public key F807060504030201\n" + line + "\n");
    }

    // Builds a signature file with two signatures: one over the data, and a global one that ties
    // the trusted comment to the first. `hashed` chooses between signing a hash of the data and
    // signing the data itself.
    std::string sign(std::string_view data, bool hashed = true,
                     std::string comment = "timestamp:1 version:0.68.0 file:ombrel") const {
        std::array<unsigned char, 64> signature{};
        if (hashed) {
            std::array<unsigned char, 64> hash{};
            // The hashed form signs the 64-byte BLAKE2b hash, made without a key. The tag "ED"
            // below marks it, against "Ed" for data signed directly.
            crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(data.data()),
                               data.size(), nullptr, 0);
            crypto_sign_detached(signature.data(), nullptr, hash.data(), hash.size(), secret_key.data());
        } else {
            crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                                 data.size(), secret_key.data());
        }
        // The global signature covers the 64 raw signature bytes followed by the comment text,
        // without the "trusted comment: " label. Changing either part makes it invalid.
        std::string signed_comment(signature.begin(), signature.end());
        signed_comment += comment;
        std::array<unsigned char, 64> global{};
        crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                             signed_comment.size(), secret_key.data());
        return "untrusted comment: signature from minisign secret key\n" +
               base64(std::string(hashed ? "ED" : "Ed") + key_id + std::string(signature.begin(), signature.end())) +
               "\ntrusted comment: " + comment + "\n" + base64(std::string(global.begin(), global.end())) + "\n";
    }
};

// Goes through the encoded setting, so each test that uses it also reads a key the way the
// configuration supplies it.
minisign::PublicKey key_of(const SigningKey& signer) {
    return minisign::read_public_key(signer.public_key_setting()).value();
}

TEST(Minisign, AcceptsOnlyTheFileItsKeySigned) {
    const SigningKey signer;
    const SigningKey stranger;
    const auto key = key_of(signer);
    const std::string program = "the new program";

    EXPECT_TRUE(minisign::verify(key, program, signer.sign(program)));
    // The older form, signed over the data without hashing, must be accepted too.
    EXPECT_TRUE(minisign::verify(key, program, signer.sign(program, false)));

    EXPECT_EQ(minisign::verify(key, "the new programme", signer.sign(program)).error().message,
              "the signature does not match the downloaded file");
    // Another key, even under this key's id.
    EXPECT_EQ(minisign::verify(key, program, stranger.sign(program)).error().message,
              "the signature does not match the downloaded file");
    // Only the comment changes here, and the signature over the program still matches. The failure
    // must therefore come from the global signature, as the different message shows.
    auto swapped_comment = signer.sign(program);
    swapped_comment.replace(swapped_comment.find("version:0.68.0"), 14, "version:0.69.0");
    EXPECT_EQ(minisign::verify(key, program, swapped_comment).error().message,
              "the signature's trusted comment does not match");
    EXPECT_EQ(minisign::verify(key, program, "not a signature").error().message,
              "the signature is not a minisign signature file");
}

TEST(Minisign, TheConfiguredKeyIsAPublicKeyFile) {
    const auto configured = update::configured_settings();
    // A public-key file is a 55-character comment line and a 56-character key line, each with a
    // newline: 113 bytes, which base64 turns into 152 characters.
    EXPECT_EQ(configured.public_key.size(), 152U);
    EXPECT_TRUE(minisign::read_public_key(configured.public_key));
    EXPECT_TRUE(configured.endpoint.starts_with("https://"));
    EXPECT_TRUE(configured.endpoint.ends_with("/ombrel/latest.json"));
    // Valid base64 whose content has no key line, so decoding alone is not enough.
    EXPECT_FALSE(minisign::read_public_key(base64("no key here\n")));
}

TEST(Update, VersionOrder) {
    // `order` is 1 when a is newer, -1 when it is older, 0 when they rank the same and nullopt
    // when a is not a full version. Numbers compare by value, so 0.67.10 is above 0.67.9 and
    // beta.2 below beta.10. A pre-release ranks below its release, a word above a number, and a
    // longer pre-release above its own beginning. A leading "v" and build data after "+" do not
    // count.
    const struct {
        const char* a;
        const char* b;
        std::optional<int> order;
    } cases[] = {
        {"0.67.2", "0.67.2", 0},
        {"0.68.0", "0.67.2", 1},
        {"0.67.10", "0.67.9", 1},
        {"1.0.0", "0.99.99", 1},
        {"v0.68.0", "0.67.2", 1},
        {"0.68.0-beta.1", "0.68.0", -1},
        {"0.68.0-beta.2", "0.68.0-beta.10", -1},
        {"0.68.0-alpha", "0.68.0-1", 1},
        {"0.68.0-beta", "0.68.0-beta.1", -1},
        {"0.68.0+build.7", "0.68.0", 0},
        {"0.68", "0.67.2", std::nullopt},
        {"latest", "0.67.2", std::nullopt},
        {"0.68.x", "0.67.2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(update::compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

// An updater that answers from a script.
class ScriptedUpdater : public update::Updater {
public:
    // Left empty, check() succeeds with no offer, which means the program is up to date.
    std::optional<Offer> offer;
    // The length and stated total of each piece, replayed in order by download_and_install.
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> pieces;
    std::optional<std::string> install_failure;
    // Points to a flag in the test, because the updater itself is handed over in a unique_ptr and
    // the test keeps no hold on it.
    bool* installed = nullptr;

    update::Result<std::optional<Offer>> check() override { return offer; }
    update::Result<void> download_and_install(const Offer&, const PieceSink& on_piece) override {
        // The pieces are reported before the failure is looked at, so a scripted install can fail
        // after a complete download, as a bad signature would.
        for (const auto& [length, total] : pieces) on_piece(length, total);
        if (install_failure) return tavix_core::fail(*install_failure);
        if (installed != nullptr) *installed = true;
        return tavix_core::ok();
    }
};

class RecordingHost : public Host {
public:
    void emit(std::string_view event, const json::Value& payload) override {
        // A failing ASSERT leaves just this method, so an event of another name fails the test and
        // is not recorded.
        ASSERT_EQ(event, "update-progress");
        events.push_back(payload.get<std::uint64_t>());
    }
    std::optional<fs::path> open_file(const OpenDialog&) override { return std::nullopt; }
    std::optional<fs::path> save_file(const SaveDialog&) override { return std::nullopt; }
    tavix_core::Result<void> print_page() override { return {}; }
    void quit(int) override {}
    // Keeps the path instead of restarting, so a test can tell whether a restart was asked for and
    // with which program.
    void restart(const fs::path& program) override { restarted = program; }
    void bring_to_front() override {}

    std::vector<std::uint64_t> events;
    std::optional<fs::path> restarted;
};

// The address is never contacted: ScriptedUpdater does not look at the offer it is given.
const Offer newer{"0.68.0", "0.67.2", "Faster solves", "https://example.invalid/ombrel", "signature"};

// Wraps a script as the factory the update commands expect. The script runs when the command calls
// the factory, on a new updater each time, so variables it captures by reference must still be
// alive then.
update::Prepare scripted(std::function<void(ScriptedUpdater&)> script) {
    return [script] {
        auto updater = std::make_unique<ScriptedUpdater>();
        script(*updater);
        return updater;
    };
}

TEST(Update, CheckAnswers) {
    // No offer is an answer, not an error: the result is JSON null.
    EXPECT_EQ(update::check_update(scripted([](ScriptedUpdater&) {})).result(), json::Value());

    const auto offered = update::check_update(scripted([](ScriptedUpdater& updater) { updater.offer = newer; }));
    // Comparing the dumped text also fixes the order of the keys and shows that the address and
    // the signature are left out of the answer.
    EXPECT_EQ(json::dump(offered.result()), R"({"version":"0.68.0","current":"0.67.2","notes":"Faster solves"})");

    auto without_notes = newer;
    // An offer may come without notes; the answer then holds an empty string, not null or a
    // missing key.
    without_notes.notes.reset();
    const auto bare = update::check_update(scripted([&](ScriptedUpdater& updater) { updater.offer = without_notes; }));
    EXPECT_EQ(bare.result()["notes"], "");

    // Here the factory itself fails, before there is an updater to ask. The reason follows the
    // command's own opening words.
    const auto unreachable = update::check_update([]() -> update::Result<std::unique_ptr<update::Updater>> {
        return tavix_core::fail("Could not resolve host: updates.example.invalid");
    });
    ASSERT_FALSE(unreachable.ok());
    EXPECT_EQ(unreachable.error(), "Could not check for updates: Could not resolve host: updates.example.invalid");
}

TEST(Update, InstallReportsProgressPieceByPiece) {
    using Pieces = std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>>;
    // An event is the whole percentage received so far, rounded down and held at 100. Pieces of
    // 300, 300 and 400 out of 1000 give 30, 60 and 100; 1 out of 1000 gives 0; and 1200 out of
    // 1000 gives 100, not 120. One event follows each piece, even if the number repeats. Without a
    // stated length, or with a length of 0, there is nothing to divide by and no event is sent.
    const struct {
        const char* name;
        Pieces pieces;
        std::vector<std::uint64_t> events;
    } cases[] = {
        {"stated length", {{300, 1000}, {300, 1000}, {400, 1000}}, {30, 60, 100}},
        {"small pieces first", {{1, 1000}, {1, 1000}, {998, 1000}}, {0, 0, 100}},
        {"no stated length", {{300, std::nullopt}, {700, std::nullopt}}, {}},
        {"stated length 0", {{300, 0}, {700, 0}}, {}},
        {"longer than stated", {{600, 1000}, {600, 1000}, {600, 1000}}, {60, 100, 100}},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        bool installed = false;
        const auto outcome = update::install_update(scripted([&](ScriptedUpdater& updater) {
                                                        updater.offer = newer;
                                                        updater.pieces = c.pieces;
                                                        updater.installed = &installed;
                                                    }),
                                                    host, "/opt/ombrel/ombrel");
        EXPECT_TRUE(outcome.ok()) << c.name;
        EXPECT_EQ(host.events, c.events) << c.name;
        EXPECT_TRUE(installed) << c.name;
        // The restart must name the program path passed to install_update.
        EXPECT_EQ(host.restarted, fs::path("/opt/ombrel/ombrel")) << c.name;
    }
}

TEST(Update, InstallFailures) {
    // Shared by the two cases that end before a download; the last line of the test checks that
    // neither of them restarted.
    RecordingHost current;
    const auto up_to_date = update::install_update(scripted([](ScriptedUpdater&) {}), current, "ombrel");
    // No offer is an error when installing, although check_update answers the same state with
    // null.
    EXPECT_EQ(up_to_date.error(), "This copy is already up to date.");

    const auto unreachable = update::install_update(
        []() -> update::Result<std::unique_ptr<update::Updater>> { return tavix_core::fail("Connection refused"); },
        current, "ombrel");
    EXPECT_EQ(unreachable.error(), "Could not check for updates: Connection refused");

    RecordingHost host;
    // Both pieces arrive before the signature is refused, so progress reaches 100 and the install
    // still fails. Full progress is therefore no sign of success, and no restart may follow.
    const auto forged = update::install_update(scripted([](ScriptedUpdater& updater) {
                                                   updater.offer = newer;
                                                   updater.pieces = {{500, 1000}, {500, 1000}};
                                                   updater.install_failure =
                                                       "the signature does not match the downloaded file";
                                               }),
                                               host, "ombrel");
    EXPECT_EQ(forged.error(), "The update could not be installed: the signature does not match the downloaded file");
    EXPECT_EQ(host.events, (std::vector<std::uint64_t>{50, 100}));
    EXPECT_FALSE(host.restarted);
    EXPECT_FALSE(current.restarted);
}

// A web server on the loopback that serves fixed bodies, with or without their length.
class LoopbackServer {
public:
    struct Page {
        std::string body;
        // When false, the Content-Length header is left out and the client learns the end of the
        // body from the closing connection.
        bool states_length = true;
    };

    // The port is left at 0, so the system picks a free one and tests running side by side do not
    // collide. The thread starts last, when the listener and the port are ready.
    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        // Reads back the port the system chose, which address() needs to build its links.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        // Set first, so that a thread busy with a client leaves its loop afterwards. The shutdown
        // wakes a thread waiting in accept, which then fails and ends serve(). The join has to
        // finish before the members that serve() uses are destroyed.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }

    std::string address(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Replaces a page already at this path. The lock is needed because the server's thread may be
    // looking up pages at the same moment.
    void put(const std::string& path, Page page) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(page);
    }

private:
    // Handles one connection at a time and one request on each, then closes it.
    void serve() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char buffer[4096];
            // One read may bring just part of the request, so reading goes on to the blank line
            // that ends the headers.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // Takes the text between the first two spaces: in "GET /ombrel/latest.json HTTP/1.1"
            // it starts at 4 and is 19 characters long. If the client closed without sending
            // anything, npos + 1 wraps to 0, the path is empty and the answer is 404.
            const auto start = request.find(' ') + 1;
            const std::string path = request.substr(start, request.find(' ', start) - start);
            std::string response;
            {
                // Held while the response is put together and released before it is written, so a
                // slow client does not block put().
                std::lock_guard lock(mutex_);
                const auto page = pages_.find(path);
                if (page == pages_.end()) {
                    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                } else {
                    response = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
                    if (page->second.states_length) {
                        response += "Content-Length: " + std::to_string(page->second.body.size()) + "\r\n";
                    }
                    response += "\r\n" + page->second.body;
                }
            }
            // A write may take fewer bytes than offered, so the rest is sent from where it
            // stopped.
            for (std::size_t sent = 0; sent < response.size();) {
                const ssize_t wrote = ::write(client, response.data() + sent, response.size() - sent);
                if (wrote <= 0) break;
                sent += static_cast<std::size_t>(wrote);
            }
            ::close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it on the test's thread while serve() reads it on the
    // server's.
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::map<std::string, Page> pages_;
    std::thread thread_;
};

class HttpUpdate : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep parallel runs apart. An older folder of the same
        // name is cleared first, since some tests count the entries.
        folder = fs::temp_directory_path() / ("ombrel-update-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Created without execute permission, so the permission check after an install shows that
        // the updater set it.
        std::ofstream(folder / "ombrel", std::ios::binary) << "old program";
    }
    void TearDown() override { fs::remove_all(folder); }

    // The program counts as version 0.67.2 on linux-x86_64. The last value turns off the HTTPS
    // requirement, because the loopback server speaks plain HTTP.
    update::Settings settings() const {
        return {server.address("/ombrel/latest.json"),
                signer.public_key_setting(),
                "0.67.2",
                "linux-x86_64",
                folder / "ombrel",
                false};
    }

    // Publishes the description and the package it points to, replacing what was there before. The
    // signature file has several lines, so it is base64-encoded to fit in a JSON string.
    // states_length applies to the package alone; the description is sent with its length.
    void offer(const std::string& version, const std::string& package, const std::string& signature,
               bool states_length = true) {
        server.put(
            "/ombrel/latest.json",
            {R"({"version": ")" + version + R"(", "notes": "Faster solves", "platforms": {"linux-x86_64": {"url": ")" +
             server.address("/ombrel-" + version) + R"(", "signature": ")" + base64(signature) + R"("}}})"});
        server.put("/ombrel-" + version, {package, states_length});
    }

    std::string installed() const { return library::read_file(folder / "ombrel").value(); }

    fs::path folder;
    SigningKey signer;
    LoopbackServer server;
};

TEST_F(HttpUpdate, InstallsASignedProgramInPlace) {
    const std::string package(5000, 'x');
    offer("0.68.0", package, signer.sign(package));
    auto updater = update::prepare(settings()).value();
    const auto found = updater->check().value();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "0.68.0");
    EXPECT_EQ(found->notes, "Faster solves");

    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    // The package may arrive in any number of pieces, so the lengths are added up. The stated
    // total is the same for the whole download, and its last value is enough.
    ASSERT_TRUE(updater->download_and_install(*found, [&](std::uint64_t length, std::optional<std::uint64_t> stated) {
        received += length;
        total = stated;
    }));
    EXPECT_EQ(received, 5000U);
    EXPECT_EQ(total, 5000U);
    EXPECT_EQ(installed(), package);
    EXPECT_EQ(fs::status(folder / "ombrel").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST_F(HttpUpdate, ADownloadWithoutLengthStatesNoTotal) {
    const std::string package = "new program";
    offer("0.68.0", package, signer.sign(package), false);
    auto updater = update::prepare(settings()).value();
    std::vector<std::optional<std::uint64_t>> totals;
    ASSERT_TRUE(updater->download_and_install(
        *updater->check().value(),
        [&](std::uint64_t, std::optional<std::uint64_t> total) { totals.push_back(total); }));
    // Without this check an updater that reported no pieces at all would pass the loop below.
    ASSERT_FALSE(totals.empty());
    for (const auto& total : totals) EXPECT_EQ(total, std::nullopt);
    EXPECT_EQ(installed(), package);
}

TEST_F(HttpUpdate, AForgedProgramLeavesTheOldOneInPlace) {
    const SigningKey stranger;
    // The stranger's signature is well formed and carries the same key id, so only the check
    // against the configured key can refuse it.
    offer("0.68.0", "forged program", stranger.sign("forged program"));
    auto updater = update::prepare(settings()).value();
    EXPECT_FALSE(
        updater->download_and_install(*updater->check().value(), [](std::uint64_t, std::optional<std::uint64_t>) {}));
    EXPECT_EQ(installed(), "old program");
    // The old program is the single entry; a downloaded file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(HttpUpdate, TheSignatureMustNameTheOfferedVersion) {
    const std::string package = "an older build";
    const struct {
        const char* comment;
        const char* failure;
    } cases[] = {
        {"timestamp:1 version:0.67.0 file:ombrel", "the signature is for version 0.67.0, not the offered 0.68.0"},
        {"timestamp:1 file:ombrel", "the signature does not name the version it signs"},
        {"timestamp:1 version:0.68.0.1", "the signature is for version 0.68.0.1, not the offered 0.68.0"},
        {"version:", "the signature is for version , not the offered 0.68.0"},
    };
    for (const auto& c : cases) {
        offer("0.68.0", package, signer.sign(package, true, c.comment));
        auto updater = update::prepare(settings()).value();
        const auto done = updater->download_and_install(*updater->check().value(),
                                                        [](std::uint64_t, std::optional<std::uint64_t>) {});
        ASSERT_FALSE(done) << c.comment;
        EXPECT_EQ(done.error().message, c.failure) << c.comment;
        EXPECT_EQ(installed(), "old program") << c.comment;
    }
}

TEST_F(HttpUpdate, ADeeplyNestedAnswerIsRefusedWithAText) {
    // A parser that calls itself for each of the 100000 brackets could run out of stack, so this
    // must come back as an ordinary error.
    server.put("/ombrel/latest.json", {R"({"notes": )" + std::string(100000, '[') + R"(, "version": "0.68.0"})"});
    const auto checked = update::prepare(settings()).value()->check();
    ASSERT_FALSE(checked) << "a nested answer was taken";
    EXPECT_TRUE(checked.error().message.starts_with("the update server's answer is not JSON: "))
        << checked.error().message;
}

TEST_F(HttpUpdate, CheckAnswers) {
    // The offered version equals the running one, so there is no offer although the package and
    // its signature are in order.
    offer("0.67.2", "same", signer.sign("same"));
    EXPECT_EQ(update::prepare(settings()).value()->check().value(), std::nullopt);

    // A newer version without an entry for this platform is an error, not "up to date".
    server.put("/ombrel/latest.json", {R"({"version": "0.68.0"})"});
    const auto no_package = update::prepare(settings()).value()->check();
    ASSERT_FALSE(no_package) << "an offer without a package for this platform";
    EXPECT_EQ(no_package.error().message, "the update server offers no package for linux-x86_64");

    server.put("/ombrel/latest.json", {"<html>"});
    EXPECT_FALSE(update::prepare(settings()).value()->check());

    auto missing = settings();
    // Nothing is published at this path, so the server answers 404 and the check fails.
    missing.endpoint = server.address("/elsewhere/latest.json");
    EXPECT_FALSE(update::prepare(missing).value()->check());

    // Only HTTPS outside tests.
    auto plain = settings();
    plain.https_only = true;
    // prepare() itself refuses the plain address, before there is an updater that could contact
    // it.
    EXPECT_FALSE(update::prepare(plain));
}

TEST_F(HttpUpdate, AnUnreachableServerIsACheckFailure) {
    auto closed = settings();
    // Nothing is expected to listen on port 1, so the connection is refused at once and no outside
    // network is needed.
    closed.endpoint = "http://127.0.0.1:1/ombrel/latest.json";
    const auto outcome = update::check_update([&] { return update::prepare(closed); });
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().starts_with("Could not check for updates: ")) << outcome.error();
    // The system's wording is not fixed, so the test asks only that some reason follows the
    // opening words.
    EXPECT_GT(outcome.error().size(), std::string("Could not check for updates: ").size());
}

}  // namespace
