cmake_minimum_required(VERSION 3.25)
# Configures and builds the probe project against the device and core layer libraries: the probe
# that stays in the device layer must link, the one that calls up into Light Sync must not.
string(REPLACE "|" ";" libs "${LOWER_LIBS}")
file(REMOVE_RECURSE ${PROBE_BINARY})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${PROBE_SOURCE} -B ${PROBE_BINARY} -G ${GENERATOR}
          -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DMEROVANE_SRC=${SRC} "-DLOWER_LIBS=${libs}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the probe project does not configure:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${PROBE_BINARY} --target probe_in_layer
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "device-layer code that stays in its layer does not link:\n${out}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${PROBE_BINARY} --target probe_upward
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "device-layer code calling up into Light Sync linked; the layers are not enforced")
endif()
if(NOT out MATCHES "undefined reference to [^\n]*LightSync")
  message(FATAL_ERROR "the upward probe failed, but not for want of the Light Sync layer:\n${out}")
endif()
message(STATUS "device-layer code calling up into Light Sync fails to link, as it must")
