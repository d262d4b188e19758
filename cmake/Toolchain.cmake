# Compiler launcher, linker and sanitizer settings shared by every target.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # juce_core uses __DATE__/__TIME__; without this sloppiness nothing is ever cached.
  set(ORVANTIS_CCACHE_ENV
      CCACHE_SLOPPINESS=time_macros,pch_defines,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
      CCACHE_NOHASHDIR=1)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${ORVANTIS_CCACHE_ENV} ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env ${ORVANTIS_CCACHE_ENV} ${CCACHE_PROGRAM})
endif()

# lld links about as fast as mold. Debian 12's mold (1.10) is not used: when a
# program's only thread-local data is zero-initialised it can start the
# read-only-after-relocation range in an unmapped gap, and the program then fails
# to load ("cannot apply additional memory protection after relocation").
# gold, part of binutils, is the fallback.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM)
  add_link_options(-fuse-ld=lld)
else()
  add_link_options(-fuse-ld=gold)
endif()

if(ORVANTIS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ORVANTIS_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ORVANTIS_FUZZ)
  # Everything, JUCE included, is instrumented for libFuzzer and AddressSanitizer.
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address)
endif()

find_package(PkgConfig REQUIRED)

# The project's warning flags, for every target of ours (JUCE's own sources are
# built without them). CI turns them into errors with -DORVANTIS_WERROR=ON.
# Aggregates whose members carry their own defaults are meant to be brace-
# initialised in part (tables of test cases, settings records), so a brace list
# that stops early is not worth a warning.
add_library(orvantis_warnings INTERFACE)
target_compile_options(orvantis_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers $<$<BOOL:${ORVANTIS_WERROR}>:-Werror>)
