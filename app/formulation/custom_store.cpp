#include "app/formulation/custom_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "app/formulation/formula.hpp"
#include "app/platform/dispatcher.hpp"
#include "app/platform/folders.hpp"
#include "app/platform/library.hpp"
#include "app/platform/store_lock.hpp"
#include "tavix_core/text.hpp"
#include "tavix_data/cea.hpp"
#include "tavix_data/ingredients.hpp"
#include "tavix_data/presets.hpp"
#include "tavix_data/trans.hpp"

namespace ombrel_lib {
namespace {

using tavix_core::ingredient::Ingredient;
namespace text = tavix_core::text;

constexpr std::string_view NAME_TAKEN = "An ingredient with that name already exists.";
constexpr std::string_view RECORD_GONE = "A custom ingredient in this recipe no longer exists.";
// Long enough for any chemical or trade name; a name is shown whole in lists, tables and files.
constexpr std::size_t MAX_NAME_CHARACTERS = 120;

// ---- Reading the file ----

// Why the file does not read as the store; caught where the file is read.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record of the file: an object whose keys each appear once.
class FileObject {
public:
    FileObject(const json::Document& document, const json::Value& value, std::string pointer, std::string_view expected)
        : value_(value), pointer_(std::move(pointer)) {
        if (!value.is_object()) throw ReadError(invalid_type(value, expected));
        if (const auto key = document.repeated_key(pointer_))
            throw ReadError(fmt::format("duplicate field `{}`", *key));
    }

