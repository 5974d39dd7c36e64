# whisper.cpp with ggml, built from the source tree that scripts/setup unpacks
# into KAVRA_DEPS: static libraries, portable processor code, nothing else.
set(KAVRA_WHISPER_SOURCE "${KAVRA_DEPS}/whisper.cpp")
if(NOT EXISTS "${KAVRA_WHISPER_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp sources not found in ${KAVRA_WHISPER_SOURCE}; run scripts/setup")
endif()

# The Vulkan back end is optional: Debian 12's headers need a patch for it and
# the software Vulkan driver crashes in it, so it is off unless asked for.
option(KAVRA_WHISPER_VULKAN "Build whisper.cpp with its Vulkan back end" OFF)

block()
  # Let the plain variables below decide the library's own option() defaults.
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  set(BUILD_SHARED_LIBS OFF)
  set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
  set(GGML_VULKAN ${KAVRA_WHISPER_VULKAN} CACHE BOOL "" FORCE)
  set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
  set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
  set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_subdirectory("${KAVRA_WHISPER_SOURCE}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
endblock()

target_link_libraries(kavra_core PUBLIC whisper)
if(KAVRA_WHISPER_VULKAN)
  target_compile_definitions(kavra_core PUBLIC KAVRA_WHISPER_VULKAN=1)
endif()
