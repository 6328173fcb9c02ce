# cmake -DTOOL=name -DARGS=a,b -DFILES=f1,f2 -P validate.cmake
# Runs a validator (desktop-file-validate, appstreamcli, bash -n, zsh -n) on each file; a file that
# fails fails the test. Without the tool installed the test is skipped (the test's skip message),
# never passed.
string(REPLACE "," ";" ARGS "${ARGS}")
string(REPLACE "," ";" FILES "${FILES}")
find_program(validator ${TOOL})
if(NOT validator)
  message(FATAL_ERROR "${TOOL} (scripts/install-deps installs it) is not installed; skipped")
endif()
foreach(file IN LISTS FILES)
  execute_process(COMMAND ${validator} ${ARGS} ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGS} ${file} failed:\n${out}")
  endif()
  # Warnings count too: desktop-file-validate and appstreamcli pass a file they warn about.
  if(out MATCHES "(^|\n)(W: |[^\n]*: warning: |[^\n]*: error: )")
    message(FATAL_ERROR "${TOOL} ${ARGS} ${file} warns:\n${out}")
  endif()
endforeach()
