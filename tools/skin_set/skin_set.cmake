# The default skin set: a host tool draws every skin definition file and bitmap from the layout
# sources in resources/skins at build time, into the skin folder beside the programs
# (${CMAKE_BINARY_DIR}/skins), and the program icons beside the programs and into icons/hicolor.
add_library(merovane_skin_layout STATIC ${PROJECT_SOURCE_DIR}/tools/skin_set/skin_layout.cpp)
target_include_directories(merovane_skin_layout PUBLIC ${PROJECT_SOURCE_DIR}/tools/skin_set)

add_executable(merovane-skin-set
  ${PROJECT_SOURCE_DIR}/tools/skin_set/skin_set_tool.cpp
  ${PROJECT_SOURCE_DIR}/tools/skin_set/skin_render.cpp
  ${PROJECT_SOURCE_DIR}/tools/skin_set/image_files.cpp)
target_link_libraries(merovane-skin-set PRIVATE merovane_skin_layout Qt6::Gui)

file(GLOB_RECURSE MEROVANE_SKIN_LAYOUTS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/skins/*.layout)
set(MEROVANE_SKIN_DIR ${CMAKE_BINARY_DIR}/skins)
set(MEROVANE_SKIN_STAMP ${CMAKE_BINARY_DIR}/skins/.generated)
add_custom_command(
  OUTPUT ${MEROVANE_SKIN_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:merovane-skin-set> ${PROJECT_SOURCE_DIR}/resources/skins ${CMAKE_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${MEROVANE_SKIN_STAMP}
  DEPENDS merovane-skin-set ${MEROVANE_SKIN_LAYOUTS}
  COMMENT "Drawing the default skin set"
  VERBATIM)
add_custom_target(merovane_skin_set ALL DEPENDS ${MEROVANE_SKIN_STAMP})

# The contact sheet: every surface in every state, and with sample captions in English and
# Japanese, as PNG files in ${CMAKE_BINARY_DIR}/skin-sheet (`cmake --build build --target skin-sheet`).
add_executable(merovane-skin-sheet ${PROJECT_SOURCE_DIR}/tools/skin_set/skin_sheet.cpp)
target_link_libraries(merovane-skin-sheet PRIVATE merovane_skin_layout merovane_skin merovane_engine)
add_custom_target(skin-sheet
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:merovane-skin-sheet> ${PROJECT_SOURCE_DIR}/resources/skins ${MEROVANE_SKIN_DIR}
          ${CMAKE_BINARY_DIR}/skin-sheet
  DEPENDS merovane-skin-sheet merovane_skin_set
  COMMENT "Drawing the skin set's contact sheet into ${CMAKE_BINARY_DIR}/skin-sheet"
  VERBATIM)
