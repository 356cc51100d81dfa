#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Text forms shared by the engine, the readers and the commands.
namespace tavix_core::text {

// The shortest decimal text that reads back as the same double ("1", "0.1", "1e+300", "-0").
// Not-a-number is "NaN", infinities "inf" and "-inf".
std::string shortest(double value);
// The fewest digits that read back as the same double, written without an exponent: 2500, 0.0000001,
// 1.7. Not-a-number and the infinities as `shortest` writes them.
std::string plain_decimal(double value);

// `value` with exactly `decimals` digits after the point, rounded as printf("%.*f") rounds
// (on the exact binary value).
std::string fixed(double value, int decimals);

// A quoted, escaped form of a text for messages: "a\"b\n" with \t \r \n \\ \" \0 escaped and other
// control characters as \u{1b}; everything else, non-ASCII letters included, is kept as it stands.
std::string debug_quote(std::string_view value);

// "[1, 2, 3]"
std::string index_list(std::span<const std::size_t> indexes);

// Trims Unicode white space (the White_Space property) from both ends of UTF-8 text.
std::string_view trim(std::string_view value);
// The length in bytes of the Unicode white-space character that starts at `at`; 0 when there is none
// (another character, a byte that is not UTF-8, or the end of the text).
std::size_t white_space_at(std::string_view value, std::size_t at);
// The text with every Unicode white-space character removed, wherever it stands; bytes that are not
// UTF-8 are kept.
std::string without_white_space(std::string_view value);

// Upper-cases the ASCII letters a-z; every other byte stays as it is.
std::string upper_ascii(std::string_view value);
std::string lower_ascii(std::string_view value);
// Equal length in bytes and equal once A-Z are folded to a-z; every other byte must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view value);
// The characters of well-formed UTF-8 text; nothing when a byte is not part of one.
std::optional<std::u32string> code_points(std::string_view value);

// The bytes with every byte that is not part of a well-formed UTF-8 character replaced by `stand_in`
// (an ASCII byte), so the text is UTF-8 and each byte keeps its position.
std::string with_stand_in(std::string_view bytes, char stand_in);

}  // namespace tavix_core::text
