# CLI11 for a cross build: the library is headers only, so the build machine's copy serves. It is
# seen through a folder that holds nothing else, which keeps the build machine's other headers
# (its C library's) out of the target's include path.
find_path(CLI11_HOST_INCLUDE CLI/CLI.hpp PATHS /usr/include /usr/local/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT CLI11_HOST_INCLUDE)
  set(CLI11_FOUND FALSE)
  set(CLI11_NOT_FOUND_MESSAGE "CLI/CLI.hpp not found on the build machine (libcli11-dev)")
  return()
endif()
set(cli11_view ${CMAKE_BINARY_DIR}/cli11-headers)
file(MAKE_DIRECTORY ${cli11_view})
file(CREATE_LINK ${CLI11_HOST_INCLUDE}/CLI ${cli11_view}/CLI SYMBOLIC)
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cli11_view})
endif()
set(CLI11_FOUND TRUE)
