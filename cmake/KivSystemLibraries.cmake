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

find_package(ICU REQUIRED COMPONENTS uc)
kiv_system_library(icu-uc SHARED ICU::uc STATIC icuuc icudata STATIC_LIBS ${CMAKE_DL_LIBS})

pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
kiv_system_library(system-yaml SHARED PkgConfig::LIBYAML STATIC yaml)

find_package(EXPAT REQUIRED)
kiv_system_library(system-expat SHARED EXPAT::EXPAT STATIC expat)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
kiv_system_library(system-pcre2 SHARED PkgConfig::PCRE2 STATIC pcre2-8)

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
