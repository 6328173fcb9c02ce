# The built-in firmware images: a host tool generates them as C++ source at build time, compiled
# into the update layer.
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
target_sources(merovane_update PRIVATE ${MEROVANE_BUILTIN_FIRMWARE_SOURCE})

# The bootloader key sequences are read at run time from the program's folder: copied beside every
# program the build makes (the apps, the tests, the benchmarks).
foreach(folder IN ITEMS "" "/tests" "/bench")
  configure_file(${PROJECT_SOURCE_DIR}/resources/bootloader_keys.ini ${CMAKE_BINARY_DIR}${folder}/bootloader_keys.ini COPYONLY)
endforeach()
