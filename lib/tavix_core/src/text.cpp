#include "tavix_core/text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

namespace tavix_core::text {

std::string shortest(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string plain_decimal(double value) {
    if (!std::isfinite(value)) return shortest(value);
    // The longest fixed form of a double: 309 digits before the point, or 1074 after it.
    std::array<char, 1100> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    return std::string(buffer.data(), result.ptr);
}

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return shortest(value);
    // A double's exact fixed form fits in 330 digits before the point plus the decimals asked for.
    std::string buffer(340 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals), '\0');
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals < 0 ? 0 : decimals);
    buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
    return buffer;
}

namespace {

// Decodes one UTF-8 sequence at `at`; nothing when the bytes there are not well-formed.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; code = lead & 0x1Fu; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; code = lead & 0x0Fu; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; code = lead & 0x07u; minimum = 0x10000; }
    else return std::nullopt;
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return std::pair{code, length};
}

bool is_white_space(char32_t code) {
    switch (code) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return code >= 0x2000 && code <= 0x200A;
    }
}

}  // namespace

std::string debug_quote(std::string_view value) {
    std::string out = "\"";
    std::size_t at = 0;
    while (at < value.size()) {
        const auto decoded = decode(value, at);
        if (!decoded) {
            out += "\\x";
            constexpr char hex[] = "0123456789abcdef";
            const auto raw = static_cast<unsigned char>(value[at]);
            out += hex[raw >> 4];
            out += hex[raw & 15];
            ++at;
            continue;
        }
        const auto [code, length] = *decoded;
        switch (code) {
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\0': out += "\\0"; break;
            default:
                if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
                    constexpr char hex[] = "0123456789abcdef";
                    out += "\\u{";
                    bool started = false;
                    for (int shift = 20; shift >= 0; shift -= 4) {
                        const auto digit = (code >> shift) & 15u;
                        if (digit != 0 || started || shift == 0) {
                            out += hex[digit];
                            started = true;
                        }
                    }
                    out += "}";
                } else {
                    out.append(value.substr(at, length));
                }
        }
        at += length;
    }
    out += '"';
    return out;
}

std::string index_list(std::span<const std::size_t> indexes) {
    std::string out = "[";
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(indexes[i]);
    }
    out += ']';
    return out;
}

std::size_t white_space_at(std::string_view value, std::size_t at) {
    if (at >= value.size()) return 0;
    const auto decoded = decode(value, at);
    return decoded && is_white_space(decoded->first) ? decoded->second : 0;
}

std::string_view trim(std::string_view value) {
    // ASCII white space, by far the common case (fixed-column data fields), needs no decoding.
    const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!value.empty() && ascii_space(value.front())) value.remove_prefix(1);
    while (!value.empty() && ascii_space(value.back())) value.remove_suffix(1);
    const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
    if (value.empty() || (ascii(value.front()) && ascii(value.back()))) return value;
    // Leading white space: decode forwards.
    std::size_t begin = 0;
    while (begin < value.size()) {
        const auto decoded = decode(value, begin);
        if (!decoded || !is_white_space(decoded->first)) break;
        begin += decoded->second;
    }
    // Trailing white space: step back over continuation bytes to each sequence's start.
    std::size_t end = value.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(value[start]) & 0xC0) == 0x80) --start;
        const auto decoded = decode(value, start);
        if (!decoded || start + decoded->second != end || !is_white_space(decoded->first)) break;
        end = start;
    }
    return value.substr(begin, end - begin);
}

std::string without_white_space(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    std::size_t at = 0;
    while (at < value.size()) {
        const auto decoded = decode(value, at);
        const std::size_t length = decoded ? decoded->second : 1;
        if (!decoded || !is_white_space(decoded->first)) out.append(value.substr(at, length));
        at += length;
    }
    return out;
}

std::string upper_ascii(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string lower_ascii(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool valid_utf8(std::string_view value) {
    std::size_t at = 0;
    while (at < value.size()) {
        const auto decoded = decode(value, at);
        if (!decoded) return false;
        at += decoded->second;
    }
    return true;
}

std::optional<std::u32string> code_points(std::string_view value) {
    std::u32string characters;
    std::size_t at = 0;
    while (at < value.size()) {
        const auto decoded = decode(value, at);
        if (!decoded) return std::nullopt;
        characters += decoded->first;
        at += decoded->second;
    }
    return characters;
}

std::string with_stand_in(std::string_view bytes, char stand_in) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (const auto decoded = decode(bytes, at)) {
            out.append(bytes.substr(at, decoded->second));
            at += decoded->second;
        } else {
            out += stand_in;
            ++at;
        }
    }
    return out;
}

}  // namespace tavix_core::text
