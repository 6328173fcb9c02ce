# The built-in firmware images: a host tool generates them as C++ source at build time, compiled
# into the engine.
add_executable(merovane_firmware_image_tool ${PROJECT_SOURCE_DIR}/tools/firmware_image/firmware_image_tool.cpp)
target_include_directories(merovane_firmware_image_tool PRIVATE ${PROJECT_SOURCE_DIR}/src)
set(MEROVANE_BUILTIN_FIRMWARE_SOURCE ${CMAKE_BINARY_DIR}/generated/builtin_firmware_data.cpp)
add_custom_command(
  OUTPUT ${MEROVANE_BUILTIN_FIRMWARE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND merovane_firmware_image_tool ${MEROVANE_BUILTIN_FIRMWARE_SOURCE}
  DEPENDS merovane_firmware_image_tool
  COMMENT "Generating the built-in firmware images"
  VERBATIM)
target_sources(merovane_engine PRIVATE ${MEROVANE_BUILTIN_FIRMWARE_SOURCE})

# The bootloader key sequences are read at run time: beside the binaries, else from the source tree.
configure_file(${PROJECT_SOURCE_DIR}/resources/bootloader_keys.ini ${CMAKE_BINARY_DIR}/bootloader_keys.ini COPYONLY)
target_compile_definitions(merovane_engine PRIVATE
  MEROVANE_RESOURCE_DIR="${PROJECT_SOURCE_DIR}/resources"
  MEROVANE_BUILD_DIR="${CMAKE_BINARY_DIR}")
