# Run by add_man_pages after a tool is linked: cmake -DHELP2MAN=... -DTOOL=path
# -DNAME=sonvel -DDESCRIPTION=... -DDIR=... -P make_man_pages.cmake
#
# A tool with commands lists them in its --help as "  TOOL COMMAND USAGE" with
# the summary on the next line; each becomes a page of its own, whose version
# is the tool's.
foreach(variable HELP2MAN TOOL NAME DESCRIPTION DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_man_pages: ${variable} is not given")
  endif()
endforeach()

execute_process(COMMAND ${TOOL} --help OUTPUT_VARIABLE help RESULT_VARIABLE helped)
execute_process(COMMAND ${TOOL} --version OUTPUT_VARIABLE version_line RESULT_VARIABLE versioned
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT helped EQUAL 0 OR NOT versioned EQUAL 0)
  message(FATAL_ERROR "make_man_pages: ${TOOL} --help or --version failed")
endif()
string(REGEX REPLACE "^[^ ]+ " "" version "${version_line}")

set(commands "")
set(summaries "")
string(REPLACE "\n" ";" lines "${help}")
set(command "")
foreach(line IN LISTS lines)
  if(command)
    string(STRIP "${line}" summary)
    list(APPEND commands ${command})
    list(APPEND summaries "${summary}")
    set(command "")
  elseif(line MATCHES "^  ${NAME} ([a-z][a-z0-9-]*)")
    set(command ${CMAKE_MATCH_1})
  endif()
endforeach()

file(MAKE_DIRECTORY ${DIR})
# Pages of commands the tool no longer has go.
file(GLOB stale ${DIR}/${NAME}-*.1)
if(stale)
  file(REMOVE ${stale})
endif()

# help2man runs the program through the shell, which would split a path that
# holds a space: it runs ./TOOL in the tool's own folder instead.
get_filename_component(tool_dir ${TOOL} DIRECTORY)
get_filename_component(tool_file ${TOOL} NAME)

function(write_page page name_line help_option see_also)
  set(include ${DIR}/${page}.h2m)
  file(WRITE ${include} "[SEE ALSO]\n${see_also}\n")
  execute_process(
    COMMAND ${HELP2MAN} --no-info --section=1 "--name=${name_line}" "--help-option=${help_option}"
            "--version-string=${page} ${version}" "--source=${NAME} ${version}"
            "--include=${include}"
            "--output=${DIR}/${page}.1" ./${tool_file}
    WORKING_DIRECTORY ${tool_dir}
    RESULT_VARIABLE made)
  file(REMOVE ${include})
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "make_man_pages: help2man failed for ${page}")
  endif()
endfunction()

set(references "")
foreach(command IN LISTS commands)
  list(APPEND references ".BR ${NAME}-${command} (1)")
endforeach()
list(JOIN references ",\n" tool_see_also)
if(NOT tool_see_also)
  set(tool_see_also "The README of the source tree.")
endif()
write_page(${NAME} "${DESCRIPTION}" "--help" "${tool_see_also}")

list(LENGTH commands count)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET commands ${index} command)
    list(GET summaries ${index} summary)
    write_page(${NAME}-${command} "${summary}" "${command} --help" ".BR ${NAME} (1)")
  endforeach()
endif()
