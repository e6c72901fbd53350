#include "printing/PrinterAccess.h"

namespace {
PrinterAccess* g_installed = nullptr;
}

PrinterAccess* PrinterAccess::installed()
{
    return g_installed;
}

void PrinterAccess::install(PrinterAccess* access)
{
    g_installed = access;
}
