# Helpers shared by every target of the project.

# Collects the sources of a folder tree; new files are picked up at the next build.
function(ka_collect_sources out)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${dir}/*.cpp ${dir}/*.h ${dir}/*.ui ${dir}/*.qrc)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Every folder below ROOT that holds a header is an include folder, so a class
# is included by its file name alone. Folders named private/ (the *_p.h parts of
# a class) are include folders of the target itself only: nothing that links to
# it, tests included, can reach them.
function(ka_include_tree target scope root)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${root}/*.h)
  set(dirs ${root})
  set(private_dirs)
  foreach(h ${headers})
    get_filename_component(d ${h} DIRECTORY)
    get_filename_component(leaf ${d} NAME)
    if(leaf STREQUAL "private")
      list(APPEND private_dirs ${d})
    else()
      list(APPEND dirs ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  target_include_directories(${target} ${scope} ${dirs})
  if(private_dirs)
    list(REMOVE_DUPLICATES private_dirs)
    target_include_directories(${target} PRIVATE ${private_dirs})
  endif()
endfunction()

# A shared library of the program, placed under bin/ and found there through $ORIGIN.
function(ka_add_shared_library target)
  cmake_parse_arguments(KA "" "EXPORT_DEFINE" "SOURCE_DIRS;RESOURCE_DIRS" ${ARGN})
  ka_collect_sources(srcs ${KA_SOURCE_DIRS} ${KA_RESOURCE_DIRS})
  add_library(${target} SHARED ${srcs})
  foreach(dir ${KA_SOURCE_DIRS})
    ka_include_tree(${target} PUBLIC ${dir})
  endforeach()
  target_compile_definitions(${target} PRIVATE ${KA_EXPORT_DEFINE})
  # Ninja reruns moc only when a file it already knows changes. When the glob
  # finds a different set of files, drop moc's stamp so new headers get moc'ed.
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  set(known "")
  if(EXISTS ${list_file})
    file(READ ${list_file} known)
  endif()
  if(NOT known STREQUAL "${srcs}")
    file(WRITE ${list_file} "${srcs}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  ka_program_rpath(${target} "$ORIGIN")
endfunction()

# Run paths of the program's own binaries: only the given $ORIGIN-relative
# folders (never the absolute build folder, which would survive a copy of the
# program), written as DT_RPATH so an inherited LD_LIBRARY_PATH cannot put
# another copy of a library in front of the program's own.
function(ka_program_rpath target)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "${ARGN}")
  target_link_options(${target} PRIVATE "LINKER:--disable-new-dtags")
endfunction()
