#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tavix_core/result.hpp"

// JSON as every record crosses the page boundary: keys in the order they were added, doubles as the
// shortest text that reads back as the same double (a whole one with ".0", as 12.0), integers as
// integers, non-finite numbers as null.
namespace tavix_core::json {

// An object's members in the order they were added, found by key in constant time. nlohmann's ordered
// map looks for a key from the start each time, and copies every member whole (values and all) when its
// vector grows, since its keys are const: a price list or a shelf of 10^5 entries then took minutes.
// Here keys are plain strings, so growing moves the members, and an object of more than a few dozen
// members keeps a hash table of their positions, kept up to date by every change made through this class. Only
// a change made through the vector itself (`push_back`) leaves the table behind: a const lookup then
// looks through the members one by one, and the next change brings the table up to date. Lookups never
// write, so threads may share a value as they share a std::vector.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class IgnoredAllocator = std::allocator<std::pair<const Key, T>>>
class IndexedMembers : public std::vector<std::pair<Key, T>> {
public:
    using Container = std::vector<std::pair<Key, T>>;
    using key_type = Key;
    using mapped_type = T;
    using key_compare = std::equal_to<>;
    using typename Container::const_iterator;
    using typename Container::iterator;
    using typename Container::size_type;
    using typename Container::value_type;

    IndexedMembers() = default;
    IndexedMembers(const IndexedMembers&) = default;
    IndexedMembers& operator=(const IndexedMembers&) = default;
    // The members move with their table; the object left behind is empty, without one.
    IndexedMembers(IndexedMembers&& other) noexcept
        : Container(std::move(other)), slots_(std::move(other.slots_)), indexed_(std::exchange(other.indexed_, 0)) {
        other.Container::clear();
        other.slots_.clear();
    }
    IndexedMembers& operator=(IndexedMembers&& other) noexcept {
        if (this != &other) {
            Container::operator=(std::move(other));
            slots_ = std::move(other.slots_);
            indexed_ = std::exchange(other.indexed_, 0);
            other.Container::clear();
            other.slots_.clear();
        }
        return *this;
    }
    ~IndexedMembers() = default;
    explicit IndexedMembers(const IgnoredAllocator&) {}
    template <class It>
    IndexedMembers(It first, It last, const IgnoredAllocator& = IgnoredAllocator()) : Container(first, last) {
        update_index();
    }
    IndexedMembers(std::initializer_list<value_type> members, const IgnoredAllocator& = IgnoredAllocator())
        : Container(members) {
        update_index();
    }

    // A new member at the end, or the member of that key as it is.
    template <class K, class... Args>
    requires std::is_convertible_v<const K&, std::string_view> std::pair<iterator, bool> emplace(K&& key,
                                                                                                 Args&&... value) {
        update_index();
        if (const auto found = position(key); found != this->size()) return {this->begin() + offset(found), false};
        Container::emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                                std::forward_as_tuple(std::forward<Args>(value)...));
        update_index();
        return {std::prev(this->end()), true};
    }
    std::pair<iterator, bool> insert(const value_type& member) { return emplace(member.first, member.second); }
    std::pair<iterator, bool> insert(value_type&& member) {
        return emplace(std::move(member.first), std::move(member.second));
    }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(*first);
    }

    template <class K>
    requires std::is_convertible_v<const K&, std::string_view> T& operator[](K&& key) {
        return emplace(std::forward<K>(key), T{}).first->second;
    }
    template <class K>
    requires std::is_convertible_v<const K&, std::string_view>
    const T& operator[](const K& key) const { return at(key); }
    template <class K>
    requires std::is_convertible_v<const K&, std::string_view> T& at(const K& key) {
        return const_cast<T&>(std::as_const(*this).at(key));
    }
    template <class K>
    requires std::is_convertible_v<const K&, std::string_view>
    const T& at(const K& key) const {
        const auto found = position(key);
        if (found == this->size()) throw std::out_of_range("key not found");
        return Container::operator[](found).second;
    }
    template <class K>
    requires std::is_convertible_v<const K&, std::string_view> iterator find(const K& key) {
        return this->begin() + offset(position(key));
    }
    template <class K>
    requires std::is_convertible_v<const K&, std::string_view> const_iterator find(const K& key)
    const { return this->begin() + offset(position(key)); }
    template <class K>
    requires std::is_convertible_v<const K&, std::string_view> size_type count(const K& key)
    const { return position(key) == this->size() ? 0 : 1; }

    template <class K>
    requires std::is_convertible_v<const K&, std::string_view> size_type erase(const K& key) {
        const auto found = position(key);
        if (found == this->size()) return 0;
        erase(this->begin() + offset(found));
        return 1;
    }
    iterator erase(const_iterator at) { return erase(at, std::next(at)); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto after = Container::erase(first, last);
        slots_.clear();
        indexed_ = 0;
        update_index();
        return after;
    }
    void clear() noexcept {
        Container::clear();
        slots_.clear();
        indexed_ = 0;
    }

    // Puts the members in ascending byte order of their keys; members already in that order are left as they are.
    void sort_by_key() {
        const auto by_key = [](const value_type& a, const value_type& b) { return a.first < b.first; };
        if (std::is_sorted(this->begin(), this->end(), by_key)) return;
        std::sort(this->begin(), this->end(), by_key);
        slots_.clear();
        indexed_ = 0;
        update_index();
    }

