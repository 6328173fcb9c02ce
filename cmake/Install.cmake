# Installed layout: the programs in bin/, the skins and the bootloader key file in
# share/merovane/, the desktop entry, the autostart entry (starts hidden in the tray), the icons in
# the hicolor theme, the udev rule that gives the user at the seat the devices, the manual pages,
# shell completion, the AppStream entry and the package's documents. The settings of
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

# Manual pages, made with the --help texts from resources/help/.
install(FILES ${MEROVANE_GENERATED_DIR}/man/merovane.1.gz ${MEROVANE_GENERATED_DIR}/man/merovane-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Shell completion where bash-completion and Debian's zsh look for it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/merovane-cli.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME merovane-cli)
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/merovane.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME merovane)
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/_merovane-cli ${PROJECT_SOURCE_DIR}/resources/completion/_merovane
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The package's maintainer and the project's homepage: set them when building a package for
# others (cmake -DMEROVANE_MAINTAINER="Name <mail>" -DMEROVANE_HOMEPAGE=https://...).
set(MEROVANE_MAINTAINER "Merovane developers <merovane@users.noreply.github.com>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <mail address>\"")
set(MEROVANE_HOMEPAGE "https://github.com/merovane/merovane"
    CACHE STRING "The project's homepage: the package's Homepage and the AppStream entry (its screenshots live below it)")
set(MEROVANE_APPSTREAM_ID "io.github.merovane.Merovane")
# The release date of the AppStream entry and the changelog: now, or SOURCE_DATE_EPOCH for a
# reproducible build.
string(TIMESTAMP MEROVANE_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP MEROVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/resources/metainfo/merovane.metainfo.xml.in
               ${MEROVANE_GENERATED_DIR}/${MEROVANE_APPSTREAM_ID}.metainfo.xml @ONLY)
install(FILES ${MEROVANE_GENERATED_DIR}/${MEROVANE_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The package's documents: the copyright file and the changelog (compressed without a name or a
# time inside, as Debian wants).
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${MEROVANE_GENERATED_DIR}/doc/changelog @ONLY)
execute_process(COMMAND gzip -9 -n -f -k ${MEROVANE_GENERATED_DIR}/doc/changelog RESULT_VARIABLE merovane_gzip)
if(NOT merovane_gzip EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the changelog")
endif()
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright ${MEROVANE_GENERATED_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/merovane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME merovane)
# The package carries the whole project version (CPack would keep only its first three numbers).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Merovane")
set(CPACK_PACKAGE_CONTACT "${MEROVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${MEROVANE_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Configuration utility for the PX-2201 mouse, PX-2202 keyboard and PX-2203 hub")
# The extended description: lines of at most 80 characters, each starting with a space.
set(CPACK_PACKAGE_DESCRIPTION
    "A tray program and a command-line tool that read and write the on-board\n settings, profiles, macros and lighting of the PX-2201 mouse, the PX-2202\n keyboard and the PX-2203 lighting hub, and update their firmware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the programs link (Qt, hidapi, udev, libjpeg) become the dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qt6-wayland: in a Wayland-only session Qt aborts at start without its Wayland platform.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "udev, qt6-wayland")
# Japanese text, and xdg-open for files a button opens.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, xdg-utils")
# The package carries the programs without their debugging symbols.
set(CPACK_STRIP_FILES TRUE)
# The autostart entry in /etc is a configuration file the administrator may change (conffiles).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/cmake/deb/postinst;${PROJECT_SOURCE_DIR}/cmake/deb/postrm;${PROJECT_SOURCE_DIR}/cmake/deb/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
