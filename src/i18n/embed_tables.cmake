# cmake -DTABLES=<json;...> -DOUTPUT=<file.cpp> -P embed_tables.cmake
# Writes the string tables, in the given order, as raw string literals behind
# nuvra::i18n::internal::builtin_table_texts().
set(delimiter "nuvra_tbl")
set(body "")
foreach(table IN LISTS TABLES)
  file(READ "${table}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${table} contains the literal delimiter )${delimiter}\"")
  endif()
  # The literal operator takes the length from the compiler: a constructor from a pointer would
  # count the characters in the constant evaluation, past a compiler's step limit for big tables.
  string(APPEND body "    R\"${delimiter}(${text})${delimiter}\"sv,\n")
endforeach()
list(LENGTH TABLES count)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from assets/i18n by src/i18n/embed_tables.cmake; do not edit.\n"
  "#include \"i18n/internal/string_tables.h\"\n\n"
  "namespace nuvra::i18n::internal {\n\n"
  "std::span<const std::string_view> builtin_table_texts() {\n"
  "  using namespace std::string_view_literals;\n"
  "  static constexpr std::string_view texts[${count}] = {\n${body}  };\n"
  "  return texts;\n"
  "}\n\n"
  "}  // namespace nuvra::i18n::internal\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
