# Helpers that keep every folder one library whose includes follow the layering rules.

# tolvaner_layer(NAME SOURCES... [DEPENDS layer...])
# Declares the library of one folder. Every layer sees the source root as its include root;
# the rules of which folder may include which are checked by the `layering` test.
function(tolvaner_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS")
  add_library(tolvaner_${name} ${arg_SOURCES})
  add_library(tolvaner::${name} ALIAS tolvaner_${name})
  target_include_directories(tolvaner_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  foreach(dep IN LISTS arg_DEPENDS)
    target_link_libraries(tolvaner_${name} PUBLIC tolvaner::${dep})
  endforeach()
endfunction()

# tolvaner_add_folders(DIR folder...)
# Adds each folder under DIR, leaving out those TOLVANER_SKIP names. A folder without its
# CMakeLists.txt stops the configure: a lost file would otherwise give a smaller build that passes.
function(tolvaner_add_folders dir)
  foreach(folder IN LISTS ARGN)
    if(folder IN_LIST TOLVANER_SKIP)
      continue()
    endif()
    if(NOT EXISTS ${dir}/${folder}/CMakeLists.txt)
      message(FATAL_ERROR "${dir}/${folder} has no CMakeLists.txt "
                          "(to build without it, name it in TOLVANER_SKIP)")
    endif()
    add_subdirectory(${dir}/${folder})
  endforeach()
endfunction()
