/* The host on systems without COM: qlxcom stands in for the COM library and
 * the dynamic linker loads the server. */
#include "qlxreg_host.h"
#include "qlxcom.h"

#include <dlfcn.h>
#include <stddef.h>

int qlx_com_initialize(void)
{
    (void)QlxCoInitialize(NULL); /* cannot fail */
    return 1;
}

void qlx_com_uninitialize(void)
{
    QlxCoUninitialize();
}

void* qlx_library_load(const char* path)
{
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

QlxServerFunction* qlx_library_function(void* library, const char* name)
{
    QlxServerFunction* function;
    /* POSIX lets the object pointer from dlsym be read as a function pointer. */
    *(void**)&function = dlsym(library, name);
    return function;
}

void qlx_library_free(void* library)
{
    dlclose(library);
}
