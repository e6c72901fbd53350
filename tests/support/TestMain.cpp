// The main function of every test program. Tests run headless and apart from the machine's
// own settings: offscreen Qt with the Fusion style, a pinned font set, a fixed time zone and
// locale, and a temporary HOME with its own XDG folders that is removed at the end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QStyleFactory>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string home = base + "/vrel-test-XXXXXX";
    if (!mkdtemp(home.data())) {
        perror("mkdtemp");
        return 2;
    }
    const std::string runtime = home + "/runtime";
    QDir().mkpath(QString::fromStdString(runtime));
    ::chmod(runtime.c_str(), 0700);
    // Temporary files too stay with this program: tests that count what a job leaves in the
    // temporary folder must not see other test programs running beside them.
    const std::string temp = home + "/tmp";
    QDir().mkpath(QString::fromStdString(temp));
    setenv("TMPDIR", temp.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Offscreen, unless a whole-program test runs this program on its virtual screen.
    const char* platform = getenv("VREL_TEST_QPA");
    setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    setenv("FONTCONFIG_FILE", VREL_FONTS_CONF, 1);
    setenv("TZ", "Asia/Tokyo", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("QT_SCALE_FACTOR");
    unsetenv("QT_SCREEN_SCALE_FACTORS");
    unsetenv("QT_FONT_DPI");
    tzset();

    ::testing::InitGoogleTest(&argc, argv);
    int result = 1;
    {
        QApplication app(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QLocale::setDefault(QLocale::c());
        result = RUN_ALL_TESTS();
    }
    QDir(QString::fromStdString(home)).removeRecursively();
    return result;
}
