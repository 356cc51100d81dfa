#include "app/storage/my_propellants.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/store_lock.hpp"
#include "tavix_core/record_fields.hpp"
#include "tavix_core/text.hpp"

namespace ombrel_lib {
namespace {

// The recipe moved out of the value it is read from: shelves are read only from parsed texts that are dropped
// once read (see read_shelf), which are no one else's.
Result<json::Value> read_recipe_value(const json::Value& value) {
    return json::sorted_keys(std::move(const_cast<json::Value&>(value)));  // NOLINT: the text is ours alone
}

}  // namespace

// The shelf as it is read. It is written by `shelf_json` and `saved_recipe_json`, which move the entries'
// texts and recipes rather than copy them, and, unread, by `ShelfScan`.
void fields(auto& each, json::Of<SavedRecipe> auto& item) {
    each.record("SavedRecipe");
    each.required("id", item.id, json::u64_field);
    each.required("name", item.name, json::text_field);
    each.required("saved", item.saved, json::text_field);
    each.required("recipe", item.recipe, json::read_only(read_recipe_value));
}

void fields(auto& each, json::Of<RecipeShelf> auto& shelf) {
    each.record("RecipeShelf");
    each.required("next_id", shelf.next_id, json::u64_field);
    each.required("items", shelf.items, json::sequence(json::record_field<SavedRecipe>));
}

namespace {

// The shelf, when the text reads as one, parsed without noting where each value stands (which would take as much
// memory again as the values). Nothing when it does not read, or gives a key twice, which only places show.
std::optional<RecipeShelf> read_without_places(std::string_view text) {
    auto parsed = json::parse_document(text, {.places = false});
    if (!parsed) return std::nullopt;
    json::Document& document = *parsed;
    if (!document.repeated_keys.empty()) return std::nullopt;
    // The document is this function's own and is dropped once read.
    auto read = json::read_record<RecipeShelf>(document.root());
    if (!read) return std::nullopt;
    return std::move(*read);
}

// The shelf's entries read from its text straight into the text a command writes, each as `saved_recipe_json` would
// write it, without building any value: 10^5 entries are listed in a fraction of the time and memory. Only a text
// in the form the program writes takes this way: "next_id" then "items", each entry's keys in the order written,
// every recipe's keys in ascending order and none twice. Any other text, well-formed or not, is refused (the parse
// answers false) and is read whole by `read_shelf`, which words what it finds wrong.
class ShelfScan {
public:
    struct Entry {
        std::uint64_t id = 0;
        std::string name;
        std::size_t begin = 0;  // the entry's text in `out`, from its opening brace
        std::size_t end = 0;    // to just after its closing brace
    };

    // The entries go into `out` as one array written at `indent`, standing at `depth`.
    ShelfScan(std::string& out, int indent, std::size_t depth) : out_(out), writer_(out, indent, depth) {}

    bool null() { return recipe_value(&json::SortedWriter::null); }
    bool boolean(bool value) { return recipe_value(&json::SortedWriter::boolean, value); }
    bool number_integer(json::Value::number_integer_t value) {
        return recipe_value(&json::SortedWriter::number_integer, value);
    }
    bool number_unsigned(json::Value::number_unsigned_t value) {
        if (advance(Step::next_id, Step::items_key)) {
            next_id = value;
            return true;
        }
        if (advance(Step::id, Step::name_key)) {
            items.back().id = value;
            return writer_.number_unsigned(value);
        }
        return recipe_value(&json::SortedWriter::number_unsigned, value);
    }
    bool number_float(json::Value::number_float_t value, const std::string& text) {
        return recipe_value(&json::SortedWriter::number_float, value, text);
    }
    bool string(std::string& value) {
        if (advance(Step::name, Step::saved_key)) {
            writer_.text(value);
            items.back().name = std::move(value);
            return true;
        }
        if (advance(Step::saved, Step::recipe_key)) return writer_.text(value);
        return recipe_value(&json::SortedWriter::string, value);
    }
    bool binary(json::Value::binary_t&) { return false; }

