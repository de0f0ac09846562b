# vorlen_layer(NAME [DEPENDS layer...] [LIBRARIES library...] [SOURCES file...]
#              [EXCLUDE regex...])
#
# One layer of the program: the static library vorlen_NAME of src/NAME/*.cpp
# (an executable's main.cpp and files matching EXCLUDE left out) and the
# SOURCES given. It links the
# layers it DEPENDS on, and sees the headers of those layers (and of theirs)
# and of its own folder, nothing else: each layer's include folder holds one
# link, to its own source folder. So an #include or a call that reaches a
# layer above fails to build. tools/checks/check-layers checks the same rule
# on the text of every #include.
function(vorlen_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;LIBRARIES;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  list(APPEND sources ${ARG_SOURCES})

  set(headers ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${headers})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${name} ${headers}/${name} SYMBOLIC)

  set(target vorlen_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${headers})
  foreach(below IN LISTS ARG_DEPENDS)
    if(NOT TARGET vorlen_${below})
      message(FATAL_ERROR "Layer ${name} depends on ${below}, which is not declared below it")
    endif()
    target_link_libraries(${target} ${scope} vorlen_${below})
  endforeach()
  if(ARG_LIBRARIES)
    target_link_libraries(${target} ${scope} ${ARG_LIBRARIES})
  endif()
endfunction()
