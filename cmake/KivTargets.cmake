# Helpers that every component uses to declare its library, tests, tools, benchmarks and fuzzers.
# Include lines name the component they reach into, so the repository root is the include root.

# The standard, fmt and JSON headers that most files include. Parsing them was a third of each
# file's compile time, so targets of many files read them from a precompiled header instead.
set(KIV_COMMON_HEADERS <algorithm> <cstdint> <expected> <filesystem> <map> <memory> <optional>
    <string> <string_view> <vector> <fmt/format.h> <nlohmann/json.hpp>)
set(KIV_TEST_HEADERS ${KIV_COMMON_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
# Below this many sources the precompiled header costs more than it saves.
set(KIV_PRECOMPILE_MIN_SOURCES 8)

# One precompiled header serves many targets (a header of the sanitizer build is over 100 MB):
# HOLDER is a target of one empty file that makes it. The compiler takes it for files whose
# extra macros don't appear in it, which is the case for every macro kiv defines.
function(kiv_reuse_precompiled_headers name holder headers)
  if(NOT TARGET ${holder})
    add_library(${holder} OBJECT ${PROJECT_SOURCE_DIR}/cmake/precompiled.cpp)
    target_link_libraries(${holder} PRIVATE system-fmt nlohmann_json::nlohmann_json)
    if(holder STREQUAL "kiv-test-pch")
      target_link_libraries(${holder} PRIVATE GTest::gtest GTest::gmock)
      # Test executables are compiled as position-independent executables, not libraries.
      set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${holder} PRIVATE -fPIE)
    endif()
    target_precompile_headers(${holder} PRIVATE ${headers})
  endif()
  target_link_libraries(${name} PRIVATE system-fmt nlohmann_json::nlohmann_json)
  target_precompile_headers(${name} REUSE_FROM ${holder})
endfunction()

# kiv_library(NAME SOURCES... [LIBS ...] [PUBLIC_LIBS ...])
function(kiv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_LIBS})
  list(LENGTH ARG_SOURCES count)
  if(count GREATER_EQUAL KIV_PRECOMPILE_MIN_SOURCES)
    kiv_reuse_precompiled_headers(${name} kiv-common-pch "${KIV_COMMON_HEADERS}")
  endif()
endfunction()

# kiv_test_suite(NAME SOURCES... [LIBS ...] [LABELS ...])
# One GoogleTest executable; each test case becomes a CTest test. Tests find their fixtures
# through KIV_SOURCE_DIR and built programs through KIV_BINARY_DIR.
function(kiv_test_suite name)
  if(NOT KIV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_link_options(${name} PRIVATE ${KIV_TEST_LINKER})
  kiv_reuse_precompiled_headers(${name} kiv-test-pch "${KIV_TEST_HEADERS}")
  target_compile_definitions(${name} PRIVATE
    KIV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KIV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    # Listing the tests of a sanitised binary can take seconds on a busy machine.
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES LABELS "${labels}")
endfunction()

# kiv_tool(NAME SOURCES... [LIBS ...]): a developer program built with the tests.
function(kiv_tool name)
  if(NOT KIV_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE ${KIV_TEST_LINKER})
endfunction()

# kiv_benchmark(NAME SOURCES... [LIBS ...]): built only with -DKIV_BENCHMARKS=ON.
function(kiv_benchmark name)
  if(NOT KIV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # With kiv's heap tuning, so that what they time is what kiv does.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark tuned-heap)
  target_compile_definitions(${name} PRIVATE
    KIV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KIV_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# kiv_fuzzer(NAME SOURCES... [LIBS ...]): a libFuzzer target, built only with -DKIV_FUZZ=ON.
function(kiv_fuzzer name)
  if(NOT KIV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
