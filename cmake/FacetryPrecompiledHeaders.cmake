# Precompiled headers of the third-party headers nearly every source parses: the standard
# library's common headers, the JSON library, GoogleTest in the test programs and Qt's widget
# headers in the targets that link Qt. Parsing those took more time than compiling many of our sources.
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
# The JSON library, whole: public headers declare only its types, but the engine's values and
# every source that codes in-memory JSON trees (about one source in seven) parse all of it, about
# two and a half seconds of CPU each time.
set(FACETRY_PCH_JSON_HEADERS <nlohmann/json.hpp>)
set(FACETRY_PCH_TEST_HEADERS <gtest/gtest.h>)
set(FACETRY_PCH_QT_HEADERS <QApplication> <QWidget> <QPainter>)
# What the gui tests' shared offscreen application header brings: nearly every gui test source
# includes it, and Qt's test library alone took a third of such a source's compile.
set(FACETRY_PCH_QT_TEST_HEADERS <QTest> <QAbstractButton> <QFileDialog> <QLineEdit> <QMessageBox> <QTimer>)

# The precompiled headers are built once per kind of compile rather than once per target: clang
# accepts a precompiled header only from a compile with the same optimisation, symbol visibility
# and position-independence, but takes extra macro definitions (each target's module name) on
# top. Built per target, the same headers cost five to seven seconds of CPU each, 28 times.
# A donor is an object library of one empty source whose compile flags are those of its kind.
function(_facetry_pch_donor out)
  cmake_parse_arguments(ARG "TESTS;HIDDEN;QT" "" "" ${ARGN})
  set(headers ${FACETRY_PCH_STANDARD_HEADERS} ${FACETRY_PCH_JSON_HEADERS})
  set(libs nlohmann_json::nlohmann_json)
  set(name FacetryPrecompiledHeaders)
  if(ARG_TESTS)
    list(APPEND headers ${FACETRY_PCH_TEST_HEADERS})
    list(APPEND libs GTest::gtest GTest::gmock Threads::Threads)
    string(APPEND name Tests)
  endif()
  if(ARG_QT)
    list(APPEND headers ${FACETRY_PCH_QT_HEADERS})
    list(APPEND libs Qt6::Widgets)
    string(APPEND name Qt)
  endif()
  if(ARG_HIDDEN)
    string(APPEND name Hidden)
  endif()
  set(${out} ${name} PARENT_SCOPE)
  if(TARGET ${name})
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/${name}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Compiles the precompiled header its target shares with others.\n")
  endif()
  add_library(${name} OBJECT EXCLUDE_FROM_ALL "${source}")
  target_link_libraries(${name} PRIVATE ${libs})
  if(ARG_TESTS)
    # Test programs are executables: position-independent as executables are, and unoptimised
    # unless asked otherwise, as facetry_add_tests compiles them.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
    if(NOT FACETRY_OPTIMIZE_TESTS)
      target_compile_options(${name} PRIVATE -O0)
    endif()
  endif()
  if(ARG_HIDDEN)
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  if(ARG_TESTS AND ARG_QT)
    # Qt's test library by its headers only: linking it would define the folder it is linked
    # from as the tests' build folder, which differs between the gui test programs.
    list(APPEND headers ${FACETRY_PCH_QT_TEST_HEADERS})
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
  endif()
  # A header's closing angle bracket would end the generator expression early.
  list(TRANSFORM headers REPLACE ">$" "$<ANGLE-R>")
  list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM headers APPEND ">")
  target_precompile_headers(${name} PRIVATE ${headers})
  # Without its creation time in the file, a rebuilt but identical precompiled header leaves
  # the compiler cache's results valid.
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
endfunction()

# facetry_precompile_headers(<target> [TESTS]): the standard library's common headers, with
# GoogleTest for test programs and Qt's widget headers where the target links them. Call it
# once the target's libraries, visibility and, for tests, optimisation are set. C sources keep
# compiling without them.
function(facetry_precompile_headers target)
  if(NOT FACETRY_PRECOMPILED_HEADERS)
    return()
  endif()
  cmake_parse_arguments(ARG "TESTS" "" "" ${ARGN})
  set(kind "")
  if(ARG_TESTS)
    list(APPEND kind TESTS)
  endif()
  get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
  if(visibility STREQUAL "hidden")
    list(APPEND kind HIDDEN)
  endif()
  _facetry_linked_targets(linked ${target})
  if("Qt6::Widgets" IN_LIST linked)
    list(APPEND kind QT)
  endif()
  _facetry_pch_donor(donor ${kind})
  target_precompile_headers(${target} REUSE_FROM ${donor})
  # The donors precompile for C++ only; a reused header would be looked for in C too.
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(sources)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()
