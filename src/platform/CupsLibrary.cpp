#define VREL_CUPS_TABLE_ONLY
#include "platform/CupsLibrary.h"

#include <dlfcn.h>
#include <mutex>

// The PPD functions are marked deprecated, yet they are the ones the print system reads a
// queue's own description with.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

bool LoadCupsFunctions(const char* file, CupsFunctions& functions)
{
    // The library is kept open for the rest of the program.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    bool complete = true;
#define VREL_CUPS_RESOLVE(name)                                                                    \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                   \
    complete = complete && functions.name != nullptr;
    VREL_CUPS_FUNCTIONS(VREL_CUPS_RESOLVE)
#undef VREL_CUPS_RESOLVE
    return complete;
}

const CupsFunctions* CupsLibrary()
{
    static CupsFunctions functions;
    static const CupsFunctions* loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        if (LoadCupsFunctions("libcups.so.2", functions))
            loaded = &functions;
    });
    return loaded;
}
