# The icon, version and manifest resources of a Windows program.

# tolvaner_windows_resources(TARGET DESCRIPTION)
# Gives the program the icon packaging/windows/tolvaner.ico (made once from
# packaging/tolvaner.svg) and a version block read from project(VERSION), with DESCRIPTION as
# the text Explorer shows for the file. A windowed program (add_executable(... WIN32 ...)) also
# gets packaging/windows/tolvaner.manifest, which declares it DPI-aware: it scales its window
# itself. A console program draws no window and has no need of it.
function(tolvaner_windows_resources target description)
  set(TOLVANER_PROGRAM ${target})
  set(TOLVANER_DESCRIPTION "${description}")
  set(TOLVANER_ICON ${PROJECT_SOURCE_DIR}/packaging/windows/tolvaner.ico)
  set(depends ${TOLVANER_ICON})
  set(TOLVANER_MANIFEST_RESOURCE "")
  get_target_property(windowed ${target} WIN32_EXECUTABLE)
  if(windowed)
    set(manifest ${PROJECT_SOURCE_DIR}/packaging/windows/tolvaner.manifest)
    # 1 and 24: the manifest the system reads when it starts the program (RT_MANIFEST).
    set(TOLVANER_MANIFEST_RESOURCE "1 24 \"${manifest}\"")
    list(APPEND depends ${manifest})
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres does not track the files the script names.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()
