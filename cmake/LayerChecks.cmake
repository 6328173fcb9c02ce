# Checks that the engine's layers hold, as part of the build and the test run.
#
# 1. Every layer library links on its own with all of its objects forced in: code that calls into a
#    layer above its own (one it does not link) breaks the build with an undefined reference.
# 2. The test "layers_upward_call_fails_to_link" builds, outside this build, a piece of device-layer
#    code that calls up into Light Sync and requires the link to fail, next to one that stays in its
#    layer and must link.
# 3. The test "layers_includes" reads every engine source and refuses an #include of a layer that is
#    not below it (headers with inline code link either way, so the includes are read as well).
set(MEROVANE_ENGINE_LAYERS
  merovane_core merovane_device merovane_mouse merovane_keyboard merovane_hub
  merovane_lighting merovane_macros merovane_update merovane_app merovane_sdk)

set(_main ${CMAKE_BINARY_DIR}/generated/layer_check_main.cpp)
file(WRITE ${_main} "// Links one layer library alone, every object in.\nint main() { return 0; }\n")
foreach(layer IN LISTS MEROVANE_ENGINE_LAYERS)
  add_executable(${layer}_links_alone ${_main})
  target_link_libraries(${layer}_links_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${layer}>")
endforeach()

set(_probe_flags "")
if(MEROVANE_SANITIZE)
  set(_probe_flags "-fsanitize=address,undefined")
endif()
add_test(NAME layers_upward_call_fails_to_link
  COMMAND ${CMAKE_COMMAND}
    -DPROBE_SOURCE=${PROJECT_SOURCE_DIR}/tests/layers/probe
    -DPROBE_BINARY=${CMAKE_BINARY_DIR}/layer_probe
    -DGENERATOR=${CMAKE_GENERATOR}
    -DCXX=${CMAKE_CXX_COMPILER}
    -DCXX_FLAGS=${_probe_flags}
    -DSRC=${PROJECT_SOURCE_DIR}/src
    -DLOWER_LIBS=$<TARGET_FILE:merovane_device>|$<TARGET_FILE:merovane_core>
    -P ${PROJECT_SOURCE_DIR}/tests/layers/run_probe.cmake)
set_tests_properties(layers_upward_call_fails_to_link PROPERTIES LABELS layers)

add_test(NAME layers_includes
  COMMAND ${CMAKE_COMMAND} -DSRC=${PROJECT_SOURCE_DIR}/src -P ${PROJECT_SOURCE_DIR}/tests/layers/check_includes.cmake)
set_tests_properties(layers_includes PROPERTIES LABELS layers)
