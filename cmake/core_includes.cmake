# The Qt-free cores (link/, image/) compile against a folder that holds only themselves, so an
# include of ui/, platform/ or app/ from them fails to build. Their users see the whole tree.
function(tavrin_core_library target)
  set(dir ${CMAKE_BINARY_DIR}/core_include)
  foreach(core link image)
    if(NOT EXISTS ${dir}/${core})
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${core} ${dir}/${core} SYMBOLIC)
    endif()
  endforeach()
  # Replaces the tree-wide include directory inherited from the top level.
  set_property(TARGET ${target} PROPERTY INCLUDE_DIRECTORIES ${dir})
  target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
endfunction()