    bool start_object(std::size_t) {
        if (advance(Step::top, Step::next_id_key)) return true;
        if (advance(Step::entry, Step::id_key)) {
            writer_.start_object();
            items.push_back(Entry{0, {}, out_.size() - 1, 0});
            return true;
        }
        return recipe_open(&json::SortedWriter::start_object);
    }
    bool start_array(std::size_t) {
        if (advance(Step::items, Step::entry)) return writer_.start_array();
        return recipe_open(&json::SortedWriter::start_array);
    }
    bool end_object() {
        if (advance(Step::entry_end, Step::entry)) {
            writer_.end_object();
            items.back().end = out_.size();
            return true;
        }
        if (advance(Step::top_end, Step::done)) return true;
        return recipe_close(&json::SortedWriter::end_object);
    }
    bool end_array() {
        if (advance(Step::entry, Step::top_end)) return writer_.end_array();
        return recipe_close(&json::SortedWriter::end_array);
    }
    bool key(std::string& key) {
        switch (step_) {
            case Step::next_id_key:
                return key == "next_id" && advance(Step::next_id_key, Step::next_id);
            case Step::items_key:
                return key == "items" && advance(Step::items_key, Step::items);
            case Step::id_key:
            case Step::name_key:
            case Step::saved_key:
            case Step::recipe_key: {
                constexpr std::array<std::string_view, 4> names = {"id", "name", "saved", "recipe"};
                // Each field's key step is followed by its value's.
                const auto field = (static_cast<std::size_t>(step_) - static_cast<std::size_t>(Step::id_key)) / 2;
                if (key != names[field]) return false;
                writer_.member(key);
                step_ = static_cast<Step>(static_cast<std::size_t>(step_) + 1);
                return true;
            }
            case Step::recipe:
                return recipe_depth_ > 0 && writer_.key(key);
            default:
                return false;
        }
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool whole() const { return step_ == Step::done; }

    std::uint64_t next_id = 0;
    std::vector<Entry> items;

private:
    // Where the text stands. The entry's steps are in the order of its fields.
    enum class Step {
        top,
        next_id_key,
        next_id,
        items_key,
        items,
        entry,
        id_key,
        id,
        name_key,
        name,
        saved_key,
        saved,
        recipe_key,
        recipe,
        entry_end,
        top_end,
        done,
    };
    // The top object, the items and the entry are open around a recipe; the parser's limit counts them all.
    static constexpr std::size_t MAX_RECIPE_DEPTH = json::ParseLimits{}.max_depth - 3;

    // Whether the text stands at `at`; if so, it goes on to `next`.
    bool advance(Step at, Step next) {
        if (step_ != at) return false;
        step_ = next;
        return true;
    }
    template <class... Args, class... Given>
    bool recipe_value(bool (json::SortedWriter::*write)(Args...), Given&&... value) {
        if (step_ != Step::recipe) return false;
        (writer_.*write)(std::forward<Given>(value)...);
        if (recipe_depth_ == 0) step_ = Step::entry_end;
        return true;
    }
    bool recipe_open(bool (json::SortedWriter::*open)(std::size_t)) {
        if (step_ != Step::recipe || recipe_depth_ >= MAX_RECIPE_DEPTH) return false;
        ++recipe_depth_;
        return (writer_.*open)(0);
    }
    bool recipe_close(bool (json::SortedWriter::*close)()) {
        if (step_ != Step::recipe || recipe_depth_ == 0) return false;
        (writer_.*close)();
        if (--recipe_depth_ == 0) step_ = Step::entry_end;
        return true;
    }

    std::string& out_;
    json::SortedWriter writer_;
    Step step_ = Step::top;
    std::size_t recipe_depth_ = 0;
};

// What the scan found besides the text it wrote.
struct ScannedShelf {
    std::uint64_t next_id = 0;
    std::vector<ShelfScan::Entry> items;
};

// The shelf's text scanned into `out`, or nothing when it is not in the program's own form (see ShelfScan).
std::optional<ScannedShelf> scan_shelf(std::string_view text, std::string& out, int indent, std::size_t depth) {
    // nlohmann passes over a byte-order mark, which the full reading refuses.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    out.reserve(text.size());
    ShelfScan scan(out, indent, depth);
    if (!json::Value::sax_parse(text.data(), text.data() + text.size(), &scan) || !scan.whole()) return std::nullopt;
    return ScannedShelf{scan.next_id, std::move(scan.items)};
}

// The file's content as one value, made from the shelf's own entries.
json::Value shelf_json(RecipeShelf&& shelf) {
    json::Value items = json::Value::array();
    items.get_ref<json::Value::array_t&>().reserve(shelf.items.size());
    for (auto& item : shelf.items) items.push_back(saved_recipe_json(std::move(item)));
    json::Value file = json::Value::object();
    file["next_id"] = shelf.next_id;
    file["items"] = std::move(items);
    return file;
}

// The recipe's "name" trimmed when it is a text; empty otherwise.
std::string recipe_name(const json::Value& recipe) {
    if (!recipe.is_object()) return {};
    const auto name = recipe.find("name");
    if (name == recipe.end() || !name->is_string()) return {};
    return std::string(tavix_core::text::trim(name->get_ref<const std::string&>()));
}

bool has_items(const json::Value& recipe) {
    if (!recipe.is_object()) return false;
    const auto items = recipe.find("items");
    return items != recipe.end() && items->is_array() && !items->empty();
}

}  // namespace

void write_id_entry(json::Value& object, std::uint64_t id) {
    object["id"] = id;
}

json::Value saved_recipe_json(const SavedRecipe& item) {
    return saved_recipe_json(SavedRecipe(item));
}

json::Value saved_recipe_json(SavedRecipe&& item) {
    json::Value object = json::Value::object();
    write_id_entry(object, item.id);
    object["name"] = std::move(item.name);
    object["saved"] = std::move(item.saved);
    object["recipe"] = json::sorted_keys(std::move(item.recipe));
    return object;
}

// The shelf's lock for one read-change-write; the text for the user when it cannot be had.
tavix_core::Result<library::StoreLock> lock_shelf(const std::filesystem::path& path) {
    auto lock = library::lock_store(path);
    if (!lock) return tavix_core::fail("Could not save your propellants: " + lock.error().message, lock.error().kind);
    return lock;
}

tavix_core::Result<std::filesystem::path> shelf_path() {
    return folders::app_data_file(SHELF_FILE_NAME);
}

namespace {

// The file's text; none when there is no file.
using ShelfText = std::optional<std::string>;

// The file's text, or the text saying it cannot be read.
tavix_core::Result<ShelfText> read_shelf_text(const std::filesystem::path& path) {
    auto bytes = library::read_file(path);
    if (!bytes) {
        // Only a file that is not there is an empty shelf: any other failure would let the next save replace
        // the user's file with a shelf of one.
        if (bytes.error().kind == tavix_core::ErrorKind::NotFound) return ShelfText();
        return tavix_core::fail("Could not read your saved propellants: " + bytes.error().message);
    }
    auto& text = *bytes;
    if (!tavix_core::text::valid_utf8(text)) {
        return tavix_core::fail("Could not read your saved propellants: the file is not UTF-8 text.");
    }
    return ShelfText(std::move(text));
}

// The shelf in the file's text, or the text saying where it is damaged.
tavix_core::Result<RecipeShelf> parse_shelf(const ShelfText& text, const std::filesystem::path& path) {
    if (!text) return RecipeShelf{};
    if (auto shelf = read_without_places(*text)) return std::move(*shelf);
    // Read again, noting places, to say where the file is damaged. The parsed text is read_document's own and is
    // dropped once read: the recipes are taken from it, not copied.
    auto read = json::read_document(*text, json::read_record<RecipeShelf>);
    if (!read) {
        return tavix_core::fail(fmt::format("Your saved propellants file is damaged ({}): {}", read.error().message,
                                            library::display_text(path)));
    }
    return std::move(*read);
}

// The file's indent, and the depth of each entry in it.
constexpr int FILE_INDENT = 2;
constexpr std::size_t ENTRY_DEPTH = 2;

// The file's text for a scanned shelf, its entries passed on from `entries` (the scan's text at the file's indent):
// each for which `keep` says so, then `added` when there is one.
template <class Keep>
std::string scanned_shelf_text(const ScannedShelf& shelf, const std::string& entries, std::uint64_t next_id, Keep keep,
                               const std::optional<SavedRecipe>& added) {
    std::string text;
    text.reserve(entries.size() + 64);
    json::SortedWriter file(text, FILE_INDENT);
    file.start_object();
    file.member("next_id");
    file.number_unsigned(next_id);
    file.member("items");
    file.start_array();
    for (const auto& entry : shelf.items) {
        if (keep(entry)) file.written(std::string_view(entries).substr(entry.begin, entry.end - entry.begin));
    }
    if (added) file.value(saved_recipe_json(*added));
    file.end_array();
    file.end_object();
    return text;
}

// The shelf for one read-change-write, under its lock: scanned when its text is in the program's own form (the
// entries' text in `entries`, at the file's indent), else read whole into `read`.
struct OpenShelf {
    library::StoreLock lock;
    std::string entries;
    std::optional<ScannedShelf> scanned;
    RecipeShelf read;
};

tavix_core::Result<OpenShelf> open_shelf(const std::filesystem::path& path) {
    auto lock = lock_shelf(path);
    if (!lock) return std::move(lock.error());
    auto text = read_shelf_text(path);
    if (!text) return std::move(text.error());
    OpenShelf shelf{std::move(*lock), {}, std::nullopt, {}};
    if (*text) shelf.scanned = scan_shelf(**text, shelf.entries, FILE_INDENT, ENTRY_DEPTH - 1);
    if (!shelf.scanned) {
        auto read = parse_shelf(*text, path);
        if (!read) return std::move(read.error());
        shelf.read = std::move(*read);
    }
    return shelf;
}

tavix_core::Result<void> write_shelf_text(const std::filesystem::path& path, std::string_view text) {
    if (auto made = library::create_folder_for(path); !made) return made;
    std::filesystem::path temporary = path.filename();
    temporary.replace_extension(".json.tmp");
    if (auto written = library::replace_file(path, text, {.temporary_name = temporary.native()}); !written) {
        return tavix_core::fail("Could not save your propellants: " + written.error().cause);
    }
    return tavix_core::ok();
}

}  // namespace

tavix_core::Result<RecipeShelf> read_shelf(const std::filesystem::path& path) {
    auto text = read_shelf_text(path);
    if (!text) return std::move(text.error());
    return parse_shelf(*text, path);
}

tavix_core::Result<void> write_shelf(const std::filesystem::path& path, RecipeShelf shelf) {
    return write_shelf_text(path, json::dump_pretty(shelf_json(std::move(shelf))));
}

tavix_core::Result<ShelfListing> list_my_propellants(const std::filesystem::path& path) {
    auto text = read_shelf_text(path);
    if (!text) return std::move(text.error());
    const auto& file = *text;
    ShelfListing listing;
    if (file && scan_shelf(*file, listing.json, -1, 0)) return listing;
    auto shelf = parse_shelf(file, path);
    if (!shelf) return std::move(shelf.error());
    json::Value list = json::Value::array();
    auto& items = shelf->items;
    list.get_ref<json::Value::array_t&>().reserve(items.size());
    for (auto& item : items) list.push_back(saved_recipe_json(std::move(item)));
    listing.json = json::dump(list);
    return listing;
}

tavix_core::Result<bool> save_my_propellant(const std::filesystem::path& path, const std::string& saved,
                                            const json::Value& recipe) {
    auto open = open_shelf(path);
    if (!open) return std::move(open.error());
    auto& [lock, entries, scanned, read] = *open;  // the lock is held until the shelf is written
    const std::string name = recipe_name(recipe);
    if (name.empty()) return tavix_core::fail("Give the recipe a name first.");
    if (!has_items(recipe)) return tavix_core::fail("The recipe has no ingredients yet.");
    const auto same_name = [&](const auto& item) {
        return tavix_core::text::equal_ignoring_ascii_case(item.name, name);
    };
    std::uint64_t next_id = scanned ? scanned->next_id : read.next_id;
    bool replaced = false;
    std::optional<SavedRecipe> added;
    if (scanned) {
        // The entry replaced is written anew in its place; the rest are passed on as they were read.
        const auto same = std::find_if(scanned->items.begin(), scanned->items.end(), same_name);
        replaced = same != scanned->items.end();
        if (replaced) {
            std::string written;
            json::SortedWriter entry(written, FILE_INDENT, ENTRY_DEPTH);
            entry.value(saved_recipe_json(SavedRecipe{same->id, name, saved, json::sorted_keys(recipe)}));
            const std::size_t at = entries.size();
            entries += written;
            same->begin = at;
            same->end = entries.size();
        }
    } else {
        auto& items = read.items;
        const auto same = std::find_if(items.begin(), items.end(), same_name);
        replaced = same != items.end();
        if (replaced) {
            same->name = name;
            same->saved = saved;
            same->recipe = json::sorted_keys(recipe);
        }
    }
    if (!replaced) {
        if (next_id == std::numeric_limits<std::uint64_t>::max()) {
            return tavix_core::fail(
                "My propellants has given out every number it can. Delete the file to start again.");
        }
        next_id += 1;
        added = SavedRecipe{next_id, name, saved, json::sorted_keys(recipe)};
    }
    if (scanned) {
        const auto all = [](const ShelfScan::Entry&) { return true; };
        auto written = write_shelf_text(path, scanned_shelf_text(*scanned, entries, next_id, all, added));
        if (!written) return std::move(written.error());
        return replaced;
    }
    read.next_id = next_id;
    if (added) read.items.push_back(std::move(*added));
    if (auto written = write_shelf(path, std::move(read)); !written) return std::move(written.error());
    return replaced;
}

tavix_core::Result<void> delete_my_propellant(const std::filesystem::path& path, std::uint64_t id) {
    auto open = open_shelf(path);
    if (!open) return std::move(open.error());
    auto& [lock, entries, scanned, read] = *open;  // the lock is held until the shelf is written
    if (scanned) {
        const auto kept = [&](const ShelfScan::Entry& entry) { return entry.id != id; };
        return write_shelf_text(path, scanned_shelf_text(*scanned, entries, scanned->next_id, kept, std::nullopt));
    }
    std::erase_if(read.items, [&](const SavedRecipe& item) { return item.id == id; });
    return write_shelf(path, std::move(read));
}

}  // namespace ombrel_lib
