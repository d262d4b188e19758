# Embeds the application icon into the program. The PNG is drawn at build time
# by scripts/make-icon.py (Python's standard library only), so no image file
# lives in the repository.
#
# Included from src/CMakeLists.txt it adds the build steps; run with
# `cmake -P Icon.cmake` it is the embedding step: PNG in, one .cpp of bytes out.

if(CMAKE_SCRIPT_MODE_FILE)
  # Embedding step: IN is the PNG, OUT the .cpp to write.
  file(SIZE "${IN}" size)
  file(READ "${IN}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" hex "${hex}")
  set(body "// Generated at build time by scripts/make-icon.py. Do not edit.\n")
  string(APPEND body "#include \"shell/IconData.h\"\n\nnamespace BinaryData\n{\n")
  string(APPEND body "static const unsigned char Orvantis256_png_data[] = {\n${hex}0 };\n")
  string(APPEND body "const char* Orvantis256_png = reinterpret_cast<const char*> (Orvantis256_png_data);\n")
  string(APPEND body "const int Orvantis256_pngSize = ${size};\n")
  string(APPEND body "} // namespace BinaryData\n")
  file(WRITE "${OUT}.tmp" "${body}")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ORVANTIS_ICON_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/make-icon.py)
set(ORVANTIS_ICON_PNG ${CMAKE_BINARY_DIR}/generated/Orvantis256.png)
set(ORVANTIS_ICON_CPP ${CMAKE_BINARY_DIR}/generated/IconData.cpp)
add_custom_command(
  OUTPUT ${ORVANTIS_ICON_PNG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${ORVANTIS_ICON_SCRIPT} ${ORVANTIS_ICON_PNG}
  DEPENDS ${ORVANTIS_ICON_SCRIPT}
  COMMENT "Drawing the application icon"
  VERBATIM)
add_custom_command(
  OUTPUT ${ORVANTIS_ICON_CPP}
  COMMAND ${CMAKE_COMMAND} -DIN=${ORVANTIS_ICON_PNG} -DOUT=${ORVANTIS_ICON_CPP} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${ORVANTIS_ICON_PNG} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding the application icon"
  VERBATIM)
target_sources(orvantis_shell PRIVATE ${ORVANTIS_ICON_CPP})
set_source_files_properties(${ORVANTIS_ICON_CPP} PROPERTIES
  GENERATED TRUE
  COMPILE_OPTIONS "-O0;-g0"
  SKIP_PRECOMPILE_HEADERS ON)
