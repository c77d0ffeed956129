# Precompiled headers of the third-party headers nearly every source parses: the standard
# library's common headers, GoogleTest in the test programs and Qt's widget headers in the
# targets that link Qt. Parsing those took more time than compiling many of our sources.
#
# Only clang's precompiled headers pay here: clang reads a precompiled header lazily, as
# declarations are used, while GCC loads the whole file (about 100 MB with GoogleTest) into
# every compile, which cost more than the parsing it saved. Our own headers stay out: they
# change often, and a precompiled copy would rebuild whole targets on every edit.

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_facetry_pch_default ON)
else()
  set(_facetry_pch_default OFF)
endif()
option(FACETRY_PRECOMPILED_HEADERS "Precompile the common third-party headers of each target (clang)"
       ${_facetry_pch_default})

# The standard headers that more than a quarter of our sources reach, directly or through our
# headers; the rest are cheap, or parsed by few sources.
set(FACETRY_PCH_STANDARD_HEADERS
    <algorithm> <any> <array> <atomic> <chrono> <cmath> <concepts> <cstddef> <cstdint> <cstdlib>
    <cstring> <functional> <iomanip> <iterator> <limits> <map> <memory> <mutex> <numbers> <numeric>
    <optional> <random> <set> <span> <sstream> <string> <string_view> <thread> <tuple> <type_traits>
    <unordered_map> <unordered_set> <utility> <variant> <vector>)
set(FACETRY_PCH_TEST_HEADERS <gtest/gtest.h>)
set(FACETRY_PCH_QT_HEADERS <QApplication> <QWidget> <QPainter>)

# facetry_precompile_headers(<target> [TESTS]): the standard library's common headers, with
# GoogleTest for test programs and Qt's widget headers where the target links them. Call it
# once the target's libraries are linked. C sources keep compiling without them.
function(facetry_precompile_headers target)
  if(NOT FACETRY_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set(headers ${FACETRY_PCH_STANDARD_HEADERS})
  if(ARG_TESTS)
    list(APPEND headers ${FACETRY_PCH_TEST_HEADERS})
  endif()
  _facetry_linked_targets(linked ${target})
  if("Qt6::Widgets" IN_LIST linked)
    list(APPEND headers ${FACETRY_PCH_QT_HEADERS})
  endif()
  # A header's closing angle bracket would end the generator expression early.
  list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${target} PRIVATE ${headers})
  # Without its creation time in the file, a rebuilt but identical precompiled header leaves
  # the compiler cache's results valid.
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endfunction()
