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

# moc for the targets under tests/ and bench/, in place of AUTOMOC, which ran
# moc with every include path of the target: about a second of CPU per
# program following headers. Here moc reads the file alone (and what it
# includes from its own folder), with the compiler's predefined macros and the
# target's definitions. Such a moc knows no library's QObject classes (Qt's
# included): a signal or property passing a pointer to one does not register
# that type, which queued connections and QSignalSpy need, so a test passing
# one calls qRegisterMetaType itself.
#
# Every source gets its <name>.moc at build time (empty without Q_OBJECT,
# Q_GADGET or Q_NAMESPACE), so a class added to a test later needs no cmake
# run. A header listed in the target is read when cmake runs (and cmake runs
# again when it changes): with one of those macros its moc_<name>.cpp is
# compiled with the target, unless a source includes "moc_<name>.cpp". A
# target listing .ui forms keeps AUTOUIC; .qrc files stay with AUTORCC.
set(KA_MOC_PREDEFS ${CMAKE_BINARY_DIR}/ka_moc_predefs.h)
function(ka_moc_target target)
  # The same macros as AUTOMOC's moc_predefs.h, made once per build tree.
  if(NOT EXISTS ${KA_MOC_PREDEFS})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER_PREDEFINES_COMMAND} OUTPUT_FILE ${KA_MOC_PREDEFS}.tmp
      COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${KA_MOC_PREDEFS}.tmp ${KA_MOC_PREDEFS})
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set(cpp_files)
  set(moc_headers)
  foreach(src ${sources})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${source_dir})
    get_filename_component(name ${path} NAME_WE)
    get_filename_component(ext ${path} LAST_EXT)
    if(ext MATCHES "^\\.(cpp|cc|cxx)$")
      list(APPEND cpp_files ${path})
      _ka_moc(${target} ${path} ${out_dir}/${name}.moc OFF)
    elseif(ext MATCHES "^\\.(h|hh|hpp|hxx)$" AND EXISTS ${path})
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
      file(STRINGS ${path} macros REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_NAMESPACE_EXPORT)([^A-Za-z0-9_]|$)")
      if(macros)
        list(APPEND moc_headers ${path})
      endif()
    elseif(ext STREQUAL ".ui")
      set_target_properties(${target} PROPERTIES AUTOUIC ON)
    endif()
  endforeach()
  if(cpp_files)
    target_include_directories(${target} PRIVATE ${out_dir})
  endif()
  if(NOT moc_headers)
    return()
  endif()
  # Which header mocs a source includes, read from the sources (only for a
  # target with such a header), which then make cmake run again too.
  set(included)
  foreach(path ${cpp_files})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(STRINGS ${path} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]moc_[^\">/]+\\.cpp[\">]")
    foreach(line ${lines})
      string(REGEX MATCH "moc_[^\">/]+\\.cpp" file ${line})
      list(APPEND included ${file})
    endforeach()
  endforeach()
  foreach(header ${moc_headers})
    get_filename_component(name ${header} NAME_WE)
    if(moc_${name}.cpp IN_LIST included)
      _ka_moc(${target} ${header} ${out_dir}/moc_${name}.cpp OFF)
    else()
      _ka_moc(${target} ${header} ${out_dir}/moc_${name}.cpp ON)
    endif()
  endforeach()
endfunction()

# moc of one file of the target into OUTPUT, compiled with the target or
# included by one of its sources.
function(_ka_moc target input output compiled)
  set(defs "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
  get_filename_component(input_name ${input} NAME)
  add_custom_command(OUTPUT ${output}
    COMMAND Qt5::moc --no-notes "$<$<BOOL:${defs}>:-D$<JOIN:${defs},;-D>>" --include ${KA_MOC_PREDEFS}
      -o ${output} ${input}
    DEPENDS ${input} $<TARGET_FILE:Qt5::moc> ${KA_MOC_PREDEFS}
    COMMENT "moc ${input_name}" VERBATIM COMMAND_EXPAND_LISTS)
  if(NOT compiled)
    set_source_files_properties(${output} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
  target_sources(${target} PRIVATE ${output})
endfunction()
