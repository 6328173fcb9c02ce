# Installs the build into two prefixes, as `cmake --install --prefix` and the package builder do,
# and checks that every file lands where the desktop looks for it: programs, skins, icons, the
# desktop entry, the autostart entry beside the prefix (or in /etc for /usr) and the udev rule.
foreach(case IN ITEMS local usr)
  set(root "${OUT}/${case}")
  file(REMOVE_RECURSE "${root}")
  if(case STREQUAL "usr")
    set(prefix /usr)
    set(autostart "${root}/etc/xdg/autostart/merovane.desktop")
    set(ENV{DESTDIR} "${root}")
    set(base "${root}/usr")
  else()
    set(prefix "${root}/opt")
    set(autostart "${root}/opt/etc/xdg/autostart/merovane.desktop")
    unset(ENV{DESTDIR})
    set(base "${root}/opt")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILT}" --prefix "${prefix}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "install into ${prefix} failed:\n${log}")
  endif()
  foreach(file IN ITEMS bin/merovane bin/merovane-cli share/merovane/skins/skin_main.ini
                        share/merovane/skins/Tavik/skin_performance.ini share/merovane/Icon.ico
                        share/merovane/bootloader_keys.ini share/applications/merovane.desktop
                        share/icons/hicolor/48x48/apps/merovane.png lib/udev/rules.d/70-merovane.rules)
    if(NOT EXISTS "${base}/${file}")
      message(FATAL_ERROR "${case}: ${file} was not installed under ${base}")
    endif()
  endforeach()
  if(NOT EXISTS "${autostart}")
    message(FATAL_ERROR "${case}: the autostart entry is not at ${autostart}")
  endif()
  file(READ "${autostart}" entry)
  if(NOT entry MATCHES "Exec=merovane Hide")
    message(FATAL_ERROR "${case}: the autostart entry does not start the program hidden:\n${entry}")
  endif()
  # Nothing outside the staging folder.
  string(FIND "${log}" "Installing: /usr/local" outside)
  if(NOT outside EQUAL -1)
    message(FATAL_ERROR "${case}: a file went outside the install folder:\n${log}")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