private:
    // Objects up to this size are looked through member by member and keep no table: comparing a few dozen
    // keys costs less than filling a table, and most objects (every record and recipe) are that small.
    static constexpr std::size_t LINEAR_SEARCH = 32;

    static std::ptrdiff_t offset(std::size_t position) { return static_cast<std::ptrdiff_t>(position); }
    // FNV-1a, written out: a lookup then calls nothing the compiler cannot see, so it knows a lookup
    // changes no value (GCC's null-dereference warning otherwise doubts every iterator a lookup returns).
    static std::size_t hash(std::string_view key) {
        std::uint64_t hash = 14695981039346656037u;
        for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
        return static_cast<std::size_t>(hash ^ (hash >> 29));
    }

    // The member's position, or the count of members when there is none of that key.
    std::size_t position(std::string_view key) const {
        const std::size_t size = this->size();
        if (size <= LINEAR_SEARCH || indexed_ != size || slots_.empty()) {
            for (std::size_t at = 0; at < size; ++at) {
                if (Container::operator[](at).first == key) return at;
            }
            return size;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(key) & mask;; slot = (slot + 1) & mask) {
            const std::size_t held = slots_[slot];
            if (held == 0) return size;
            if (Container::operator[](held - 1).first == key) return held - 1;
        }
    }

    // Adds the members appended since the last change to the table, or builds it anew when it has grown
    // past a quarter full or holds more members than there are. Small objects keep none.
    void update_index() {
        const std::size_t size = this->size();
        if (size <= LINEAR_SEARCH || indexed_ == size) return;
        if (indexed_ > size || slots_.size() < 4 * size) {
            std::size_t slots = 64;
            while (slots < 8 * size) slots *= 2;
            slots_.assign(slots, 0);
            indexed_ = 0;
        }
        const std::size_t mask = slots_.size() - 1;
        for (; indexed_ < size; ++indexed_) {
            std::size_t slot = hash(Container::operator[](indexed_).first) & mask;
            while (slots_[slot] != 0) slot = (slot + 1) & mask;
            slots_[slot] = indexed_ + 1;
        }
    }

    // Each slot holds a member's position plus one, or 0 when it is free; linear probing.
    std::vector<std::size_t> slots_;
    std::size_t indexed_ = 0;
};

using Value = nlohmann::basic_json<IndexedMembers>;

// Without any white space.
std::string dump(const Value& value);
// Two-space indentation, "key": value, one member per line.
std::string dump_pretty(const Value& value);
// A JSON string literal with the usual escapes; bytes that are not UTF-8 become U+FFFD.
std::string quote(std::string_view text);

