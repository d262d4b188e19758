# Embeds the interface fonts into the program. The faces come from Debian's
# fonts-inter (OTF) and fonts-jetbrains-mono (TTF) packages and are read from
# the installed files at build time, so no font file lives in the repository.
#
# Included from src/CMakeLists.txt it adds a build step; run with
# `cmake -P Fonts.cmake` it is that step: it writes one .cpp of byte arrays.

set(ORVANTIS_INTER_DIR /usr/share/fonts/opentype/inter)
set(ORVANTIS_MONO_DIR /usr/share/fonts/truetype/jetbrains-mono)

# symbol|file pairs. The symbols keep the names the code looks the faces up by.
set(ORVANTIS_FONT_TABLE
  "InterRegular_ttf|${ORVANTIS_INTER_DIR}/Inter-Regular.otf"
  "InterMedium_ttf|${ORVANTIS_INTER_DIR}/Inter-Medium.otf"
  "InterSemiBold_ttf|${ORVANTIS_INTER_DIR}/Inter-SemiBold.otf"
  "InterBold_ttf|${ORVANTIS_INTER_DIR}/Inter-Bold.otf"
  "InterExtraBold_ttf|${ORVANTIS_INTER_DIR}/Inter-ExtraBold.otf"
  "InterBlack_ttf|${ORVANTIS_INTER_DIR}/Inter-Black.otf"
  "InterBlackItalic_ttf|${ORVANTIS_INTER_DIR}/Inter-BlackItalic.otf"
  "JetBrainsMonoRegular_ttf|${ORVANTIS_MONO_DIR}/JetBrainsMono-Regular.ttf"
  "JetBrainsMonoSemiBold_ttf|${ORVANTIS_MONO_DIR}/JetBrainsMono-SemiBold.ttf"
  "JetBrainsMonoBold_ttf|${ORVANTIS_MONO_DIR}/JetBrainsMono-Bold.ttf"
  "JetBrainsMonoExtraBold_ttf|${ORVANTIS_MONO_DIR}/JetBrainsMono-ExtraBold.ttf")

if(CMAKE_SCRIPT_MODE_FILE)
  # Generation step: OUT is the .cpp to write.
  set(body "// Generated at build time from the installed font files. Do not edit.\n")
  string(APPEND body "#include \"ui/FontData.h\"\n\nnamespace BinaryData\n{\n")
  foreach(entry IN LISTS ORVANTIS_FONT_TABLE)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 symbol)
    list(GET entry 1 path)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "Font file missing: ${path} (install fonts-inter and fonts-jetbrains-mono)")
    endif()
    file(SIZE "${path}" size)
    file(READ "${path}" hex HEX)
    # 32 bytes per line keeps the generated file readable by a compiler quickly.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
    string(REGEX REPLACE "((0x..,){32})" "\\1\n" hex "${hex}")
    string(APPEND body "static const unsigned char ${symbol}_data[] = {\n${hex}0 };\n")
    string(APPEND body "const char* ${symbol} = reinterpret_cast<const char*> (${symbol}_data);\n")
    string(APPEND body "const int ${symbol}Size = ${size};\n\n")
  endforeach()
  string(APPEND body "} // namespace BinaryData\n")
  file(WRITE "${OUT}.tmp" "${body}")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

set(ORVANTIS_FONT_FILES)
foreach(entry IN LISTS ORVANTIS_FONT_TABLE)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 1 path)
  list(APPEND ORVANTIS_FONT_FILES "${path}")
endforeach()

set(ORVANTIS_FONT_CPP ${CMAKE_BINARY_DIR}/generated/FontData.cpp)
add_custom_command(
  OUTPUT ${ORVANTIS_FONT_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${ORVANTIS_FONT_CPP} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${ORVANTIS_FONT_FILES} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Embedding interface fonts"
  VERBATIM)
target_sources(orvantis_ui PRIVATE ${ORVANTIS_FONT_CPP})
# Byte arrays: nothing to optimise, and -O0 compiles them several times faster.
set_source_files_properties(${ORVANTIS_FONT_CPP} PROPERTIES
  GENERATED TRUE
  COMPILE_OPTIONS "-O0;-g0"
  SKIP_PRECOMPILE_HEADERS ON)
