#ifndef SONVEL_PELVAR_HOST_CALL_H
#define SONVEL_PELVAR_HOST_CALL_H
/* What a host needs to call either plug-in: the one shape of every export, the
   symbol a host resolves for an export, and the host's own records that the
   exports read through the addresses passed to them. C and C++. */

#include <stdint.h>

/* Every export takes four machine words (an integer, or the address of a text
   or of a host record) and answers a signed 32-bit result. The Windows builds
   are 32-bit DLLs with the callee popping its arguments. */
#if defined(_WIN32) && !defined(_WIN64)
#define SONVEL_PELVAR_CALL __stdcall
#else
#define SONVEL_PELVAR_CALL
#endif

typedef int32_t(SONVEL_PELVAR_CALL* sonvel_pelvar_export_fn)(intptr_t, intptr_t, intptr_t,
                                                             intptr_t);

/* An export is named as a host script writes it, "_SonvelInit@16": a base and
   "@16", the bytes of its arguments on the 32-bit system. A Windows DLL
   exports exactly that name. An ELF symbol carries no '@', so on Linux each
   '@' is spelled "_at_": "_SonvelInit_at_16". The macros take the base as a
   bare word: SONVEL_PELVAR_SYMBOL(_SonvelInit) is the text to hand to dlsym
   or GetProcAddress on the system being compiled for. */
#define SONVEL_PELVAR_TEXT_(word) #word
#define SONVEL_PELVAR_WINDOWS_NAME(base) SONVEL_PELVAR_TEXT_(base) "@16"
#define SONVEL_PELVAR_ELF_SYMBOL(base) SONVEL_PELVAR_TEXT_(base) "_at_16"
#if defined(_WIN32)
#define SONVEL_PELVAR_SYMBOL(base) SONVEL_PELVAR_WINDOWS_NAME(base)
#else
#define SONVEL_PELVAR_SYMBOL(base) SONVEL_PELVAR_ELF_SYMBOL(base)
#endif

/* The host's record of a script variable. Only the fields an export uses are
   named; a host's own record may be longer. The exports read it byte-wise, so
   it needs no alignment. */
typedef struct sonvel_pelvar_variable {
  uint16_t type;        /* byte 0: the variable's type code */
  uint8_t reserved[14]; /* bytes 2 to 15: not read */
  int32_t* value;       /* byte 16: the address of the variable's value */
} sonvel_pelvar_variable;

/* The type code of an integer variable. */
#define SONVEL_PELVAR_TYPE_INTEGER 4

/* The host's record of a script window: the window handle, 32 bits, at byte
   52. The sound device is opened for that window. */
typedef struct sonvel_pelvar_window {
  uint8_t reserved[52]; /* bytes 0 to 51: not read */
  uint32_t handle;      /* byte 52: the window handle */
} sonvel_pelvar_window;

/* The archive locator: a NUL-terminated text "PATH,OFFSET", the file that holds
   the host's packed archive and the byte at which the archive starts in it
   ("game.bin,512"; "pack.dpmx,0" for a file that is only the archive). The
   plug-ins may overwrite its comma, so pass a writable copy at every call. An
   empty text names no archive: every file is then read from disk. */
#define SONVEL_PELVAR_LOCATOR_PATH_MAX 63 /* characters of PATH */
#define SONVEL_PELVAR_ENTRY_NAME_MAX 23   /* characters of an archive entry's name */

#endif
