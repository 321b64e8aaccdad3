# Helpers that every component uses to declare its library, tests, tools, benchmarks and fuzzers.
# Include lines name the component they reach into, so the repository root is the include root.

# kiv_library(NAME SOURCES... [LIBS ...] [PUBLIC_LIBS ...])
function(kiv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_LIBS})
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
endfunction()

# kiv_benchmark(NAME SOURCES... [LIBS ...]): built only with -DKIV_BENCHMARKS=ON.
function(kiv_benchmark name)
  if(NOT KIV_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # With kiv's own allocator, so that what they time is what kiv does.
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark kiv-allocator)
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
