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
                        share/icons/hicolor/48x48/apps/merovane.png lib/udev/rules.d/70-merovane.rules
                        share/man/man1/merovane.1.gz share/man/man1/merovane-cli.1.gz
                        share/bash-completion/completions/merovane-cli share/zsh/vendor-completions/_merovane-cli
                        share/metainfo/${APPSTREAM_ID}.metainfo.xml
                        share/doc/merovane/copyright share/doc/merovane/changelog.gz)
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
  # The build folder's portable marker stays behind: an installed program keeps its settings in
  # the user's folder, never beside itself (run here as root, who could write there).
  if(EXISTS "${base}/bin/merovane.portable")
    message(FATAL_ERROR "${case}: the portable marker was installed")
  endif()
  set(ENV{XDG_CONFIG_HOME} "${root}/xdg")
  execute_process(COMMAND "${base}/bin/merovane-cli" --simulate --lock-wait 0 list
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR EXISTS "${base}/bin/config" OR NOT EXISTS "${root}/xdg/merovane")
    message(FATAL_ERROR "${case}: the installed tool did not keep its settings in XDG_CONFIG_HOME (${rc}):\n${out}")
  endif()
  foreach(program IN ITEMS merovane merovane-cli)
    execute_process(COMMAND "${base}/bin/${program}" --version OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "${program} ${VERSION}\n")
      message(FATAL_ERROR "${case}: ${program} --version says \"${out}\" (${rc}), not ${VERSION}")
    endif()
  endforeach()
  # Nothing outside the staging folder.
  string(FIND "${log}" "Installing: /usr/local" outside)
  if(NOT outside EQUAL -1)
    message(FATAL_ERROR "${case}: a file went outside the install folder:\n${log}")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
