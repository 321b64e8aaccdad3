# The libraries that Debian provides, each for every target as an interface target. A program
# that sets the property KIV_STATIC_LIBS takes them from Debian's static archives instead of the
# shared libraries: each shared library costs every start of the program its mapping and the
# dynamic loader's symbol lookups through it, which is most of what a short run like
# `kiv --version` spends. Only kiv itself does (ICU's data makes it 30 MB larger); the tests
# and tools stay on the shared libraries, which keeps their links fast.
find_package(PkgConfig REQUIRED)

# kiv_system_library(NAME SHARED <target or file> STATIC <archive names> [STATIC_LIBS ...])
function(kiv_system_library name)
  cmake_parse_arguments(ARG "" "" "SHARED;STATIC;STATIC_LIBS" ${ARGN})
  set(archives)
  foreach(archive IN LISTS ARG_STATIC)
    find_library(KIV_STATIC_${archive} NAMES lib${archive}.a REQUIRED)
    list(APPEND archives ${KIV_STATIC_${archive}})
  endforeach()
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE
    "$<IF:$<BOOL:$<TARGET_PROPERTY:KIV_STATIC_LIBS>>,${archives};${ARG_STATIC_LIBS},${ARG_SHARED}>")
endfunction()

# A static program links the C++ runtime in too, outside the sanitizer builds (whose runtimes
# must see the program's exceptions and allocations): loading the shared libstdc++ was a third
# of a start of kiv. That needs every library it links to be static, so libfmt and cctz, which
# Debian ships only as shared libraries that load the shared runtime, come as below. Its relative
# relocations are packed (DT_RELR, glibc 2.36): the dynamic loader reads a few kilobytes at every
# start instead of a table that grows with the program. kiv and the plugins that users run (the
# SQLite source, the CSV format) are static programs.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" KIV_LINKER_PACKS_RELOCATIONS)
function(kiv_static_program name)
  set_target_properties(${name} PROPERTIES KIV_STATIC_LIBS ON)
  if(NOT KIV_SANITIZE AND NOT KIV_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # The sanitizer build links at a fixed address, with mold, which packs them without the
  # version glibc asks for.
  if(KIV_LINKER_PACKS_RELOCATIONS AND NOT KIV_SANITIZE)
    target_link_options(${name} PRIVATE LINKER:-z,pack-relative-relocs)
  endif()
endfunction()

# libfmt's compiled part, built from libfmt's own header (cmake/fmt_compiled.cpp).
find_package(fmt REQUIRED)
add_library(fmt-compiled STATIC ${PROJECT_SOURCE_DIR}/cmake/fmt_compiled.cpp)
target_compile_definitions(fmt-compiled PRIVATE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>)
target_include_directories(fmt-compiled PRIVATE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
kiv_system_library(system-fmt SHARED fmt::fmt STATIC_LIBS fmt-compiled)

# Time zones: cctz over the system tzdata, as Debian's abseil ships it, the one static archive of
# cctz Debian has (its own libcctz is shared only). The same library under abseil's namespace.
find_package(absl REQUIRED)
kiv_system_library(system-time-zone SHARED absl::time_zone STATIC absl_time_zone)

find_package(ICU REQUIRED COMPONENTS uc)
kiv_system_library(icu-uc SHARED ICU::uc STATIC icuuc icudata STATIC_LIBS ${CMAKE_DL_LIBS})

pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
kiv_system_library(system-yaml SHARED PkgConfig::LIBYAML STATIC yaml)

find_package(EXPAT REQUIRED)
kiv_system_library(system-expat SHARED EXPAT::EXPAT STATIC expat)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
kiv_system_library(system-pcre2 SHARED PkgConfig::PCRE2 STATIC pcre2-8)

find_package(SQLite3 REQUIRED)
kiv_system_library(system-sqlite SHARED SQLite::SQLite3 STATIC sqlite3 STATIC_LIBS m ${CMAKE_DL_LIBS})

find_library(SODIUM_LIBRARY sodium REQUIRED)
kiv_system_library(system-sodium SHARED ${SODIUM_LIBRARY} STATIC sodium)

pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
kiv_system_library(system-lz4 SHARED PkgConfig::LZ4 STATIC lz4)

pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
kiv_system_library(system-zstd SHARED PkgConfig::ZSTD STATIC zstd)

find_package(ZLIB REQUIRED)
kiv_system_library(system-zlib SHARED ZLIB::ZLIB STATIC z)

# Only its gzip and tar readers are used, which need nothing of its other dependencies.
find_package(LibArchive REQUIRED)
kiv_system_library(system-archive SHARED LibArchive::LibArchive STATIC archive z)
