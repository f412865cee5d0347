# Helpers that keep each package's CMakeLists.txt to a few lines.
#
#   mivo_library(mivo_hint SOURCES hint.cpp ... DEPS mivo_derrors ...)
#   mivo_test(mivo_hint_test SOURCES hint_test.cpp DEPS mivo_hint)
#   mivo_bench(hint_bench SOURCES hint_bench.cpp DEPS mivo_hint)
#
# Libraries expose the project root as their include directory, so headers are
# included by their path from the root: #include "internal/derrors/derrors.hpp".

set(MIVO_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# Several people edit the tree at once: a package whose sources are still
# being written must not break everybody's configure. Outside strict mode
# (scripts/test turns it on) missing sources are dropped with a warning and a
# target left without sources is skipped.
option(MIVO_STRICT_SOURCES "Fail when a listed source file is missing" OFF)

function(_mivo_existing_sources out)
  set(found)
  foreach(src IN LISTS ARGN)
    if(IS_ABSOLUTE ${src} OR EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${src} OR MIVO_STRICT_SOURCES)
      list(APPEND found ${src})
    else()
      message(WARNING "${CMAKE_CURRENT_SOURCE_DIR}: ${src} does not exist yet; left out")
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(mivo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  _mivo_check_layering(${name} "${ARG_SOURCES}" "${ARG_DEPS};${ARG_PRIVATE_DEPS}")
  _mivo_existing_sources(ARG_SOURCES ${ARG_SOURCES})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${MIVO_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The layering adapter -> native layer -> macshim: only native libraries
# (mivo_native_library, sources named *_native.cpp) and the stand-in itself
# may link a macshim_* library.
function(_mivo_check_layering name sources deps)
  if(name MATCHES "^macshim_" OR name MATCHES "_native$")
    return()
  endif()
  foreach(dep IN LISTS deps)
    if(dep MATCHES "^macshim_")
      message(FATAL_ERROR "${name} links ${dep}: only native libraries (mivo_native_library) may use the stand-in")
    endif()
  endforeach()
endfunction()

# The native half of an adapter: the platform code that calls macshim/.
#   mivo_native_library(mivo_platform_darwin_native SOURCES keymap_native.cpp DEPS macshim_keyboard)
# Its name ends in _native and its sources in _native.cpp, so the layering
# shows in the file list and in the target graph.
function(mivo_native_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT name MATCHES "_native$")
    message(FATAL_ERROR "native library ${name}: the name must end in _native")
  endif()
  foreach(src IN LISTS ARG_SOURCES)
    if(NOT src MATCHES "_native\\.cpp$")
      message(FATAL_ERROR "native library ${name}: ${src} must be named *_native.cpp")
    endif()
  endforeach()
  mivo_library(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
endfunction()

function(mivo_test name)
  if(NOT MIVO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  _mivo_existing_sources(ARG_SOURCES ${ARG_SOURCES})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # A test's own sources are mostly GoogleTest and JSON templates that take
  # three times as long to optimise as to compile, and they run for a moment:
  # they build at -Og, while the code under test keeps the build's flags.
  target_compile_options(${name} PRIVATE ${MIVO_WARNINGS} $<$<NOT:$<CONFIG:Debug>>:-Og>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  # Each test is labelled with its package folder, so that a run can pick
  # packages (ctest -L '^sorn/').
  file(RELATIVE_PATH package ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 120 LABELS ${package})
endfunction()

function(mivo_bench name)
  if(NOT MIVO_BUILD_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  _mivo_existing_sources(ARG_SOURCES ${ARG_SOURCES})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${MIVO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