// Writes a value's text one part at a time, as `dump` (indent below 0) or `dump_pretty` (indent 2) would write
// it, without the value ever being built: a list of 10^5 records written straight from the text it was read
// from. The parts come as nlohmann's SAX events, so a parse can be handed to the writer directly. Each object's
// keys must come in ascending byte order, each once, as `sorted_keys` would put them; a key out of order makes
// the event answer false, which stops the parse: that value has to be read whole instead. The text written so far
// is then incomplete. The caller bounds the nesting, as the parser's limit does.
class SortedWriter {
public:
    // `depth` is the level the first value stands at within text the caller writes around it.
    SortedWriter(std::string& out, int indent, std::size_t depth = 0) : out_(out), indent_(indent), base_(depth) {}

    bool null();
    bool boolean(bool value);
    bool number_integer(Value::number_integer_t value);
    bool number_unsigned(Value::number_unsigned_t value);
    bool number_float(Value::number_float_t value, const std::string&);
    bool string(std::string& value) { return text(value); }
    bool binary(Value::binary_t&) { return null(); }
    bool start_object(std::size_t = 0) { return open(true); }
    bool start_array(std::size_t = 0) { return open(false); }
    bool key(std::string& key);
    bool end_object() { return close('}'); }
    bool end_array() { return close(']'); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool text(std::string_view value);
    // A member of an object the caller puts together itself, whose keys need not be in order.
    void member(std::string_view key);
    // A value in its place, as `dump` or `dump_pretty` writes it.
    void value(const Value& value);
    // A value already written by a writer of the same indent at this depth, passed on as it is.
    void written(std::string_view text);

    // How many arrays and objects are open.
    std::size_t depth() const { return open_.size(); }

private:
    struct Level {
        bool object = false;
        bool any = false;  // a member or element was written
        std::string last_key;
    };
    void next_value();
    bool open(bool object);
    bool close(char bracket);
    void newline(std::size_t level);

    std::string& out_;
    int indent_;
    std::size_t base_;
    bool after_key_ = false;
    std::vector<Level> open_;
};

// JSON text written straight from a program's records, value by value, without a Value: the text `dump`
// writes for the Value that has the same members in the same order. A member is its `key` and then its
// value; an array's items are values one after another. It is a SortedWriter without indentation whose
// keys come in the order given.
//
//   Writer out(text);
//   out.begin_object().key("t_k").number(t).key("names").begin_array().text("CO").end_array().end_object();
class Writer {
public:
    explicit Writer(std::string& out) : out_(out, -1) {}

    Writer& key(std::string_view key) {
        out_.member(key);
        return *this;
    }
    Writer& begin_object() {
        out_.start_object();
        return *this;
    }
    Writer& end_object() {
        out_.end_object();
        return *this;
    }
    Writer& begin_array() {
        out_.start_array();
        return *this;
    }
    Writer& end_array() {
        out_.end_array();
        return *this;
    }
    Writer& number(double value);  // null when not finite, as `number`
    Writer& number(const std::optional<double>& value) { return value ? number(*value) : null(); }
    Writer& integer(std::uint64_t value) {
        out_.number_unsigned(value);
        return *this;
    }
    Writer& boolean(bool value) {
        out_.boolean(value);
        return *this;
    }
    Writer& null() {
        out_.null();
        return *this;
    }
    Writer& text(std::string_view text) {
        out_.text(text);
        return *this;
    }
    // Strings, as an array.
    Writer& texts(const std::vector<std::string>& texts);
    // A value already written as JSON text.
    Writer& raw(std::string_view json_text) {
        out_.written(json_text);
        return *this;
    }

private:
    SortedWriter out_;
};

// The text of a record that `write_json(Writer&, const T&)` writes.
template <typename T>
std::string written(const T& record) {
    std::string out;
    Writer writer(out);
    write_json(writer, record);
    return out;
}

// A value as the readers' messages name what they found: "unit value" (null), "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Value& value);

// Where the parts of a parsed text stand, as byte offsets into it. It mirrors its value: `items` are an
// array's elements or an object's members in the value's order.
struct Layout {
    struct Repeat;

