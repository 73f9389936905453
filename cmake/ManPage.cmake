# Manual pages made from a program's --help with help2man.
#
#   vazedada_man_page(TARGET SECTION n DESCRIPTION text INCLUDE file.h2m
#                     COMPONENT component [RESULT variable])
#
# builds TARGET.n beside the target's CMake files (a target TARGET_man_page
# in the default build), installs it in man/manN of COMPONENT, and sets
# RESULT (when given) to ON, or to OFF where no page can be made: help2man
# missing, or a cross build, whose programs do not run here.
#
# A page says the same on every architecture, so a cross build installs the
# one the native build made (VAZEDADA_NATIVE_BUILD_DIR, the native preset's
# tree by default) when that is there at install time, and none otherwise:
# an ARM build stays buildable alone, and its packages take the pages once
# the native build has run.
#
# help2man runs the program through a shell with the path unquoted, so a
# build tree with a space in its path ("/tmp/a checkout/build/native") made
# it run "/tmp/a". The program runs from its own directory as
# ./NAME instead, a path without spaces wherever the tree is.
find_program(HELP2MAN help2man)
set(VAZEDADA_NATIVE_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/native CACHE PATH
    "A native build tree whose manual pages a cross build installs")

function(vazedada_man_page target)
  cmake_parse_arguments(PARSE_ARGV 1 page "" "SECTION;DESCRIPTION;INCLUDE;COMPONENT;RESULT" "")
  foreach(required SECTION DESCRIPTION INCLUDE COMPONENT)
    if(NOT DEFINED page_${required})
      message(FATAL_ERROR "vazedada_man_page(${target}): ${required} missing")
    endif()
  endforeach()
  if(CMAKE_CROSSCOMPILING)
    file(RELATIVE_PATH here ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    install(FILES ${VAZEDADA_NATIVE_BUILD_DIR}/${here}/${target}.${page_SECTION}
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man${page_SECTION} COMPONENT ${page_COMPONENT} OPTIONAL)
  endif()
  if(NOT HELP2MAN OR CMAKE_CROSSCOMPILING)
    if(page_RESULT)
      set(${page_RESULT} OFF PARENT_SCOPE)
    endif()
    return()
  endif()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}.${page_SECTION})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            "--name=${page_DESCRIPTION}" --section=${page_SECTION} "--include=${page_INCLUDE}"
            "--output=${output}" ./$<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    DEPENDS ${target} ${page_INCLUDE}
    COMMENT "Manual page for ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${page_SECTION}
          COMPONENT ${page_COMPONENT})
  if(page_RESULT)
    set(${page_RESULT} ON PARENT_SCOPE)
  endif()
endfunction()