    const json::Value& required(std::string_view key) const {
        const auto found = value_.find(std::string(key));
        if (found == value_.end()) throw ReadError(missing_field(key));
        return *found;
    }
    std::uint64_t unsigned_integer(std::string_view key) const {
        const auto& value = required(key);
        // A negative, fractional or exponent-written number is refused, as is 3.0.
        if (!value.is_number_unsigned()) throw ReadError(invalid_type(value, "u64"));
        return value.get<std::uint64_t>();
    }
    double number(std::string_view key) const {
        const auto& value = required(key);
        if (!value.is_number()) throw ReadError(invalid_type(value, "f64"));
        return value.get<double>();
    }
    std::string text(std::string_view key) const {
        const auto& value = required(key);
        if (!value.is_string()) throw ReadError(invalid_type(value, "a string"));
        return value.get<std::string>();
    }
    std::string pointer_to(std::string_view key) const { return json::member_pointer(pointer_, key); }

private:
    const json::Value& value_;
    std::string pointer_;
};

CustomRecord read_record(const json::Document& document, const json::Value& value, std::string pointer) {
    const FileObject object(document, value, std::move(pointer), "struct CustomRecord");
    return CustomRecord{object.unsigned_integer("id"), object.text("name"),           object.text("formula"),
                        object.number("dhf_cal_g"),    object.number("density_g_cc"), object.text("category")};
}

json::Value record_json(const CustomRecord& record) {
    return json::Value{{"id", record.id},
                       {"name", record.name},
                       {"formula", record.formula},
                       {"dhf_cal_g", json::number(record.dhf_cal_g)},
                       {"density_g_cc", json::number(record.density_g_cc)},
                       {"category", record.category}};
}

// ---- Start-up ----

// What to do with a file that is there but does not serve as the store. Only a caller that holds the
// file's lock moves anything.
enum class Damaged {
    Keep,
    MoveAsideUnreadable,  // a file that does not read as the store, or cannot be read at all
    MoveAsideMisread,     // only a file that reads but not as the store; what cannot be read stays
};

// Why a file was not read into the store.
enum class Found {
    Misread,     // a file that does not read as the store
    Unreadable,  // a file that is there but cannot be read
};
struct Unread {
    Found found;
    std::string message;
};

// Reads the file into the store and notes the version read. A missing file leaves the store as it is. A
// file that cannot be read or does not read as the store leaves it as it is too, and is kept aside as
// `damaged` says, so that no later save replaces it.
tavix_core::Result<void, Unread> read_into_store(AppState& state, const std::filesystem::path& path, Damaged damaged) {
    // Taken before the read: a file replaced while it is read then shows as changed at the next look.
    const auto version = library::file_version(path);
    auto read = library::read_file(path);
    if (!read && read.error().kind == tavix_core::ErrorKind::NotFound) {
        state.set_custom_file_seen(version);
        return {};
    }
    Unread unread{Found::Unreadable, {}};
    if (read) {
        auto file = read_custom_file(*read);
        if (file) {
            state.change_custom([&](CustomFile& store) { store = std::move(*file); });
            state.set_custom_file_seen(version);
            return {};
        }
        unread = {Found::Misread, std::move(file.error().message)};
    } else {
        unread.message = std::move(read.error().message);
    }
    if (damaged == Damaged::MoveAsideUnreadable ||
        (damaged == Damaged::MoveAsideMisread && unread.found == Found::Misread)) {
        // The user sees no message and keeps the store as it was; the old file is kept for them.
        library::keep_aside(path, unread.message);
        state.set_custom_file_seen(library::file_version(path));
    }
    return unread;
}

// ---- Saving ----

bool builtin_name(std::string_view trimmed_name) {
    const std::string upper = text::upper_ascii(trimmed_name);
    for (const auto& ingredient : tavix_data::builtin_ingredients()) {
        if (ingredient.name == upper) return true;
    }
    return false;
}

// A character that starts a new line or does something other than show itself: C0 and C1 controls, DEL
// and the Unicode line and paragraph separators.
bool control_character(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

tavix_core::Result<void> check(const CustomInput& input, std::string_view name) {
    using tavix_core::fail;
    if (name.empty()) return fail("Give the ingredient a name.");
    const auto characters = text::code_points(name);
    if (!characters || std::ranges::any_of(*characters, control_character)) {
        return fail("An ingredient name cannot hold line breaks, tabs or other control characters.");
    }
    if (characters->size() > MAX_NAME_CHARACTERS) {
        return fail(fmt::format("An ingredient name can be at most {} characters long.", MAX_NAME_CHARACTERS));
    }
    if (auto formula = parse_formula(input.formula); !formula) return formula.error();
    if (!std::isfinite(input.dhf_cal_g)) return fail("Heat of formation must be a number (cal/g).");
    const double density = input.density_g_cc;
    if (!(density == 0.0 || (std::isfinite(density) && density > 0.0))) {
        return fail("Density must be zero or a positive number (g/cc).");
    }
    return tavix_core::ok();
}

json::Value optional_value(const auto& value) {
    return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

namespace {

CustomFile read_file_object(const json::Document& document) {
    const FileObject top(document, document.value, "", "struct CustomFile");
    CustomFile file;
    file.next_id = top.unsigned_integer("next_id");
    const auto& items = top.required("items");
    if (!items.is_array()) throw ReadError(invalid_type(items, "a sequence"));
    const std::string items_pointer = top.pointer_to("items");
    for (std::size_t index = 0; index < items.size(); ++index) {
        file.items.push_back(read_record(document, items[index], items_pointer + "/" + std::to_string(index)));
    }
    return file;
}

}  // namespace

tavix_core::Result<CustomFile> read_custom_file(std::string_view file_text) {
    if (!text::valid_utf8(file_text)) return tavix_core::fail("stream did not contain valid UTF-8");
    const auto document = json::parse_document(file_text);
    if (!document) return document.error();
    try {
        return read_file_object(*document);
    } catch (const ReadError& error) {
        return tavix_core::fail(error.what());
    }
}

std::string custom_file_text(const CustomFile& file) {
    json::Value items = json::Value::array();
    for (const auto& record : file.items) items.push_back(record_json(record));
    return json::dump_pretty(json::Value{{"next_id", file.next_id}, {"items", std::move(items)}});
}

void load_custom_ingredients(AppState& state) {
    load_custom_ingredients(state, folders::app_data());
}

void load_custom_ingredients(AppState& state, const std::optional<std::filesystem::path>& folder) {
    if (!folder) return;
    const std::filesystem::path path = *folder / CUSTOM_FILE_NAME;
    state.set_custom_file_path(path);
    if (read_into_store(state, path, Damaged::Keep)) return;
    // A damaged file is moved aside only under the lock, so that a sound file another process has just
    // written in its place is never taken for it.
    if (const auto lock = library::lock_store(path)) {
        (void)read_into_store(state, path, Damaged::MoveAsideUnreadable);  // kept aside when damaged
    }
}

tavix_core::Result<std::optional<library::StoreLock>> begin_custom_change(AppState& state) {
    const auto path = state.custom_file_path();
    if (!path) return std::optional<library::StoreLock>();
    if (auto made = library::create_folder_for(*path); !made) return made.error();
    auto lock = library::lock_store(*path);
    if (!lock) return tavix_core::fail("Could not save custom ingredients: " + lock.error().message, lock.error().kind);
    if (library::file_version(*path) != state.custom_file_seen()) {
        // A file that is there but cannot be read (its owner or permissions changed, say) is never
        // replaced: the change waits until the user can read it again, and then applies to what it holds.
        const auto read = read_into_store(state, *path, Damaged::MoveAsideMisread);
        if (!read && read.error().found == Found::Unreadable) {
            return tavix_core::fail(
                fmt::format("Could not save custom ingredients: {} cannot be read ({}), so it was left as it is.",
                            library::display_text(*path), read.error().message));
        }
    }
    return std::optional(std::move(*lock));
}

tavix_core::Result<void> persist(AppState& state) {
    const auto path = state.custom_file_path();
    if (!path) return tavix_core::ok();
    std::error_code error;
    if (path->has_parent_path()) std::filesystem::create_directories(path->parent_path(), error);
    if (error) return tavix_core::system_error(error.value(), error.message());
    const CustomSnapshot snapshot = state.custom_snapshot();
    const auto written = state.write_custom_file(*path, snapshot);
    // Whatever stands there now is what this process last wrote or found: its caller holds the lock.
    state.set_custom_file_seen(library::file_version(*path));
    if (!written) return tavix_core::fail("Could not save custom ingredients: " + written.error().message);
    return tavix_core::ok();
}

tavix_core::Result<void> persist_or_undo(AppState& state, CustomFile before, std::string_view unsaved) {
    const auto persisted = persist(state);
    if (persisted) return persisted;
    state.change_custom([&](CustomFile& file) { file = std::move(before); });
    const std::string& error = persisted.error().message;
    return tavix_core::fail(fmt::format("{}{} {}", error, error.ends_with('.') ? "" : ".", unsaved));
}

CustomFile current_store(const AppState& state) {
    return state.read_custom([](const CustomFile& file) { return file; });
}

tavix_core::Result<std::uint64_t> save_custom(AppState& state, const CustomInput& input) {
    const std::string name(text::trim(input.name));
    if (auto checked = check(input, name); !checked) return checked.error();
    // The built-in list is built, if need be, before the store's lock is taken.
    const bool builtin = builtin_name(name);
    auto turn = begin_custom_change(state);
    if (!turn) return std::move(turn.error());
    CustomFile before = current_store(state);
    CustomRecord record{
        0,
        name,
        std::string(text::trim(input.formula)),
        input.dhf_cal_g,
        input.density_g_cc,
        std::string(tavix_core::ingredient::to_text(tavix_core::ingredient::category_from_text(input.category)
                                                        .value_or(tavix_core::ingredient::IngredientCategory::Other)))};
    const auto saved = state.change_custom([&](CustomFile& file) -> std::optional<std::uint64_t> {
        for (const auto& other : file.items) {
            if (input.id && other.id == *input.id) continue;
            if (text::equal_ignoring_ascii_case(other.name, name)) return std::nullopt;
        }
        if (builtin) return std::nullopt;
        if (input.id) {
            for (auto& existing : file.items) {
                if (existing.id != *input.id) continue;
                record.id = existing.id;
                existing = std::move(record);
                return existing.id;
            }
        }
        record.id = FIRST_CUSTOM_ID + file.next_id;
        ++file.next_id;
        file.items.push_back(std::move(record));
        return file.items.back().id;
    });
    if (!saved) return tavix_core::fail(std::string(NAME_TAKEN));
    if (auto persisted = persist_or_undo(state, std::move(before), "The ingredient is not saved yet."); !persisted) {
        return persisted.error();
    }
    return *saved;
}

tavix_core::Result<void> delete_custom(AppState& state, std::uint64_t id) {
    auto turn = begin_custom_change(state);
    if (!turn) return std::move(turn.error());
    CustomFile before = current_store(state);
    state.change_custom(
        [id](CustomFile& file) { std::erase_if(file.items, [id](const auto& record) { return record.id == id; }); });
    return persist_or_undo(state, std::move(before), "The ingredient is not deleted yet.");
}

tavix_core::Result<Ingredient> custom_to_ingredient(const CustomRecord& record) {
    auto formula = parse_formula(record.formula);
    if (!formula) {
        return tavix_core::fail(fmt::format("The formula of your ingredient {} does not read: {}",
                                            json::quote(record.name), formula.error().message));
    }
    Ingredient ingredient;
    ingredient.name = record.name;
    ingredient.formula = std::move(*formula);
    ingredient.dhf_cal_g = record.dhf_cal_g;
    ingredient.density_g_cc = record.density_g_cc;
    ingredient.category = tavix_core::ingredient::category_from_text(record.category)
                              .value_or(tavix_core::ingredient::IngredientCategory::Other);
    ingredient.source = "User defined";
    return ingredient;
}

tavix_core::Result<Ingredient> resolve_custom(const AppState& state, std::uint64_t id) {
    return state.read_custom([id](const CustomFile& file) -> tavix_core::Result<Ingredient> {
        for (const auto& record : file.items) {
            if (record.id == id) return custom_to_ingredient(record);
        }
        return tavix_core::fail(std::string(RECORD_GONE), tavix_core::ErrorKind::NotFound);
    });
}

void prepare_catalogue() noexcept {
    try {
        tavix_data::builtin_ingredients();
        tavix_data::builtin_presets();
        tavix_data::cea_species();
        tavix_data::transport_data();
    } catch (...) {
        // The command that reads the table builds it again and says what went wrong.
    }
}

json::Value ingredient_list(const AppState& state) {
    json::Value list = json::Value::array();
    const auto& builtin = tavix_data::builtin_ingredients();
    for (std::size_t index = 0; index < builtin.size(); ++index) {
        const Ingredient& ingredient = builtin[index];
        list.push_back(json::Value{
            {"index", index},
            {"name", ingredient.name},
            {"category", tavix_core::ingredient::to_text(ingredient.category)},
            {"formula", formula_text(ingredient.formula)},
            {"dhf_cal_g", json::number(ingredient.dhf_cal_g)},
            {"density_g_cc", json::number(ingredient.density_g_cc)},
            {"qor_id", optional_value(ingredient.qor_id)},
            {"custom", false},
            {"grade_of", optional_value(ingredient.grade_of)},
            {"grade_microns",
             ingredient.grade_microns ? json::number(*ingredient.grade_microns) : json::Value(nullptr)},
            {"cp_solid_j_kg_k", ingredient.cp_solid ? json::number(*ingredient.cp_solid) : json::Value(nullptr)},
            {"cp_solid_source", ingredient.cp_solid_source}});
    }
    const auto custom = state.read_custom([](const CustomFile& file) { return file.items; });
    for (const auto& record : custom) {
        list.push_back(json::Value{{"index", record.id},
                                   {"name", record.name},
                                   {"category", record.category},
                                   {"formula", record.formula},
                                   {"dhf_cal_g", json::number(record.dhf_cal_g)},
                                   {"density_g_cc", json::number(record.density_g_cc)},
                                   {"qor_id", nullptr},
                                   {"custom", true},
                                   {"grade_of", nullptr},
                                   {"grade_microns", nullptr},
                                   {"cp_solid_j_kg_k", nullptr},
                                   {"cp_solid_source", ""}});
    }
    return list;
}

}  // namespace ombrel_lib
