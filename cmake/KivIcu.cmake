# ICU's common library for every target as `icu-uc`. Programs that set the property
# KIV_STATIC_ICU take it from the static archives instead of the shared library: the dynamic
# loader then maps and relocates one library fewer at each start. Only kiv itself does, since
# the data archive makes each program 30 MB larger; the tests stay on the shared library.
find_package(ICU REQUIRED COMPONENTS uc)
find_library(ICU_UC_STATIC_LIBRARY NAMES libicuuc.a REQUIRED)
find_library(ICU_DATA_STATIC_LIBRARY NAMES libicudata.a REQUIRED)
add_library(icu-uc INTERFACE)
target_link_libraries(icu-uc INTERFACE
  "$<IF:$<BOOL:$<TARGET_PROPERTY:KIV_STATIC_ICU>>,${ICU_UC_STATIC_LIBRARY};${ICU_DATA_STATIC_LIBRARY};${CMAKE_DL_LIBS},ICU::uc>")
