# Man pages made from each tool's own --help (Debian's help2man) every time
# the tool is linked, so that whatever built the tool built its pages too and
# `cmake --install` finds them: TOOL.1 for the tool, and TOOL-COMMAND.1, titled
# and named for its command, for every command the tool's --help lists. They
# land in build/man/man1/ and are installed into share/man/man1.
find_program(HELP2MAN help2man)

set(SONVEL_PELVAR_MAN_DIR ${CMAKE_BINARY_DIR}/man/man1)

function(add_man_pages tool description)
  if(NOT HELP2MAN OR CMAKE_CROSSCOMPILING OR SANITIZE_ADDRESS OR SANITIZE_THREAD
     OR NOT TARGET ${tool})
    return()
  endif()
  add_custom_command(
    TARGET ${tool} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DTOOL=$<TARGET_FILE:${tool}> -DNAME=${tool}
            "-DDESCRIPTION=${description}" -DDIR=${SONVEL_PELVAR_MAN_DIR} -P
            ${CMAKE_SOURCE_DIR}/cmake/make_man_pages.cmake
    COMMENT "Man pages of ${tool}"
    VERBATIM)
  # One folder for every tool's pages, installed once; the tests that read
  # the pages find it in the property.
  get_property(folder GLOBAL PROPERTY SONVEL_PELVAR_MAN_DIR)
  if(NOT folder)
    set_property(GLOBAL PROPERTY SONVEL_PELVAR_MAN_DIR ${SONVEL_PELVAR_MAN_DIR})
    install(DIRECTORY ${SONVEL_PELVAR_MAN_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()
