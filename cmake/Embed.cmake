# ombrel_embed(<target> NAMESPACE <c++ namespace> FILES <name>=<path> ...)
#
# Builds a static library <target> that carries the files' bytes in the binary (assembled with
# .incbin, so large files cost nothing at compile time) and a header <target>.hpp with
#
#   namespace <ns> {
#     struct EmbeddedFile { std::string_view name; std::string_view bytes; };
#     std::span<const EmbeddedFile> files();
#     std::optional<std::string_view> find(std::string_view name);
#   }
#
# Every file is followed by one NUL byte that is not part of its view. A changed file is
# re-embedded on the next build. Paths may be files made by other build steps.
function(ombrel_embed target)
  cmake_parse_arguments(PARSE_ARGV 1 EMBED "" "NAMESPACE" "FILES")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_embed")
  file(MAKE_DIRECTORY "${out_dir}/include")
  set(asm "${out_dir}/${target}.S")
  set(cpp "${out_dir}/${target}.cpp")
  set(hpp "${out_dir}/include/${target}.hpp")

  set(asm_text "    .section .rodata\n")
  set(table_entries "")
  set(depends "")
  set(index 0)
  foreach(entry IN LISTS EMBED_FILES)
    string(FIND "${entry}" "=" split)
    string(SUBSTRING "${entry}" 0 ${split} name)
    math(EXPR path_start "${split} + 1")
    string(SUBSTRING "${entry}" ${path_start} -1 path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND depends "${path}")
    set(symbol "${target}_file_${index}")
    string(APPEND asm_text
      "    .global ${symbol}_begin\n    .global ${symbol}_end\n    .balign 16\n"
      "${symbol}_begin:\n    .incbin \"${path}\"\n${symbol}_end:\n    .byte 0\n")
    string(APPEND table_entries
      "    {\"${name}\", {${symbol}_begin, static_cast<std::size_t>(${symbol}_end - ${symbol}_begin)}},\n")
    string(APPEND externs "extern \"C\" const char ${symbol}_begin[];\nextern \"C\" const char ${symbol}_end[];\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND asm_text "    .section .note.GNU-stack,\"\",@progbits\n")

  file(CONFIGURE OUTPUT "${asm}" CONTENT "${asm_text}" @ONLY)
  file(CONFIGURE OUTPUT "${hpp}" CONTENT
"#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace ${EMBED_NAMESPACE} {
struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};
std::span<const EmbeddedFile> files();
std::optional<std::string_view> find(std::string_view name);
}
" @ONLY)
  file(CONFIGURE OUTPUT "${cpp}" CONTENT
"#include \"${target}.hpp\"
#include <array>
#include <cstddef>

${externs}
namespace ${EMBED_NAMESPACE} {
namespace {
const std::array<EmbeddedFile, ${index}> table{{
${table_entries}}};
}
std::span<const EmbeddedFile> files() { return table; }
std::optional<std::string_view> find(std::string_view name) {
    for (const auto& file : table) {
        if (file.name == name) return file.bytes;
    }
    return std::nullopt;
}
}
" @ONLY)

  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${depends}")
  add_library(${target} STATIC "${asm}" "${cpp}")
  target_include_directories(${target} PUBLIC "${out_dir}/include")
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()
