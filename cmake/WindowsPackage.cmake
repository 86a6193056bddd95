# The `package_windows` target: a zip of the Windows programs with a short README and the licence,
# ready to hand to a Windows user (build/<dir>/tolvaner-<version>-windows-x64.zip). Run as a script
# (cmake -DZIP=... -DFOLDER=... -DWORK=... -P WindowsPackage.cmake), it checks the README.txt in a
# built zip, which the target does after zipping.

if(CMAKE_SCRIPT_MODE_FILE)
  # Notepad before Windows 10 reads a file without a byte-order mark in the ANSI code page, so
  # the Cyrillic captions would show as mojibake, and a file with bare line feeds as one line.
  function(refuse why)
    file(REMOVE ${ZIP})
    message(FATAL_ERROR "${ZIP}: README.txt ${why}")
  endfunction()
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE unzipped)
  set(readme ${WORK}/${FOLDER}/README.txt)
  if(NOT unzipped EQUAL 0 OR NOT EXISTS ${readme})
    refuse("is missing")
  endif()
  file(READ ${readme} hex HEX)
  if(NOT hex MATCHES "^efbbbf")
    refuse("does not start with the UTF-8 byte-order mark")
  endif()
  if(hex MATCHES "^efbbbfefbbbf")
    refuse("starts with the byte-order mark twice")
  endif()
  # One item a byte: every pattern below ends its bytes with ";", so it can only match whole
  # bytes, never across two.
  string(REGEX REPLACE "(..)" "\\1;" bytes "${hex}")
  string(REPLACE "0d;0a;" "" bare "${bytes}")
  if(bare MATCHES "0a;")
    refuse("has a line feed without a carriage return before it")
  endif()
  if(bare MATCHES "0d;")
    refuse("has a carriage return without a line feed after it")
  endif()
  if(NOT bytes MATCHES "0d;0a;$")
    refuse("does not end its last line")
  endif()
  # A byte from 0x80 up outside a UTF-8 sequence: text saved in some other code page.
  string(REGEX REPLACE "(c[2-9a-f]|d.);[89ab].;|e.;[89ab].;[89ab].;|f[0-4];[89ab].;[89ab].;[89ab].;"
    "" ascii "${bytes}")
  if(ascii MATCHES "[89a-f].;")
    refuse("is not UTF-8 throughout")
  endif()
  file(READ ${readme} text)
  file(REMOVE_RECURSE ${WORK})
  if(text MATCHES "@[A-Z_]+@")
    refuse("still holds a configure variable")
  endif()
  return()
endif()

set(package_name tolvaner-${PROJECT_VERSION}-windows-x64)
set(package_readme ${CMAKE_BINARY_DIR}/package/README.txt)
# The template carries the byte-order mark; the line ends are made here.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${package_readme} @ONLY
  NEWLINE_STYLE CRLF)
set(package_licence ${CMAKE_BINARY_DIR}/package/LICENSE.txt)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${package_licence} @ONLY NEWLINE_STYLE CRLF)

set(package_programs $<TARGET_FILE:tolvaner-cli>)
set(package_depends tolvaner-cli)
# The window joins the zip once its backend builds here.
if(TARGET tolvaner)
  list(APPEND package_programs $<TARGET_FILE:tolvaner>)
  list(APPEND package_depends tolvaner)
endif()

set(package_zip ${CMAKE_BINARY_DIR}/${package_name}.zip)
add_custom_command(OUTPUT ${package_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_name}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_name}
  COMMAND ${CMAKE_COMMAND} -E copy ${package_programs} ${package_readme} ${package_licence}
    ${package_name}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${package_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip ${package_name}
  COMMAND ${CMAKE_COMMAND} -DZIP=${package_zip} -DFOLDER=${package_name}
    -DWORK=${CMAKE_BINARY_DIR}/package/check -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${package_depends} ${package_readme} ${package_licence} ${CMAKE_CURRENT_LIST_FILE}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  COMMENT "Zipping ${package_name}.zip"
  VERBATIM)
add_custom_target(package_windows DEPENDS ${package_zip}
  COMMENT "The Windows zip: ${package_zip}")
