// Makes the headless application the fuzz targets draw with. libFuzzer calls
// LLVMFuzzerInitialize once before the first input; the replay program calls it itself.

#include "FuzzSupport.h"

#include <QApplication>
#include <QDir>
#include <QLocale>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_home;

void removeHome()
{
    if (!g_home.empty())
        QDir(QString::fromStdString(g_home)).removeRecursively();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Nothing the targets do may read or write the user's own settings.
    const char* tmp = std::getenv("TMPDIR");
    g_home = std::string(tmp ? tmp : "/tmp") + "/vrel-fuzz-XXXXXX";
    if (!mkdtemp(g_home.data())) {
        perror("mkdtemp");
        std::exit(2);
    }
    const std::string runtime = g_home + "/runtime";
    QDir().mkpath(QString::fromStdString(runtime));
    ::chmod(runtime.c_str(), 0700);
    std::atexit(removeHome);
    setenv("HOME", g_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("FONTCONFIG_FILE", VREL_FONTS_CONF, 1);
    setenv("LC_ALL", "C.UTF-8", 1);

    // The application lives as long as the process; libFuzzer leaves through exit().
    static int qtArgc = 1;
    static char name[] = "vrel-fuzz";
    static char* qtArgv[] = {name, nullptr};
    (void)argc;
    (void)argv;
    static QApplication* application = new QApplication(qtArgc, qtArgv);
    (void)application;
    QLocale::setDefault(QLocale::c());
    return 0;
}
