# Man pages made at build time from each tool's own --help (Debian's
# help2man): TOOL.1 for the tool and TOOL-COMMAND.1 for each command, whose
# names are those of the tool's *_command.cpp files, into build/man/man1/, and
# installed into share/man/man1.
find_program(HELP2MAN help2man)

function(add_man_pages tool description)
  if(NOT HELP2MAN OR CMAKE_CROSSCOMPILING OR SANITIZE_ADDRESS OR SANITIZE_THREAD
     OR NOT TARGET ${tool})
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/man/man1)
  set(pages ${dir}/${tool}.1)
  add_custom_command(
    OUTPUT ${dir}/${tool}.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${HELP2MAN} --no-info --name=${description} --output=${dir}/${tool}.1
            $<TARGET_FILE:${tool}>
    DEPENDS ${tool}
    VERBATIM)
  file(GLOB command_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${tool}/*_command.cpp)
  foreach(source ${command_sources})
    get_filename_component(command ${source} NAME_WE)
    string(REGEX REPLACE "_command$" "" command ${command})
    get_target_property(sources ${tool} SOURCES)
    if(NOT source IN_LIST sources)
      continue()
    endif()
    add_custom_command(
      OUTPUT ${dir}/${tool}-${command}.1
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${HELP2MAN} --no-info "--help-option=${command} --help"
              "--name=the ${command} command of ${tool}" --output=${dir}/${tool}-${command}.1
              $<TARGET_FILE:${tool}>
      DEPENDS ${tool}
      VERBATIM)
    list(APPEND pages ${dir}/${tool}-${command}.1)
  endforeach()
  add_custom_target(${tool}_man ALL DEPENDS ${pages})
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
