# cmake -DINPUT=page.txt -DHEADER=out.h -DMACRO=NAME -DMAN=out.1 -DVERSION=x.y -P HelpPage.cmake
#
# One help page gives a program's --help text and its manual page, so the two never drift apart.
# The page (resources/help/*.txt):
#
#   .\" a comment                 dropped everywhere
#   .name PROGRAM                 the program's name
#   .summary TEXT                 the manual's one-line description (NAME section)
#   .description                  paragraphs for the manual's DESCRIPTION only
#   .help                         the --help text, exactly as printed
#   .man                          more sections for the manual only
#
# The help and man parts share one layout, which the manual is made from:
#   usage: PROGRAM ARGUMENTS      the synopsis (indented lines continue it)
#   heading:                      a section (lower case, a colon and nothing after it)
#   heading: text                 a section that starts with a paragraph
#     TERM   description          an entry: two spaces, the term, two or more spaces, the text
#                  more text      a line indented deeper continues the entry's text
#   anything else                 paragraph text; a blank line ends a paragraph
#
# HEADER gets `#define MACRO "the --help text"`; MAN gets the roff page, and MAN.gz its
# compressed copy for installing (gzip -n: no name or time inside, the same bytes every build).

cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" source)
# CMake lists split on ";" and treat brackets specially: hide both while working line by line.
string(REPLACE ";" "<SEMI>" source "${source}")
string(REPLACE "[" "<LB>" source "${source}")
string(REPLACE "]" "<RB>" source "${source}")
string(REPLACE "\n" ";" lines "${source}")

set(name "")
set(summary "")
set(part "")
set(help_text "")
set(description_lines)
set(body_lines)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\.\\\\\"")
    continue()
  elseif(line MATCHES "^\\.name (.*)$")
    set(name "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\\.summary (.*)$")
    set(summary "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^\\.(description|help|man)$")
    set(part "${CMAKE_MATCH_1}")
  elseif(part STREQUAL "description")
    list(APPEND description_lines "${line}<EOL>")
  elseif(part STREQUAL "help")
    string(APPEND help_text "${line}\n")
    list(APPEND body_lines "${line}<EOL>")
  elseif(part STREQUAL "man")
    list(APPEND body_lines "${line}<EOL>")
  endif()
endforeach()
if(name STREQUAL "" OR help_text STREQUAL "")
  message(FATAL_ERROR "${INPUT}: a help page needs .name and .help")
endif()