    std::size_t end = 0;      // the value's last byte: closing quote, last digit, closing bracket or brace
    std::size_t key_end = 0;  // an object's member: the closing quote of its key
    std::vector<Layout> items;
    // Objects only: each key given again, in the order of the text.
    std::vector<Repeat> repeats;
};

// A key met a second (or later) time in one object. The object keeps the later value in the first
// key's place; what stood there before is kept here.
struct Layout::Repeat {
    std::size_t member = 0;   // the member of the object it repeats
    std::size_t ordinal = 0;  // how many members the text gave in this object before it
    Value earlier;            // the value it replaced
    Layout earlier_layout;
};

// A line and a byte column, both from 1.
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};

// A value, and where it stood when it came from text. A value built in the program, or received
// already parsed, has no layout: it reads the same, and its faults carry no place.
class Node {
public:
    Node(const Value& value) noexcept : value_(&value) {}  // NOLINT: any value reads as a node
    Node(const Value& value, const Layout& layout) noexcept : value_(&value), layout_(&layout) {}

    const Value& value() const { return *value_; }
    // The offset of the value's last byte in its text.
    std::optional<std::size_t> end() const;
    // An element of an array.
    Node item(std::size_t index) const;

    struct Member;
    // An object's members as the text gave them: a repeated key again at its own place, and the first
    // occurrence of a key with the value it had there. Without text: the members in order.
    std::vector<Member> members() const;

private:
    const Value* value_;
    const Layout* layout_ = nullptr;
};

struct Node::Member {
    std::string_view key;
    Node value;
    bool repeat = false;                 // the key was given before in this object
    std::optional<std::size_t> key_end;  // the key's closing quote, when read from text
};

// How deep parsing may nest arrays and objects. Recursive work on a value (copying, writing, sorting
// raw members) stays far from the stack's end below this depth.
struct ParseLimits {
    std::size_t max_depth = 256;
    // Whether the document notes where each value stands (`layout`, `line_starts`), which takes about as much
    // memory as the values. Without, its values read without their places, a syntax error is placed by its
    // byte alone, and keys given twice are still listed in `repeated_keys`.
    bool places = true;
};

// A parsed text with every place where one object gave the same key twice. The value keeps the
// later of the two; a reader of a record refuses such an object, a reader of a map accepts it.
struct Document {
    Value value;
    Layout layout;
    std::vector<std::pair<std::string, std::string>> repeated_keys;  // (JSON pointer of the object, key)
    std::vector<std::size_t> line_starts;                            // the offset where each line begins

    // The top value with its layout, for the record readers; without it when parsed without places.
    Node root() const { return line_starts.empty() ? Node(value) : Node(value, layout); }
    // The line and column of a byte offset.
    Position position(std::size_t offset) const;
    // " at line L column C" for a byte offset, the ending of every fault text about this document.
    std::string where(std::size_t offset) const;
    // The first key given twice in the object at `pointer` ("" for the top, "/3/formula" below it).
    std::optional<std::string> repeated_key(std::string_view pointer) const;
};

// The JSON pointer of the member `key` of the object at `pointer`: "/3/items" for "/3" and "items".
std::string member_pointer(std::string_view pointer, std::string_view key);

// Parses JSON text: one value, with space, tab, line feed or carriage return around it and nothing
// else. A syntax error, a byte-order mark or nesting deeper than the limit is an error whose text ends
// " at line L column C" and whose `at` is the byte it was found at.
Result<Document> parse_document(std::string_view text, ParseLimits limits = {});

// The value of a record that `write_json(Writer&, const T&)` writes, read back from its text.
template <typename T>
Value value_of(const T& record) {
    return parse_document(written(record), ParseLimits{.max_depth = ParseLimits{}.max_depth, .places = false})
        .value()
        .value;
}

// The same for every record with a `write_json`; the record's namespace takes it in with `using json::to_json;`.
template <typename T>
    requires requires(Writer& out, const T& record) { write_json(out, record); }
Value to_json(const T& record) {
    return value_of(record);
}

// A copy whose objects, at every depth, list their keys in ascending byte order: the form in which values
// the program holds without a record of their own (settings, recipe documents) are kept and written.
Value sorted_keys(const Value& value);
// The same, made from the value itself without copying it; objects already in order are left as they are.
Value sorted_keys(Value&& value);

// A double, or null when it is not finite.
inline Value number(double value) {
    return std::isfinite(value) ? Value(value) : Value(nullptr);
}

}  // namespace tavix_core::json
