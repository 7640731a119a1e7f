# Builds what one manual page gives its program and the installation, at build time:
#   <OUT_DIR>/<NAME>.1.gz                 the page, for share/man/man1 (gzip -9n, as Debian wants)
#   <OUT_DIR>/include/<id>_manual.h       the page rendered as plain text, as the constant
#                                         k<Name>Manual, which the program prints for --help
# The page's @N64_READER_VERSION@ becomes VERSION in both.
#
# cmake -DPAGE=... -DNAME=... -DVERSION=... -DOUT_DIR=... -DGROFF=... -DGZIP=... -P build_manual.cmake
foreach(variable PAGE NAME VERSION OUT_DIR GROFF GZIP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "build_manual.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ "${PAGE}" page)
string(REPLACE "@N64_READER_VERSION@" "${VERSION}" page "${page}")
file(WRITE "${OUT_DIR}/${NAME}.1" "${page}")
execute_process(COMMAND "${GZIP}" -9nc "${OUT_DIR}/${NAME}.1"
                OUTPUT_FILE "${OUT_DIR}/${NAME}.1.gz" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip ${NAME}.1: ${failed}")
endif()

# The text for a terminal: left-aligned, no hyphenation, plain ASCII without emphasis, one
# continuous page whose running header and footer lines are then dropped.
string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.ad l\n.nh\n" text_page "${page}")
file(WRITE "${OUT_DIR}/${NAME}.text.1" "${text_page}")
execute_process(COMMAND "${GROFF}" -man -Tascii -P-c -P-b -P-o -P-u -rLL=78n -rcR=1 -rHY=0 -ww
                        "${OUT_DIR}/${NAME}.text.1"
                OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE failed)
if(failed OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff ${NAME}.1: ${failed} ${warnings}")
endif()
string(STRIP "${text}" text)
string(FIND "${text}" "\n" first)
string(FIND "${text}" "\n" last REVERSE)
math(EXPR length "${last} - ${first}")
string(SUBSTRING "${text}" ${first} ${length} text)
string(STRIP "${text}" text)
string(APPEND text "\n")

# The constant's name: n64-reader -> kN64ReaderManual.
string(REPLACE "-" ";" words "${NAME}")
set(constant k)
foreach(word IN LISTS words)
  string(SUBSTRING "${word}" 0 1 first)
  string(SUBSTRING "${word}" 1 -1 rest)
  string(TOUPPER "${first}" first)
  string(APPEND constant "${first}${rest}")
endforeach()
string(APPEND constant Manual)
string(MAKE_C_IDENTIFIER "${NAME}" id)

# As bytes, so that no character of the text needs escaping.
file(WRITE "${OUT_DIR}/${NAME}.txt" "${text}")
file(READ "${OUT_DIR}/${NAME}.txt" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REPEAT "'[^']*'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUT_DIR}/include/${id}_manual.h.new"
"// Generated from doc/${NAME}.1 by doc/build_manual.cmake; edit the page, not this file.
#pragma once

// The manual page of ${NAME} as plain text, for its --help.
inline constexpr char ${constant}[] = {
    ${bytes}'\\0'};
")
# Unchanged text leaves the header alone, so that nothing is compiled again for nothing.
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different
                        "${OUT_DIR}/include/${id}_manual.h.new" "${OUT_DIR}/include/${id}_manual.h")
