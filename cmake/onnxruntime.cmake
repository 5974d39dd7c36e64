# ONNX Runtime: headers at build time, the library opened with dlopen at run
# time (ORT_API_MANUAL_INIT), so a newer libonnxruntime.so works unchanged.
# scripts/fetch-deps unpacks both into ${KAVRA_DEPS}/onnxruntime.
set(KAVRA_ORT_DIR "${KAVRA_DEPS}/onnxruntime")
if(NOT EXISTS "${KAVRA_ORT_DIR}/include/onnxruntime_cxx_api.h")
  message(FATAL_ERROR "ONNX Runtime headers are missing from ${KAVRA_ORT_DIR}: run scripts/setup")
endif()
target_include_directories(kavra_core SYSTEM PUBLIC "${KAVRA_ORT_DIR}/include")
target_compile_definitions(kavra_core PUBLIC ORT_API_MANUAL_INIT
  KAVRA_ORT_LIBRARY="${KAVRA_ORT_DIR}/lib/libonnxruntime.so")
# The program looks beside its executable first: copy the library there.
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/libonnxruntime.so"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${KAVRA_ORT_DIR}/lib/libonnxruntime.so"
          "${CMAKE_BINARY_DIR}/libonnxruntime.so"
  DEPENDS "${KAVRA_ORT_DIR}/lib/libonnxruntime.so")
add_custom_target(onnxruntime_beside_exe ALL DEPENDS "${CMAKE_BINARY_DIR}/libonnxruntime.so")
