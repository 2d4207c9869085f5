# nuvra_add_subdirs(): adds every direct subfolder of the current folder that has a CMakeLists.txt.
# Lets parallel work add areas and sub-libraries without touching a shared list.
function(nuvra_add_subdirs)
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()
