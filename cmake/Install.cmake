# Installed layout: the programs in bin/, the skins and the bootloader key file in
# share/merovane/, the desktop entry, the autostart entry (starts hidden in the tray), the icons in
# the hicolor theme and the udev rule that gives the user at the seat the devices. The settings of
# an installed program live in $XDG_CONFIG_HOME/merovane/. Language tables and the built-in
# firmware images are compiled into the programs.
include(GNUInstallDirs)

install(TARGETS merovane merovane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/bootloader_keys.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/merovane)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/merovane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The autostart entry belongs in the system's configuration folder: /etc for a program installed
# under /usr (the package), <prefix>/etc otherwise. Decided when installing, so that
# `cmake --install --prefix` and the package builder's staging both put it in the right place.
set(MEROVANE_AUTOSTART_SOURCE ${PROJECT_SOURCE_DIR}/resources/desktop/merovane-autostart.desktop)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(merovane_autostart /etc/xdg/autostart)
  else()
    set(merovane_autostart \"\${CMAKE_INSTALL_PREFIX}/etc/xdg/autostart\")
  endif()
  file(INSTALL DESTINATION \"\${merovane_autostart}\" TYPE FILE RENAME merovane.desktop
       FILES \"${MEROVANE_AUTOSTART_SOURCE}\")
")
# udev reads /usr/lib/udev/rules.d (the package); an install elsewhere says where its rule went.
install(FILES ${PROJECT_SOURCE_DIR}/resources/70-merovane.rules DESTINATION lib/udev/rules.d)
if(TARGET merovane_skin_set)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/skins/ DESTINATION ${CMAKE_INSTALL_DATADIR}/merovane/skins
          PATTERN ".generated" EXCLUDE)
  install(FILES ${CMAKE_BINARY_DIR}/Icon.ico ${CMAKE_BINARY_DIR}/IconUnplug.ico
          DESTINATION ${CMAKE_INSTALL_DATADIR}/merovane OPTIONAL)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME merovane)
set(CPACK_PACKAGE_VENDOR "Merovane")
set(CPACK_PACKAGE_CONTACT "Merovane developers <merovane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration utility for the PX-2201 mouse, PX-2202 keyboard and PX-2203 hub")
set(CPACK_PACKAGE_DESCRIPTION
    "Tray program and command-line tool that read and write the on-board settings, profiles, macros and\n lighting of the PX-2201 mouse, the PX-2202 keyboard and the PX-2203 lighting hub, and update their firmware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the programs link (Qt, hidapi, udev, libjpeg) become the dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "udev")
# Japanese text, the Wayland platform of the window, and xdg-open for files a button opens.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, qt6-wayland, xdg-utils")
# The package carries the programs without their debugging symbols.
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/cmake/deb/postinst;${PROJECT_SOURCE_DIR}/cmake/deb/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
