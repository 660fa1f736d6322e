cmake_minimum_required(VERSION 3.25)
# cmake -DWINDOWS_BUILD=<build-windows> -DSOURCE=<repository> -DOUT=<folder>
#       -P release_zip.cmake
# Makes OUT/sonvel-pelvar-<version>-win32.zip from a Windows build, the
# version being the project's own: one folder of that name holding the two
# shipped DLLs, plughost.exe to try scripts with, the tools a script author
# uses (dpmx.exe, sonvel.exe, pelvar.exe), the guide for script authors, the
# demo's data with a script that plays it, and SHA256SUMS of them all. Every
# program in it runs with nothing but the system beside it.

foreach(variable WINDOWS_BUILD SOURCE OUT)
  if(NOT ${variable})
    message(FATAL_ERROR "release_zip.cmake needs -D${variable}=...")
  endif()
endforeach()

file(STRINGS ${WINDOWS_BUILD}/CMakeCache.txt version_line REGEX "^CMAKE_PROJECT_VERSION:")
string(REGEX REPLACE "^[^=]*=" "" VERSION "${version_line}")
if(NOT VERSION)
  message(FATAL_ERROR "no project version in ${WINDOWS_BUILD}/CMakeCache.txt")
endif()

set(name sonvel-pelvar-${VERSION}-win32)
set(folder ${OUT}/${name})
file(REMOVE_RECURSE ${folder} ${OUT}/${name}.zip)
file(MAKE_DIRECTORY ${folder})

set(files ${WINDOWS_BUILD}/dist/SONVEL.dll ${WINDOWS_BUILD}/dist/PELVAR.dll
          ${WINDOWS_BUILD}/bin/plughost.exe ${WINDOWS_BUILD}/bin/dpmx.exe
          ${WINDOWS_BUILD}/bin/sonvel.exe ${WINDOWS_BUILD}/bin/pelvar.exe
          ${WINDOWS_BUILD}/demo/demo.bin)
foreach(file ${files})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is not built")
  endif()
endforeach()
file(COPY ${files} DESTINATION ${folder})
# The tools carry debug information; what a user gets does not.
find_program(STRIP NAMES i686-w64-mingw32-strip REQUIRED)
foreach(program plughost dpmx sonvel pelvar)
  execute_process(COMMAND ${STRIP} --strip-all ${folder}/${program}.exe
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot strip ${program}.exe")
  endif()
endforeach()
file(COPY_FILE ${SOURCE}/examples/windows.script ${folder}/demo.script)
configure_file(${SOURCE}/examples/script_guide.txt ${folder}/GUIDE.txt @ONLY)

file(GLOB contents RELATIVE ${folder} ${folder}/*)
list(SORT contents)
set(sums "")
foreach(file ${contents})
  file(SHA256 ${folder}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${name}.zip --format=zip ${name}
                WORKING_DIRECTORY ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot make ${OUT}/${name}.zip")
endif()
file(REMOVE_RECURSE ${folder})
message(STATUS "${OUT}/${name}.zip")
