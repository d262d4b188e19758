# One static library per source area, linked one way only.
#
#   orvantis_area(<area> [USES <area>...] [JUCE <module>...] [LIBS <target>...]
#                 [EXCLUDE <file>...] [GUI_FILES <file>...])
#
# makes the target orvantis_<area> ("/" becomes "_", so screens/decks gives
# orvantis_screens_decks) from every .cpp under src/<area>, minus the EXCLUDEd
# files (paths relative to the area folder).
#
# - USES: the areas below it that its code includes. Linking is PUBLIC, so an
#   area also sees what the areas it uses see.
# - JUCE: the JUCE modules its code includes. Every area links the one JUCE
#   library; the list picks the precompiled header (an area that names no GUI
#   module gets the back-end one, which holds no GUI header) and is what the
#   layering check allows the area's #includes to name.
# - LIBS: other libraries (pkg-config targets and the like).
# - GUI_FILES: in a back-end area, the few files (relative to the area folder)
#   that must still include a GUI module because the object they define owns a
#   GUI object (a file chooser, a plug-in editor window). The area keeps the
#   back-end precompiled header, so these includes stay explicit, and the
#   layering check refuses a GUI include anywhere else in the area.
#
# The area's headers are reachable only through its own include folder, a
# symbolic link to src/<area> under build/areas/<target>. Since an area sees the
# include folders of the areas it uses and no others, `#include "app/X.h"` in an
# area below app does not compile.
#
# A missing or empty folder gives an interface target; the glob is re-checked
# at every build, so the first .cpp dropped into the folder turns it into a
# static library. Areas are declared in src/CMakeLists.txt.

set(ORVANTIS_GUI_MODULES
    juce_graphics juce_gui_basics juce_gui_extra juce_audio_utils juce_opengl juce_video
    juce_box2d juce_analytics)

set(ORVANTIS_BACKEND_PCH_HEADERS
  <juce_core/juce_core.h>
  <juce_events/juce_events.h>
  <juce_data_structures/juce_data_structures.h>
  <juce_audio_basics/juce_audio_basics.h>
  <juce_audio_formats/juce_audio_formats.h>)
set(ORVANTIS_GUI_PCH_HEADERS
  ${ORVANTIS_BACKEND_PCH_HEADERS}
  <juce_graphics/juce_graphics.h>
  <juce_gui_basics/juce_gui_basics.h>)

# Two precompiled headers, built once each and reused by every target: areas,
# tests and benchmarks compile with the same flags, so the PCH stays valid.
set(ORVANTIS_PCH_STUB ${CMAKE_BINARY_DIR}/areas/pch_stub.cpp)
file(CONFIGURE OUTPUT ${ORVANTIS_PCH_STUB} CONTENT "// Compiles the shared precompiled header.\n")
foreach(kind backend gui)
  add_library(orvantis_pch_${kind} STATIC ${ORVANTIS_PCH_STUB})
  target_link_libraries(orvantis_pch_${kind} PRIVATE orvantis_juce orvantis_warnings)
  string(TOUPPER ${kind} upper)
  target_precompile_headers(orvantis_pch_${kind} PRIVATE ${ORVANTIS_${upper}_PCH_HEADERS})
endforeach()

# Every area, in declaration order, for the manifest and orvantis_core.
set_property(GLOBAL PROPERTY ORVANTIS_AREAS "")

function(orvantis_area_target area out)
  string(REPLACE "/" "_" name "${area}")
  set(${out} orvantis_${name} PARENT_SCOPE)
endfunction()

function(orvantis_area area)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;JUCE;LIBS;EXCLUDE;GUI_FILES")
  orvantis_area_target(${area} target)
  set(folder ${CMAKE_SOURCE_DIR}/src/${area})

  foreach(used IN LISTS arg_USES)
    orvantis_area_target(${used} used_target)
    if(NOT TARGET ${used_target})
      message(FATAL_ERROR "Area ${area} uses ${used}, which is not declared above it")
    endif()
    list(APPEND used_targets ${used_target})
  endforeach()

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources ${folder}/${excluded})
  endforeach()

  # build/areas/<target>/<area> -> src/<area>: the only way in to the headers.
  set(include_root ${CMAKE_BINARY_DIR}/areas/${target})
  get_filename_component(link_parent ${include_root}/${area} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${folder} ${include_root}/${area} SYMBOLIC)

  set(pch backend)
  foreach(module IN LISTS arg_JUCE)
    if(module IN_LIST ORVANTIS_GUI_MODULES)
      set(pch gui)
    endif()
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC orvantis_juce ${used_targets} ${arg_LIBS}
                                     PRIVATE orvantis_warnings)
    target_precompile_headers(${target} REUSE_FROM orvantis_pch_${pch})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE orvantis_juce ${used_targets} ${arg_LIBS})
  endif()

  set_property(GLOBAL APPEND PROPERTY ORVANTIS_AREAS ${area})
  string(REPLACE ";" "," uses_text "${arg_USES}")
  string(REPLACE ";" "," juce_text "${arg_JUCE}")
  string(REPLACE ";" "," gui_files_text "${arg_GUI_FILES}")
  set_property(GLOBAL PROPERTY ORVANTIS_AREA_LINE_${target}
               "${area}\t${uses_text}\t${juce_text}\t${pch}\t${gui_files_text}")
endfunction()

# Called once every area is declared (deferred to the end of the top-level
# CMakeLists.txt): orvantis_core links them all, and build/areas/manifest.tsv
# tells the layering check (scripts/check-layering.py) who may include what.
function(orvantis_finish_areas)
  get_property(areas GLOBAL PROPERTY ORVANTIS_AREAS)
  set(manifest "# area\tuses\tJUCE modules\tprecompiled header\tfiles allowed a GUI module\n")
  foreach(area IN LISTS areas)
    orvantis_area_target(${area} target)
    target_link_libraries(orvantis_core INTERFACE ${target})
    get_property(line GLOBAL PROPERTY ORVANTIS_AREA_LINE_${target})
    string(APPEND manifest "${line}\n")
  endforeach()
  string(REPLACE ";" "," gui_text "${ORVANTIS_GUI_MODULES}")
  string(APPEND manifest "#gui-modules\t${gui_text}\n")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/areas/manifest.tsv CONTENT "${manifest}")
endfunction()

# Everything below the executable: what tests, benchmarks and tools link when
# they need the whole program rather than one area.
add_library(orvantis_core INTERFACE)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orvantis_finish_areas)
