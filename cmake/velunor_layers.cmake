# Each layer of the library is a target of its own whose include root holds only its
# own folder; a target sees the folders of the layers it links, and nothing else. A file
# that includes across a forbidden edge therefore does not compile.

# Gives target an include root with a link to each of the named source folders.
function(velunor_include_root target)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS ${root}/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  elseif(type MATCHES "LIBRARY$")
    target_include_directories(${target} PUBLIC ${root})
  else()
    target_include_directories(${target} PRIVATE ${root})
  endif()
endfunction()

# Compiles every header of a layer's folder once, with only that layer's include roots,
# so that a header which nothing of its own layer includes is held to the same edges.
function(velunor_check_layer_headers target folder)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
       ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  set(text "")
  foreach(header IN LISTS headers)
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  set(check ${CMAKE_BINARY_DIR}/layer_checks/${target}_headers.cc)
  if(EXISTS ${check})
    file(READ ${check} old)
  endif()
  if(NOT "${old}" STREQUAL "${text}")
    file(WRITE ${check} "${text}")
  endif()
  add_library(${target}_header_check OBJECT ${check})
  target_link_libraries(${target}_header_check PRIVATE ${target})
endfunction()
