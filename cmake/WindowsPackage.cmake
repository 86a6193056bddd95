# The `package_windows` target: a zip of the Windows programs with a short README, ready to hand
# to a Windows user (build/<dir>/tolvaner-<version>-windows-x64.zip).

set(package_name tolvaner-${PROJECT_VERSION}-windows-x64)
set(package_readme ${CMAKE_BINARY_DIR}/package/README.txt)
# Notepad on older Windows shows a file with bare line feeds as one line.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in ${package_readme} @ONLY
  NEWLINE_STYLE CRLF)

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
  COMMAND ${CMAKE_COMMAND} -E copy ${package_programs} ${package_readme} ${package_name}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${package_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${package_zip} --format=zip ${package_name}
  DEPENDS ${package_depends} ${package_readme}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  COMMENT "Zipping ${package_name}.zip"
  VERBATIM)
add_custom_target(package_windows DEPENDS ${package_zip}
  COMMENT "The Windows zip: ${package_zip}")
