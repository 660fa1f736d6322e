#!/bin/sh
# win32_thread_model.sh COMPILER ARGS...: runs the win32 thread model's twin of
# a MinGW-w64 compiler driver named ...-posix with the same arguments. The
# shipped DLLs are built and linked with it: their C++ runtime then locks with
# the system's critical sections instead of linking libwinpthread, which
# brings imports that Windows XP lacks.
compiler=$1
shift
case "$compiler" in
*-posix) exec "${compiler%-posix}-win32" "$@" ;;
*) echo "win32_thread_model.sh: $compiler is no ...-posix compiler driver" >&2; exit 2 ;;
esac
