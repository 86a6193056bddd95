# The icon and version resources of a Windows program.

# tolvaner_windows_resources(TARGET DESCRIPTION)
# Gives the program the icon packaging/windows/tolvaner.ico (made once from
# packaging/tolvaner.svg) and a version block read from project(VERSION), with DESCRIPTION as
# the text Explorer shows for the file.
function(tolvaner_windows_resources target description)
  set(TOLVANER_PROGRAM ${target})
  set(TOLVANER_DESCRIPTION "${description}")
  set(TOLVANER_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/tolvaner.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres does not track the icon the script names.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TOLVANER_ICON})
endfunction()
