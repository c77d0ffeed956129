# Helpers that give every library the framework-bundle layout:
#   stage/lib/facetry/<Name>.framework/{lib<Name>.so, Info.json, Resources/}
#   stage/lib/facetry/Libraries/lib<Name>.so -> ../<Name>.framework/lib<Name>.so
# and every binary an $ORIGIN-relative RUNPATH, so nothing needs LD_LIBRARY_PATH to start.

set(FACETRY_ALL_FRAMEWORKS DKFoundation GXGraphics DKInterface Scalvex FacetryModel Lumaform Vantrel FacetryKit
    FacetryKitViews)

# The one folder of links to every framework's library. The loader tries each run-path
# entry for every library a binary needs, the system's included, before the system's own
# folders: one entry instead of one per framework spares a start-up hundreds of failed
# file opens.
set(FACETRY_LIBRARY_LINKS_FOLDER "Libraries")

function(_facetry_framework_rpath out prefix)
  set(${out} "${prefix}/${FACETRY_LIBRARY_LINKS_FOLDER}" PARENT_SCOPE)
endfunction()

# The targets <target> links, directly or through the libraries it links.
function(_facetry_linked_targets out target)
  set(found "")
  set(pending "${target}")
  set(seen "")
  while(pending)
    list(POP_FRONT pending lib)
    if(lib IN_LIST seen OR NOT TARGET ${lib})
      continue()
    endif()
    list(APPEND seen ${lib})
    if(NOT lib STREQUAL target)
      list(APPEND found ${lib})
    endif()
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${lib} LINK_LIBRARIES)
      if(deps)
        list(APPEND pending ${deps})
      endif()
    endif()
    get_target_property(deps ${lib} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The frameworks <target> links, directly or through the libraries it links.
function(_facetry_linked_frameworks out target)
  _facetry_linked_targets(linked ${target})
  set(found "")
  foreach(lib IN LISTS linked)
    if(lib IN_LIST FACETRY_ALL_FRAMEWORKS)
      list(APPEND found ${lib})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The run path of a staged binary: the folder of library links, if it links a framework.
function(_facetry_linked_rpath out prefix target)
  _facetry_linked_frameworks(frameworks ${target})
  if(frameworks)
    _facetry_framework_rpath(path "${prefix}")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# facetry_add_framework(<Name> IDENTIFIER <bundle id> [PUBLIC_LIBS ...] [PRIVATE_LIBS ...]
#                       [AREAS <dir> ...])
# Sources are every .cpp/.c under <area>/src/ and public headers live in <area>/include/<Name>/,
# for each area (by default the folder itself).
function(facetry_add_framework name)
  cmake_parse_arguments(ARG "" "IDENTIFIER" "PUBLIC_LIBS;PRIVATE_LIBS;AREAS" ${ARGN})
  if(NOT ARG_AREAS)
    set(ARG_AREAS ".")
  endif()
  set(sources "")
  set(public_includes "")
  set(private_includes "")
  foreach(area IN LISTS ARG_AREAS)
    set(area_dir "${CMAKE_CURRENT_SOURCE_DIR}/${area}")
    file(GLOB_RECURSE area_sources CONFIGURE_DEPENDS "${area_dir}/src/*.cpp" "${area_dir}/src/*.c")
    list(APPEND sources ${area_sources})
    list(APPEND public_includes "${area_dir}/include")
    list(APPEND private_includes "${area_dir}/src")
  endforeach()
  if(NOT sources)
    message(STATUS "${name}: no sources yet, not built")
    return()
  endif()
  set(dir "${FACETRY_FRAMEWORKS_DIR}/${name}.framework")
  # The sources compile once, into <Name>Objects: the shared library is linked from
  # those objects, and the library's own tests link them directly, so the tests reach
  # internals that the library keeps hidden.
  set(objects ${name}Objects)
  add_library(${objects} OBJECT ${sources})
  target_include_directories(${objects} PUBLIC ${public_includes} PRIVATE ${private_includes})
  target_link_libraries(${objects} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  # The module name is the first half of the file identifier in fatal lines.
  target_compile_definitions(${objects} PRIVATE FACETRY_MODULE_NAME="${name}")
  # Only what the public headers mark with the library's export macro leaves the library.
  set_target_properties(${objects} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  facetry_precompile_headers(${objects})
  add_library(${name} SHARED $<TARGET_OBJECTS:${objects}>)
  target_include_directories(${name} PUBLIC ${public_includes})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  # A name another library forgot to export fails the link, not the first program that
  # loads the library. Sanitizer runtimes live in the executable, so those builds cannot ask.
  if(NOT FACETRY_SANITIZERS)
    target_link_options(${name} PRIVATE LINKER:--no-undefined)
  endif()
  # A library's uses of the names it defines itself (its exported functions, and the vtables,
  # type descriptors and constants it shares with the libraries beside it) bind to its own at
  # link time: the loader then looks up far fewer names when a process starts, which is most
  # of what a small one-shot export costs. Nothing here replaces a library's function from
  # outside it, no program holds a copy of a library's data (programs are linked without
  # copies, CMakeLists.txt), and what two libraries both define is constant (string keys,
  # the standard library's tables), so each may use its own.
  target_link_options(${name} PRIVATE LINKER:-Bsymbolic)
  _facetry_linked_rpath(rpath "$ORIGIN/.." ${name})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${dir}"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${rpath}")
  # The library's link in the shared folder. Loaded through it, the library still finds its
  # bundle: the bundle lookup resolves the loaded file's real path.
  set(links "${FACETRY_FRAMEWORKS_DIR}/${FACETRY_LIBRARY_LINKS_FOLDER}")
  file(MAKE_DIRECTORY "${links}")
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink "../${name}.framework/lib${name}.so" "${links}/lib${name}.so"
    VERBATIM)
  file(MAKE_DIRECTORY "${dir}/Resources")
  set(FACETRY_BUNDLE_NAME "${name}")
  set(FACETRY_BUNDLE_IDENTIFIER "${ARG_IDENTIFIER}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/Info.json.in" "${dir}/Info.json" @ONLY)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/Resources")
    # Staged whenever a resource changes, not only when the library relinks.
    file(GLOB_RECURSE resources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Resources/*")
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}Resources.stamp")
    add_custom_command(OUTPUT "${stamp}"
      COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_CURRENT_SOURCE_DIR}/Resources" "${dir}/Resources"
      COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
      DEPENDS ${resources})
    add_custom_target(${name}Resources DEPENDS "${stamp}")
    add_dependencies(${name} ${name}Resources)
  endif()
endfunction()

# facetry_add_framework_companion(<Name> <target>): a shared library (or a program) of <Name>'s
# that its code loads (or starts) on first use from the folder of the file holding that code,
# so it is staged (and installed) beside lib<Name>.so. It needs no library of ours, so it
# carries no run path.
function(facetry_add_framework_companion name target)
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${FACETRY_FRAMEWORKS_DIR}/${name}.framework"
    RUNTIME_OUTPUT_DIRECTORY "${FACETRY_FRAMEWORKS_DIR}/${name}.framework"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "")
  add_dependencies(${name} ${target})
  set_property(GLOBAL APPEND PROPERTY FACETRY_FRAMEWORK_COMPANIONS "${name}.framework/${target}")
endfunction()

# facetry_place_companions(<program> <Name>): a program that links <Name>'s objects holds its
# code itself, and finds <Name>'s companions beside it.
function(facetry_place_companions program name)
  get_property(companions GLOBAL PROPERTY FACETRY_FRAMEWORK_COMPANIONS)
  foreach(entry IN LISTS companions)
    if(NOT entry MATCHES "^${name}\\.framework/(.+)$")
      continue()
    endif()
    set(companion "${CMAKE_MATCH_1}")
    # One link per folder, made by one target: programs of a folder linked side by side
    # would otherwise race to replace the same link, and the loser fails the build.
    get_target_property(folder ${program} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT folder)
      set(folder "${CMAKE_CURRENT_BINARY_DIR}")
    endif()
    string(MAKE_C_IDENTIFIER "${folder}" folder_id)
    set(placer "place_${companion}_${folder_id}")
    if(NOT TARGET ${placer})
      add_custom_target(${placer}
        COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
        COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:${companion}>"
                "${folder}/$<TARGET_FILE_NAME:${companion}>"
        VERBATIM)
      add_dependencies(${placer} ${companion})
    endif()
    add_dependencies(${program} ${placer})
  endforeach()
endfunction()

# facetry_add_executable(<name> SOURCES ... LIBS ...): a staged binary in stage/bin.
function(facetry_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE FACETRY_MODULE_NAME="${name}")
  _facetry_linked_rpath(rpath "$ORIGIN/../lib/facetry" ${name})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${FACETRY_STAGE_DIR}/bin"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${rpath}")
endfunction()

# Whether framework <lib> links framework <target>, directly or through other frameworks.
function(_facetry_framework_links out lib target)
  set(${out} OFF PARENT_SCOPE)
  if(NOT lib IN_LIST FACETRY_ALL_FRAMEWORKS OR NOT TARGET ${lib})
    return()
  endif()
  get_target_property(deps ${lib} LINK_LIBRARIES)
  foreach(dep IN LISTS deps)
    if(dep STREQUAL target)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    _facetry_framework_links(found ${dep} ${target})
    if(found)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Test programs compile as unity sources: the test files of one compile share the parse of our
# headers and GoogleTest's templates, which took most of each test file's compile. The model's
# and the kit's tests took 530 s of CPU file by file, 265 s in batches of four, 210 s in eights
# and 165 s in sixteens. A cold build gains most; an edit to one test file recompiles its whole
# batch, so developers who mostly rebuild after small test edits may switch it off.
option(FACETRY_UNITY_TESTS "Compile the test programs' sources in batches (faster cold builds)" ON)
set(FACETRY_UNITY_TESTS_BATCH_SIZE 16 CACHE STRING "Test sources per unity compile (0: all of a program's sources in one)")

# facetry_add_tests(<Name>Tests LIBS ... [LABEL unit] [GROUPS <filter>... [COSTS <seconds>...]]):
# one GoogleTest executable from every .cpp in tests/ (recursively), registered with CTest.
# The tests of a framework (<Name>Tests with <Name> among LIBS) link its objects instead of
# its shared library, so they reach its hidden internals; every other library stays shared.
#
# A program that runs long is registered as several CTest entries, so that a parallel ctest
# keeps every core busy instead of waiting on it alone at the end: each GROUPS item is a
# GoogleTest filter (suites such as "Suite.*:Other.*") run as <Name>Tests.1, .2, ..., and one
# entry more runs every test that no group names. Each test so runs exactly once, and a suite
# added or renamed later lands in the last entry. COSTS, in seconds (one per group, then the
# rest's; a single one without GROUPS), let a cold ctest start the longest entries first.
#
# Test files are batched into unity sources (FACETRY_UNITY_TESTS), so their file-local helpers
# need names of their own within the program.
function(facetry_add_tests name)
  if(NOT FACETRY_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "LABEL" "LIBS;SOURCES;GROUPS;COSTS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE ARG_SOURCES CONFIGURE_DEPENDS
         "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.c")
  endif()
  if(NOT ARG_SOURCES)
    return()
  endif()
  foreach(lib IN LISTS ARG_LIBS)
    if(lib IN_LIST FACETRY_ALL_FRAMEWORKS AND NOT TARGET ${lib})
      message(STATUS "${name}: ${lib} is not built yet, tests skipped")
      return()
    endif()
  endforeach()
  string(REGEX REPLACE "Tests$" "" tested "${name}")
  if(tested IN_LIST FACETRY_ALL_FRAMEWORKS AND tested IN_LIST ARG_LIBS)
    list(TRANSFORM ARG_LIBS REPLACE "^${tested}$" "${tested}Objects")
    # A framework that brings lib<tested>.so as well would give the program two copies of
    # its globals (registries, singletons), each seeing half of the process.
    foreach(lib IN LISTS ARG_LIBS)
      _facetry_framework_links(brings ${lib} ${tested})
      if(brings)
        message(FATAL_ERROR "${name} links ${tested}'s objects, and ${lib} brings lib${tested}.so too")
      endif()
    endforeach()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # The test sources themselves compile unoptimised: the code under test keeps the build's
  # optimisation in its own objects and libraries, while optimising the tests' bodies (assertion
  # macros, fixtures, tables) cost two fifths of their compile time and bought nothing.
  if(NOT FACETRY_OPTIMIZE_TESTS)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  if(FACETRY_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FACETRY_UNITY_TESTS_BATCH_SIZE})
    # The C sources check that the C interfaces compile as C, each alone and without the
    # precompiled headers, which a unity source would bring in.
    set(c_sources ${ARG_SOURCES})
    list(FILTER c_sources INCLUDE REGEX "\\.c$")
    if(c_sources)
      set_source_files_properties(${c_sources} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
  facetry_precompile_headers(${name} TESTS)
  target_compile_definitions(${name} PRIVATE
    FACETRY_MODULE_NAME="${name}"
    FACETRY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FACETRY_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    FACETRY_SHARED_DIR="${FACETRY_SHARED_DIR}"
    FACETRY_STAGE_DIR="${FACETRY_STAGE_DIR}")
  # CMake mistakes our ".framework" folders for another platform's bundles when it
  # computes build RPATHs, so name the folder of library links explicitly.
  _facetry_framework_rpath(rpath "${FACETRY_FRAMEWORKS_DIR}")
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${rpath}")
  _facetry_register_tests(${name} "${ARG_LABEL}" "${ARG_GROUPS}" "${ARG_COSTS}")
endfunction()

function(_facetry_register_tests name label groups costs)
  if(NOT groups)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS "${label}" TIMEOUT 600)
    if(costs)
      set_tests_properties(${name} PROPERTIES COST ${costs})
    endif()
    return()
  endif()
  if(groups MATCHES "-")
    message(FATAL_ERROR "${name}: test groups name suites to run; the last entry already runs the rest")
  endif()
  list(LENGTH groups group_count)
  list(LENGTH costs cost_count)
  math(EXPR entry_count "${group_count} + 1")
  if(costs AND NOT cost_count EQUAL entry_count)
    message(FATAL_ERROR "${name}: ${group_count} groups and the rest need ${entry_count} costs, not ${cost_count}")
  endif()
  # Lists of filters join with ':' as GoogleTest's own filter syntax does.
  string(REPLACE ";" ":" named "${groups}")
  list(APPEND groups "-${named}")
  set(index 0)
  foreach(filter IN LISTS groups)
    math(EXPR number "${index} + 1")
    set(entry ${name}.${number})
    add_test(NAME ${entry} COMMAND ${name} --gtest_brief=1 "--gtest_filter=${filter}")
    set_tests_properties(${entry} PROPERTIES LABELS "${label}" TIMEOUT 600)
    if(costs)
      list(GET costs ${index} cost)
      set_tests_properties(${entry} PROPERTIES COST ${cost})
    endif()
    set(index ${number})
  endforeach()
endfunction()