function(restore out text)
  string(REPLACE "<EOL>" "" text "${text}")
  string(REPLACE "<SEMI>" ";" text "${text}")
  string(REPLACE "<LB>" "[" text "${text}")
  string(REPLACE "<RB>" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text for roff: backslashes and hyphens escaped (so options stay copyable as typed), a line that
# would start with a control character made literal.
function(roff out text)
  restore(text "${text}")
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --help: the text as the program prints it, with the trailing line break of the page's last line.
restore(help_text "${help_text}")
string(REGEX REPLACE "\n+$" "\n" help_text "${help_text}")
# A macro holding one string literal per line (a raw string cannot span the lines of a #define).
string(REPLACE "\\" "\\\\" literal "${help_text}")
string(REPLACE "\"" "\\\"" literal "${literal}")
string(REGEX REPLACE "\n$" "" literal "${literal}")
string(REPLACE "\n" "\\n\" \\\n  \"" literal "${literal}")
file(WRITE "${HEADER}.tmp"
  "// Generated from ${INPUT} by cmake/HelpPage.cmake; do not edit.\n"
  "#pragma once\n"
  "#define ${MACRO} \\\n  \"${literal}\\n\"\n")
file(COPY_FILE "${HEADER}.tmp" "${HEADER}" ONLY_IF_DIFFERENT)
file(REMOVE "${HEADER}.tmp")

# The manual page.
string(TOUPPER "${name}" title)
roff(summary_roff "${summary}")
roff(name_roff "${name}")
set(man ".\\\" Generated from a help page by cmake/HelpPage.cmake; do not edit.\n")
string(APPEND man ".TH ${title} 1 \"\" \"Merovane ${VERSION}\" \"User Commands\"\n")
string(APPEND man ".SH NAME\n${name_roff} \\- ${summary_roff}\n")

set(state "none")        # none, synopsis, paragraph, entry
set(column -1)           # where the entries' texts start in the current section
set(in_section FALSE)
set(description_done FALSE)
function(emit_description)
  # The DESCRIPTION section: the page's .description, then any help paragraphs before a heading.
  string(APPEND man ".SH DESCRIPTION\n")
  set(first TRUE)
  foreach(d IN LISTS description_lines)
    if(d STREQUAL "<EOL>")
      set(first TRUE)
      continue()
    endif()
    if(first)
      string(APPEND man ".PP\n")
      set(first FALSE)
    endif()
    roff(r "${d}")
    string(APPEND man "${r}\n")
  endforeach()
  set(man "${man}" PARENT_SCOPE)
endfunction()

foreach(line IN LISTS body_lines)
  restore(plain "${line}")
  if(plain MATCHES "^usage: ([^ ]+) (.*)$")
    roff(args "${CMAKE_MATCH_2}")
    string(APPEND man ".SH SYNOPSIS\n.B ${name_roff}\n${args}\n")
    set(state "synopsis")
  elseif(plain STREQUAL "")
    if(state STREQUAL "synopsis")
      emit_description()
      set(description_done TRUE)
    endif()
    if(NOT state STREQUAL "entry")
      set(state "none")
    endif()
  elseif(plain MATCHES "^([a-z][a-z ]*):( (.*))?$")
    if(NOT description_done)
      emit_description()
      set(description_done TRUE)
    endif()
    string(TOUPPER "${CMAKE_MATCH_1}" heading)
    string(APPEND man ".SH ${heading}\n")
    set(state "none")
    set(column -1)
    if(CMAKE_MATCH_3)
      roff(r "${CMAKE_MATCH_3}")
      string(APPEND man ".PP\n${r}\n")
      set(state "paragraph")
    endif()
  elseif(plain MATCHES "^  ([^ ].*)$" AND NOT state STREQUAL "synopsis")
    set(entry "${CMAKE_MATCH_1}")
    # A term as long as the section's description column leaves one space before its text (texts
    # start in lower case; a term that wraps goes on with its upper-case arguments).
    string(LENGTH "${plain}" length)
    if(column GREATER 0 AND length GREATER column AND NOT entry MATCHES "^[^ ]+  +[^ ]")
      math(EXPR before "${column} - 1")
      string(SUBSTRING "${plain}" ${before} 1 gap)
      if(gap STREQUAL " ")
        math(EXPR term_length "${column} - 3")
        string(SUBSTRING "${plain}" 2 ${term_length} term_part)
        string(SUBSTRING "${plain}" ${column} -1 text_part)
        string(STRIP "${term_part}" term_part)
        if(NOT term_part MATCHES "  " AND text_part MATCHES "^[a-z]")
          set(entry "${term_part}  ${text_part}")
        endif()
      endif()
    endif()
    if(entry MATCHES "^(.*[^ ])  +([^ ].*)$")
      if(column LESS 0)
        string(LENGTH "${CMAKE_MATCH_2}" text_length)
        math(EXPR column "${length} - ${text_length}")
      endif()
      roff(term "${CMAKE_MATCH_1}")
      roff(text "${CMAKE_MATCH_2}")
      string(APPEND man ".TP\n\\fB${term}\\fR\n${text}\n")
    else()
      roff(term "${entry}")
      string(APPEND man ".TP\n\\fB${term}\\fR\n")
    endif()
    set(state "entry")
  elseif(plain MATCHES "^   +([^ ].*)$" AND (state STREQUAL "entry" OR state STREQUAL "synopsis"))
    roff(r "${CMAKE_MATCH_1}")
    string(APPEND man "${r}\n")
  else()
    if(NOT description_done)
      emit_description()
      set(description_done TRUE)
    endif()
    string(STRIP "${plain}" stripped)
    roff(r "${stripped}")
    if(state STREQUAL "paragraph")
      string(APPEND man "${r}\n")
    else()
      string(APPEND man ".PP\n${r}\n")
    endif()
    set(state "paragraph")
  endif()
endforeach()

file(WRITE "${MAN}.tmp" "${man}")
file(COPY_FILE "${MAN}.tmp" "${MAN}" ONLY_IF_DIFFERENT)
file(REMOVE "${MAN}.tmp")
execute_process(COMMAND gzip -9 -n -c "${MAN}" OUTPUT_FILE "${MAN}.gz" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${MAN} failed")
endif()
