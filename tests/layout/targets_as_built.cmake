# Read into the layout check's own configure (CMAKE_PROJECT_INCLUDE): once every folder is
# read, writes each target of the build with what CMake holds of it to
# ${CMAKE_BINARY_DIR}/targets_as_built.txt, one line a target, fields apart by tabs:
#
#   name  type  folder  include folders  links
#
# The include folders are an INTERFACE library's INTERFACE_INCLUDE_DIRECTORIES, the links
# its INTERFACE_LINK_LIBRARIES (another target's LINK_LIBRARIES), each a ;-list, both as
# the generator evaluates them. The code model of CMake 3.25 leaves INTERFACE libraries
# out; this is where the check finds them and the links to them.
include_guard(GLOBAL)

function(_layout_targets_of folder out)
  get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subfolders)
    _layout_targets_of("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_layout_write_targets)
  _layout_targets_of("${CMAKE_SOURCE_DIR}" targets)
  set(lines "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(folder ${t} SOURCE_DIR)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(includes "$<TARGET_PROPERTY:${t},INTERFACE_INCLUDE_DIRECTORIES>")
      set(links "$<TARGET_PROPERTY:${t},INTERFACE_LINK_LIBRARIES>")
    elseif(type STREQUAL "UTILITY")
      continue()  # a custom target links nothing
    else()
      set(includes "")
      set(links "$<TARGET_PROPERTY:${t},LINK_LIBRARIES>")
    endif()
    string(APPEND lines "${t}\t${type}\t${folder}\t$<GENEX_EVAL:${includes}>\t$<GENEX_EVAL:${links}>\n")
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/targets_as_built.txt" CONTENT "${lines}")
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _layout_write_targets)
