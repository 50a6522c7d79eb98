# cmake -DINPUT=<file> -DOUTPUT=<file.cc> -DNAME=<identifier> -P embed_text.cmake
# Writes a C++ source defining `extern const std::string_view qor::embedded::NAME` with the file's
# text, so the portable core carries page scripts without a resource system.
file(READ "${INPUT}" text)
if(text MATCHES "\\)qor_embed\"")
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; edit that file.\n"
  "#include <string_view>\n"
  "namespace qor::embedded {\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME} = R\"qor_embed(${text})qor_embed\";\n"
  "}  // namespace qor::embedded\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
