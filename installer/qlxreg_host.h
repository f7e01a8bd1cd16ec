/* What ViseEntry needs from the system: the calling thread's COM library and
 * the dynamic loader. host_win32.c and host_posix.c implement it. */
#ifndef QLXREG_HOST_H
#define QLXREG_HOST_H

#include "qlxreg.h"

/* A COM self-registration function: no arguments, an HRESULT back. */
typedef long QLXREG_CALL QlxServerFunction(void);

/* CoInitialize(NULL) on the calling thread; nonzero when it succeeded
 * (S_OK or S_FALSE) and so must be matched by one qlx_com_uninitialize. */
int qlx_com_initialize(void);
void qlx_com_uninitialize(void);

/* Loads the library at path; NULL when it cannot be loaded. */
void* qlx_library_load(const char* path);
/* The named export of a loaded library; NULL when it has none. */
QlxServerFunction* qlx_library_function(void* library, const char* name);
void qlx_library_free(void* library);

#endif
