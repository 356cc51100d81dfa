/*
 * Follows a propellant data sheet from the page's request to a PDF on disk: reading the request,
 * working out cost, efficiencies, hazards and file name, and saving. The last test runs the whole
 * `export_pdf` command, which must solve before it shows the save dialog and write only once a
 * path has been chosen. Tests that touch the disk share a fixture giving each of them an empty
 * folder, so they can check both the file they expect and that nothing else was left behind.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/commands.hpp"
#include "app/datasheet/export_pdf.hpp"

namespace {

using namespace ombrel_lib;
namespace fs = std::filesystem;

json::Value parsed(const char* text) {
    return json::Value::parse(text);
}

// Built-in ids: 108 AMMONIUM PERCHLORATE (AP), 788 R45 HTPB (UTC), 34 ALUMINUM (PURE CRYSTALINE).
constexpr const char* BASE =
    R"({"items": [[108, 68], [788, 20], [34, 12]], "chamber_psi": 1000, "exit_psi": 14.7, "database": "cea"})";

TEST(SheetRequest, ReadsAnObjectByKeyOrAnArrayByPositionAndRefusesTheRest) {
    // The array form needs at least its first four places, even if the fourth is null, while the
    // object form may leave out everything after the date. Null is fine for an optional number
    // such as `nozzle_eff` but not for the `fictitious` flag.
    const struct {
        const char* what;
        std::string json;
        std::string refusal;  // empty when the request reads
    } cases[] = {
        {"object, only the required keys", std::string(R"({"base": )") + BASE + R"(, "name": "", "date": "d"})", ""},
        {"object, every key and the page's extra ones",
         std::string(R"({"base": )") + BASE +
             R"(, "name": "A", "date": "d", "burn": {"a": 0.03, "n": 0.35, "a_si": 5.1, "r_squared": 1, "fitted": [],
             "tests_used": 2, "estimated_eff": 90, "law": "x"}, "burn_estimated_eff": 90, "cstar_eff": 0.9,
             "nozzle_eff": null, "fictitious": true, "other": 1})",
         ""},
        {"array of four", std::string("[") + BASE + R"(, "A", "d", null])", ""},
        {"array of three", std::string("[") + BASE + R"(, "A", "d"])",
         "invalid length 3, expected struct SheetRequest with 8 elements"},
        {"not a record", "\"A\"", R"(invalid type: string "A", expected struct SheetRequest)"},
        {"no date", std::string(R"({"base": )") + BASE + R"(, "name": ""})", "missing field `date`"},
        {"fictitious null", std::string(R"({"base": )") + BASE + R"(, "name": "", "date": "d", "fictitious": null})",
         "invalid type: unit value, expected a boolean"},
        {"an efficiency as text",
         std::string(R"({"base": )") + BASE + R"(, "name": "", "date": "d", "cstar_eff": "0.9"})",
         R"(invalid type: string "0.9", expected a number)"},
    };
    for (const auto& c : cases) {
        const auto read = read_sheet_request(json::Value::parse(c.json));
        EXPECT_EQ(read ? "" : read.error().message, c.refusal) << c.what;
    }
    // Index 1 is the case with every key filled in; if the list is reordered, the values checked
    // below no longer belong to it.
    const auto full = read_sheet_request(json::Value::parse(cases[1].json)).value();
    EXPECT_EQ(full.base.items.size(), 3u);
    EXPECT_EQ(full.name, "A");
    ASSERT_TRUE(full.burn);
    EXPECT_EQ(full.burn->tests_used, 2u);
    EXPECT_EQ(full.burn_estimated_eff, 90.0);
    EXPECT_EQ(full.cstar_eff, 0.9);
    EXPECT_EQ(full.nozzle_eff, std::nullopt);
    EXPECT_TRUE(full.fictitious);
    // A law the reader cannot take is refused in its own words.
    const auto bad_law = read_sheet_request(
        json::Value::parse(std::string(R"({"base": )") + BASE + R"(, "name": "", "date": "d", "burn": "fast"})"));
    ASSERT_TRUE(!bad_law);
    // Only the type's name is looked for, so the rest of the wording may change without breaking
    // this test.
    EXPECT_NE(bad_law.error().message.find("struct BurnFit"), std::string::npos);
}

// Prices are looked up by name, so the name and the weight are all that the cost needs from a
// line.
ResolvedLine line(const char* name, double grams) {
    tavix_core::ingredient::Ingredient ingredient;
    ingredient.name = name;
    return {ingredient, grams, 0};
}

PriceFile prices(std::map<std::string, double> per_kg) {
    PriceFile file;
    file.currency = "EUR";
    file.per_kg = std::move(per_kg);
    return file;
}

TEST(SheetCost, PricedLinesWeighInByTheirShareOfTheWholeRecipe) {
    const std::vector<ResolvedLine> recipe = {line("AP", 60), line("HTPB", 30), line("AL", 10)};
    // The share is taken of the whole recipe, priced or not. With AP at 60 of 100 g and 10 per kg,
    // and HTPB at 30 g and 20 per kg, the cost is 6 + 6 = 12, with two of three lines priced.
    // Lines are counted, not distinct ingredients, so AP given twice counts as two.
    const struct {
        const char* what;
        std::vector<ResolvedLine> lines;
        PriceFile prices;
        // Empty when no line finds a price, which is different from a cost of zero. Names have to
        // match to the letter, so "ap" or "AL " finds nothing.
        std::optional<datasheet::Cost> cost;
    } cases[] = {
        {"two of three priced", recipe, prices({{"AP", 10}, {"HTPB", 20}}), datasheet::Cost{"EUR", 12, 2, 3}},
        {"one ingredient on two lines",
         {line("AP", 50), line("AP", 50)},
         prices({{"AP", 8}}),
         datasheet::Cost{"EUR", 8, 2, 2}},
        {"names differ in case or blanks", recipe, prices({{"ap", 10}, {" HTPB", 20}, {"AL ", 5}}), std::nullopt},
        {"no price at all", recipe, prices({}), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto cost = datasheet::ingredient_cost(c.lines, c.prices);
        // Once both sides are known to agree on having a cost, the checks below may look into the
        // expected one.
        ASSERT_EQ(cost.has_value(), c.cost.has_value()) << c.what;
        if (!cost) continue;
        EXPECT_EQ(cost->currency, c.cost->currency) << c.what;
        EXPECT_DOUBLE_EQ(cost->per_kg, c.cost->per_kg) << c.what;
        EXPECT_EQ(cost->priced, c.cost->priced) << c.what;
        EXPECT_EQ(cost->counted, c.cost->counted) << c.what;
    }
}

// Keys in `extra` replace those of the standard request, so a `base` given there takes the place
// of the whole recipe and is not merged with it. The blanks around the name are there to show that
// the sheet leaves them alone.
SheetRequest request_with(const char* extra) {
    auto object = json::Value::parse(std::string(R"({"base": )") + BASE + R"(, "name": " N ", "date": "d"})");
    object.update(json::Value::parse(extra));
    return read_sheet_request(object).value();
}

TEST(SheetFromRequest, FactorsOutsideZeroToOneAreIdealAndTheRestIsTakenOver) {
    // A factor counts only when it is above zero and at most one. Everything else, null and 1.2
    // alike, becomes 1, meaning no loss.
    const struct {
        const char* extra;
        double cstar_eff;
        double nozzle_eff;
    } factors[] = {
        {R"({"cstar_eff": null})", 1, 1},  {R"({"cstar_eff": 0})", 1, 1},
        {R"({"cstar_eff": -0.5})", 1, 1},  {R"({"cstar_eff": 1.2})", 1, 1},
        {R"({"cstar_eff": 0.9})", 0.9, 1}, {R"({"cstar_eff": 1, "nozzle_eff": 0.95})", 1, 0.95},
    };
    tavix_core::performance::SolveResult result;
    // Hot enough to trigger exactly one hazard rule, which the end of this test relies on.
    result.chamber.t_k = 3700;
    for (const auto& f : factors) {
        const auto sheet = datasheet::sheet_for(request_with(f.extra), {}, result, prices({}));
        EXPECT_EQ(sheet.cstar_eff, f.cstar_eff) << f.extra;
        EXPECT_EQ(sheet.nozzle_eff, f.nozzle_eff) << f.extra;
    }

    // An estimated efficiency of zero counts as not given. The database name is compared with its
    // case, so "Legacy" is not recognised and gets the same label as "cea".
    const struct {
        const char* extra;
        std::optional<double> burn_estimated;
        std::string database_label;
        std::optional<std::string> banner;
    } others[] = {
        {R"({"burn_estimated_eff": 0})", std::nullopt, "NASA CEA", std::nullopt},
        {R"({"burn_estimated_eff": null, "fictitious": false})", std::nullopt, "NASA CEA", std::nullopt},
        {R"({"burn_estimated_eff": 90, "fictitious": true})", 90, "NASA CEA",
         std::string(datasheet::FICTITIOUS_BANNER)},
        {R"({"base": {"items": [], "chamber_psi": 500, "exit_psi": 10, "database": "legacy"}})", std::nullopt,
         "Legacy 7-term fits", std::nullopt},
        {R"({"base": {"items": [], "chamber_psi": 500, "exit_psi": 10, "database": "Legacy"}})", std::nullopt,
         "NASA CEA", std::nullopt},
    };
    for (const auto& o : others) {
        const auto sheet =
            datasheet::sheet_for(request_with(o.extra), {line("AP", 60), line("AL", 40)}, result, prices({{"AP", 10}}));
        EXPECT_EQ(sheet.burn_estimated, o.burn_estimated) << o.extra;
        EXPECT_EQ(sheet.database_label, o.database_label) << o.extra;
        EXPECT_EQ(sheet.banner, o.banner) << o.extra;
        EXPECT_EQ(sheet.name, " N ") << o.extra;
        // The items come from the resolved lines passed in, not from the request: there are two of
        // them even where the request's own list is empty.
        EXPECT_EQ(sheet.items.size(), 2u) << o.extra;
        ASSERT_TRUE(sheet.cost) << o.extra;
        // AP is 60 of 100 g at 10 per kg, which makes 6; the unpriced AL adds nothing but still
        // counts in the total weight.
        EXPECT_DOUBLE_EQ(sheet.cost->per_kg, 6) << o.extra;
        // The hazard rules see the chamber temperature of the solve.
        ASSERT_EQ(sheet.hazards.size(), 1u) << o.extra;
        EXPECT_EQ(sheet.hazards[0].title, "Unusually hot flame") << o.extra;
    }
}

TEST(SheetFileName, TheRecipeNameTrimmedWithOneDashPerCharacterPathsCannotHold) {
    // Each forbidden character becomes its own dash, so "a//b" keeps two, and blanks inside the
    // name stay. A name with nothing but blanks falls back to "propellant". The degree sign is
    // split from the 3 after it because a hex escape would otherwise swallow that digit.
    const struct {
        std::string name;
        std::string file;
    } cases[] = {
        {"  My/Prop: mix 2  ", "My-Prop- mix 2.pdf"},
        {"", "propellant.pdf"},
        {" \t ", "propellant.pdf"},
        {"a//b", "a--b.pdf"},
        {R"(\:*?"<>|)", "--------.pdf"},
        {"Mélange n\xC2\xB0"
         "3",
         "Mélange n\xC2\xB0"
         "3.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(datasheet::suggested_file_name(c.name), c.file) << c.name;
}

// The folder is named after the process, so tests within one process reuse the same path and have
// to run one after another. Clearing it before each test removes what a crashed run left, and
// `TearDown` also runs when an ASSERT ends a test early.
class TemporaryFolder : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::path(testing::TempDir()) / ("sheet-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A file that cannot be opened reads as empty text, so a missing file shows up as a failed
    // comparison.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Directory entries come in no fixed order, so comparing this list directly works only while
    // at most one file is expected.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        return found;
    }

    fs::path folder;
};

using SavePdf = TemporaryFolder;

TEST_F(SavePdf, AWriteCutShortLeavesTheFileThatWasThere) {
    const fs::path target = folder / "sheet.pdf";
    ASSERT_TRUE(datasheet::save_pdf(target, "old sheet"));
    EXPECT_EQ(read(target), "old sheet");

    // Files of this process may grow to 64 bytes only: the new sheet cannot be written whole.
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an ordinary error that `save_pdf` can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit is lowered; the hard one stays, so the process is allowed to raise it
    // again afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failure = datasheet::save_pdf(target, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // Limit and handler are restored before the first check, because a failing ASSERT leaves the
    // test at once and both apply to the whole process.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.error().message, "Could not save the PDF: File too large");
    EXPECT_EQ(read(target), "old sheet");
    // The failed attempt must not leave a half-written file beside the old one.
    EXPECT_EQ(names(), std::vector<std::string>{"sheet.pdf"});

    // A missing parent folder is reported and not created.
    const auto missing = datasheet::save_pdf(folder / "missing" / "sheet.pdf", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Could not save the PDF: No such file or directory");
}

// Answers the save dialog from a list and keeps what each dialog was asked.
class RecordingHost : public Host {
public:
    // The one answer serves every dialog this host is asked for; an empty one stands for a user
    // who cancels.
    explicit RecordingHost(std::optional<fs::path> answer) : answer_(std::move(answer)) {}
    void emit(std::string_view, const json::Value&) override {}
    std::optional<fs::path> open_file(const OpenDialog&) override { return std::nullopt; }
    std::optional<fs::path> save_file(const SaveDialog& dialog) override {
        // Kept as a copy, because the test reads it after the command has returned.
        dialogs.push_back(dialog);
        return answer_;
    }
    tavix_core::Result<void> print_page() override { return {}; }
    void quit(int) override {}
    void restart(const fs::path&) override {}
    void bring_to_front() override {}

    std::vector<SaveDialog> dialogs;

private:
    std::optional<fs::path> answer_;
};

using ExportPdf = TemporaryFolder;

TEST_F(ExportPdf, SolvesAndDrawsBeforeAskingAndAnswersThePathNullOrTheFirstFailure) {
    const CommandTable table = command_table();
    AppState state;
    // Calls the command's own function without a dispatcher, so there is no queue to drain.
    // Argument errors still carry the command's name, as the last failure below shows.
    const auto run = [&](RecordingHost& host, const json::Value& req) {
        return table.find("export_pdf")->run(CommandContext{host, state}, json::Value{{"req", req}});
    };
    const auto request = [](const char* base, const char* name) {
        return json::Value{{"base", parsed(base)}, {"name", name}, {"date", "2025-03-01"}};
    };

    const struct {
        const char* what;
        json::Value req;
        std::string error;
    } failures[] = {
        {"no line with a weight",
         request(R"({"items": [[108, 0]], "chamber_psi": 1000, "exit_psi": 14.7,
          "database": "cea"})",
                 "x"),
         "Add at least one ingredient with a weight above zero."},
        {"an unknown ingredient",
         request(R"({"items": [[999999, 5]], "chamber_psi": 1000, "exit_psi": 14.7,
          "database": "cea"})",
                 "x"),
         "Unknown ingredient #999999"},
        {"exit above the chamber",
         request(R"({"items": [[108, 5]], "chamber_psi": 10, "exit_psi": 14.7,
          "database": "cea"})",
                 "x"),
         "Exit pressure must be below chamber pressure."},
        {"fictitious null",
         [&] {
             auto req = request(BASE, "x");
             req["fictitious"] = nullptr;
             return req;
         }(),
         "invalid args `req` for command `export_pdf`: invalid type: unit value, expected a boolean"},
    };
    // The host would offer a usable path, so an empty dialog list proves that each failure came
    // before the user was asked anything.
    for (const auto& f : failures) {
        RecordingHost host(folder / "never.pdf");
        const Outcome outcome = run(host, f.req);
        ASSERT_FALSE(outcome.ok()) << f.what;
        EXPECT_EQ(outcome.error(), f.error) << f.what;
        EXPECT_TRUE(host.dialogs.empty()) << f.what;
    }

    RecordingHost cancelled(std::nullopt);
    const Outcome none = run(cancelled, request(BASE, "  My/Prop: mix 2  "));
    ASSERT_TRUE(none.ok()) << none.error();
    // Cancelling is a success with a null result, not an error.
    EXPECT_TRUE(none.result().is_null());
    ASSERT_EQ(cancelled.dialogs.size(), 1u);
    EXPECT_EQ(cancelled.dialogs[0].title, "");
    EXPECT_EQ(cancelled.dialogs[0].suggested_name, "My-Prop- mix 2.pdf");
    ASSERT_EQ(cancelled.dialogs[0].filters.size(), 1u);
    EXPECT_EQ(cancelled.dialogs[0].filters[0].name, "PDF");
    EXPECT_EQ(cancelled.dialogs[0].filters[0].extensions, std::vector<std::string>{"pdf"});
    // Solving and drawing came first, yet nothing was written to the folder for a cancelled
    // export.
    EXPECT_EQ(names(), std::vector<std::string>{});

    const fs::path target = folder / "chosen.pdf";
    RecordingHost saving(target);
    const Outcome saved = run(saving, request(BASE, "  My/Prop: mix 2  "));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.result(), target.string());
    const std::string pdf = read(target);
    EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
    // The name printed on the sheet is trimmed but keeps its slash and colon; only the suggested
    // file name has them replaced. It can be searched for like this because the page's text is
    // stored uncompressed.
    EXPECT_NE(pdf.find("(My/Prop: mix 2) Tj"), std::string::npos);
    EXPECT_EQ(names(), std::vector<std::string>{"chosen.pdf"});
}

}  // namespace
