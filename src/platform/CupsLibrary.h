#pragma once
// The print server's client library, opened on first use rather than with the program: it
// brings some twenty further libraries (encryption, Kerberos, service discovery) that a start
// would otherwise load and link before anything else happens, while printers are first asked
// for only when a design is opened or printed. Include after the library's own headers: the
// functions the print system calls are redirected through the table below.

#include <cups/cups.h>
#include <cups/ppd.h>

// The print system's client functions.
#define VREL_CUPS_FUNCTIONS(X)                                                                       \
    X(cupsAddOption) X(cupsCancelJob2) X(cupsCopyDestInfo) X(cupsEncryption) X(cupsFindDestDefault)  \
    X(cupsFindDestSupported) X(cupsFreeDestInfo) X(cupsFreeDests) X(cupsFreeOptions)                 \
    X(cupsGetDestMediaByIndex) X(cupsGetDestMediaCount) X(cupsGetDestMediaDefault) X(cupsGetDests2)  \
    X(cupsGetNamedDest) X(cupsGetOption) X(cupsGetPPD2) X(cupsLastError) X(cupsLastErrorString)      \
    X(cupsPrintFile2) X(cupsServer) X(httpClose) X(httpConnect2) X(httpSetTimeout) X(ippGetCount)    \
    X(ippGetInteger) X(ippGetResolution) X(ippGetString) X(ippGetValueTag) X(ippPort) X(ppdClose)    \
    X(ppdFindAttr) X(ppdFindOption) X(ppdMarkDefaults) X(ppdOpenFile) X(ppdPageSize)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct CupsFunctions {
#define VREL_CUPS_MEMBER(name) decltype(&::name) name = nullptr;
    VREL_CUPS_FUNCTIONS(VREL_CUPS_MEMBER)
#undef VREL_CUPS_MEMBER
};
#pragma GCC diagnostic pop

// The library's functions, the library opened on the first call from any thread; null when it
// cannot be opened or lacks one of them (the print system then has no server to ask).
const CupsFunctions* CupsLibrary();
// Opens the library file and fills the table; false when it cannot be opened or lacks one of
// the functions.
bool LoadCupsFunctions(const char* file, CupsFunctions& functions);

// Calls go through the opened library (not where VREL_CUPS_TABLE_ONLY is defined first, for
// code that handles the table itself).
#ifndef VREL_CUPS_TABLE_ONLY
// Callers make sure CupsLibrary() is not null first.
#define VREL_CUPS_REDIRECT(name) (CupsLibrary()->name)
#define cupsAddOption VREL_CUPS_REDIRECT(cupsAddOption)
#define cupsCancelJob2 VREL_CUPS_REDIRECT(cupsCancelJob2)
#define cupsCopyDestInfo VREL_CUPS_REDIRECT(cupsCopyDestInfo)
#define cupsEncryption VREL_CUPS_REDIRECT(cupsEncryption)
#define cupsFindDestDefault VREL_CUPS_REDIRECT(cupsFindDestDefault)
#define cupsFindDestSupported VREL_CUPS_REDIRECT(cupsFindDestSupported)
#define cupsFreeDestInfo VREL_CUPS_REDIRECT(cupsFreeDestInfo)
#define cupsFreeDests VREL_CUPS_REDIRECT(cupsFreeDests)
#define cupsFreeOptions VREL_CUPS_REDIRECT(cupsFreeOptions)
#define cupsGetDestMediaByIndex VREL_CUPS_REDIRECT(cupsGetDestMediaByIndex)
#define cupsGetDestMediaCount VREL_CUPS_REDIRECT(cupsGetDestMediaCount)
#define cupsGetDestMediaDefault VREL_CUPS_REDIRECT(cupsGetDestMediaDefault)
#define cupsGetDests2 VREL_CUPS_REDIRECT(cupsGetDests2)
#define cupsGetNamedDest VREL_CUPS_REDIRECT(cupsGetNamedDest)
#define cupsGetOption VREL_CUPS_REDIRECT(cupsGetOption)
#define cupsGetPPD2 VREL_CUPS_REDIRECT(cupsGetPPD2)
#define cupsLastError VREL_CUPS_REDIRECT(cupsLastError)
#define cupsLastErrorString VREL_CUPS_REDIRECT(cupsLastErrorString)
#define cupsPrintFile2 VREL_CUPS_REDIRECT(cupsPrintFile2)
#define cupsServer VREL_CUPS_REDIRECT(cupsServer)
#define httpClose VREL_CUPS_REDIRECT(httpClose)
#define httpConnect2 VREL_CUPS_REDIRECT(httpConnect2)
#define httpSetTimeout VREL_CUPS_REDIRECT(httpSetTimeout)
#define ippGetCount VREL_CUPS_REDIRECT(ippGetCount)
#define ippGetInteger VREL_CUPS_REDIRECT(ippGetInteger)
#define ippGetResolution VREL_CUPS_REDIRECT(ippGetResolution)
#define ippGetString VREL_CUPS_REDIRECT(ippGetString)
#define ippGetValueTag VREL_CUPS_REDIRECT(ippGetValueTag)
#define ippPort VREL_CUPS_REDIRECT(ippPort)
#define ppdClose VREL_CUPS_REDIRECT(ppdClose)
#define ppdFindAttr VREL_CUPS_REDIRECT(ppdFindAttr)
#define ppdFindOption VREL_CUPS_REDIRECT(ppdFindOption)
#define ppdMarkDefaults VREL_CUPS_REDIRECT(ppdMarkDefaults)
#define ppdOpenFile VREL_CUPS_REDIRECT(ppdOpenFile)
#define ppdPageSize VREL_CUPS_REDIRECT(ppdPageSize)
#endif
