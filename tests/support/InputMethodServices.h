#pragma once
// A private X server, D-Bus session and IBus daemon with the Anthy engine for tests that type
// through a real input method: started with a marker in their environment, stopped by process
// id when the services go.

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace imtest {

// The tools are looked for in the system's folders first: the input method's engines are
// Python programs that need the system's own interpreter and modules.
inline const QStringList systemPath = {QStringLiteral("/usr/bin"), QStringLiteral("/bin"),
                                QStringLiteral("/usr/local/bin")};

inline QString tool(const QString& name)
{
    const QString found = QStandardPaths::findExecutable(name, systemPath);
    return found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
}

// Runs a short command to its end while the event loop goes on; its standard output.
inline QString run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {},
            int timeoutMs = 20000, int* exitCode = nullptr)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return {};
    (void)QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every process whose environment carries the marker: the services this test started and
// whatever they started in turn, even after a parent left and its children were handed on.
inline std::vector<pid_t> processesMarked(const QByteArray& marker)
{
    std::vector<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(entry.toInt(&numeric));
        if (!numeric || pid == ::getpid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        if (environ.readAll().split('\0').contains(marker))
            found.push_back(pid);
    }
    return found;
}

// The private services: started with a marker in their environment, stopped by process id.
class Services {
public:
    Services()
        : m_work(testsupport::freshDir(QStringLiteral("input-method"))),
          m_marker("VREL_INPUT_METHOD_RUN=" + m_work.toUtf8())
    {
        for (const char* dir : {"/home/.config", "/home/.cache", "/home/.local/share", "/runtime"})
            QDir().mkpath(m_work + QLatin1String(dir));
        QFile::setPermissions(m_work + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"PYTHONPATH", "PYTHONHOME", "VIRTUAL_ENV", "LD_PRELOAD", "SESSION_MANAGER",
                                 "WAYLAND_DISPLAY", "IBUS_ADDRESS", "IBUS_ADDRESS_FILE", "GTK_IM_MODULE",
                                 "XMODIFIERS", "DBUS_SESSION_BUS_ADDRESS"})
            m_env.remove(QLatin1String(name));
        m_env.insert(QStringLiteral("PATH"), systemPath.join(u':') + u':' + m_env.value(QStringLiteral("PATH")));
        m_env.insert(QStringLiteral("HOME"), m_work + QStringLiteral("/home"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_work + QStringLiteral("/home/.config"));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_work + QStringLiteral("/home/.cache"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_work + QStringLiteral("/home/.local/share"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_work + QStringLiteral("/runtime"));
        // Settings in a file of our own: the Japanese engine is the only one and starts in
        // hiragana input (the candidate panel picks the first preloaded engine when it starts).
        m_env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        QDir().mkpath(m_work + QStringLiteral("/home/.config/glib-2.0/settings"));
        QFile keyfile(m_work + QStringLiteral("/home/.config/glib-2.0/settings/keyfile"));
        if (keyfile.open(QIODevice::WriteOnly))
            keyfile.write("[desktop/ibus/general]\npreload-engines=['anthy']\nengines-order=['anthy']\n\n"
                          "[org/freedesktop/ibus/engine/anthy/common]\ninput-mode=0\n");
        m_env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        const int eq = m_marker.indexOf('=');
        m_env.insert(QString::fromUtf8(m_marker.left(eq)), QString::fromUtf8(m_marker.mid(eq + 1)));
    }

    ~Services()
    {
        // What the services started goes first, while its parent is still there to collect it;
        // then the services themselves; the X server last, so that no client loses its display
        // while it is still busy.
        auto others = [&] {
            std::vector<pid_t> pids = processesMarked(m_marker);
            std::erase_if(pids, [&](pid_t pid) {
                return std::any_of(m_started.begin(), m_started.end(),
                                   [&](QProcess* p) { return pid_t(p->processId()) == pid; });
            });
            return pids;
        };
        for (int round = 0; round < 3; ++round) {
            for (pid_t pid : others())
                ::kill(pid, round < 2 ? SIGTERM : SIGKILL);
            if (QTest::qWaitFor([&] { return others().empty(); }, 3000))
                break;
        }
        for (auto it = m_started.rbegin(); it != m_started.rend(); ++it) {
            QProcess* p = *it;
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
        for (QProcess* p : m_started)
            delete p;
    }

    const QString& work() const { return m_work; }
    const QProcessEnvironment& env() const { return m_env; }
    QString log() const { return m_log; }

    // An X server on a free display (or on VREL_XVFB_DISPLAY when that is set); it writes the
    // number of its display to its output once it listens.
    bool startX()
    {
        QStringList args = {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp")};
        if (qEnvironmentVariableIsSet("VREL_XVFB_DISPLAY"))
            args.prepend(qEnvironmentVariable("VREL_XVFB_DISPLAY"));
        m_xvfb = start(tool(QStringLiteral("Xvfb")), args);
        if (!m_xvfb)
            return false;
        if (!QTest::qWaitFor([&] { return m_xvfb->canReadLine(); }, 10000))
            return fail(QStringLiteral("the X server named no display"));
        const QString display = u':' + QString::fromLatin1(m_xvfb->readLine()).trimmed();
        m_env.insert(QStringLiteral("DISPLAY"), display);
        const bool up = QTest::qWaitFor([&] {
            int code = -1;
            run(tool(QStringLiteral("xdotool")), {QStringLiteral("getmouselocation")}, m_env, 5000, &code);
            return code == 0;
        }, 15000);
        return up || fail(QStringLiteral("the X server did not come up"));
    }

    // A session bus of our own; it starts no services on demand, so that nothing outside this
    // test comes to life on it.
    bool startBus()
    {
        const QString config = m_work + QStringLiteral("/bus.conf");
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(m_work)
                    .toUtf8());
        f.close();
        QProcess* bus = start(tool(QStringLiteral("dbus-daemon")),
                              {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!bus)
            return false;
        if (!QTest::qWaitFor([&] { return bus->canReadLine(); }, 10000))
            return fail(QStringLiteral("the session bus did not come up"));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus->readLine()).trimmed());
        return true;
    }

    // The input method daemon with its candidate panel; empty when it came up, else why not.
    QString startInputMethod()
    {
        QProcess* daemon = start(tool(QStringLiteral("ibus-daemon")),
                                 {QStringLiteral("--panel=default"), QStringLiteral("--config=disable"),
                                  QStringLiteral("--cache=none"), QStringLiteral("--verbose")});
        if (!daemon)
            return QStringLiteral("ibus-daemon did not start");
        // The daemon writes its address to a file named for the machine and the display.
        const QString busDir = m_work + QStringLiteral("/home/.config/ibus/bus");
        QString file;
        const bool written = QTest::qWaitFor([&] {
            const QStringList names = QDir(busDir).entryList(QDir::Files);
            if (names.isEmpty())
                return false;
            file = busDir + u'/' + names.first();
            QFile f(file);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("IBUS_DAEMON_PID=");
        }, 30000);
        if (!written)
            return QStringLiteral("ibus-daemon wrote no address");
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        const QRegularExpression address(QStringLiteral("^IBUS_ADDRESS=(.*)$"), QRegularExpression::MultilineOption);
        m_env.insert(QStringLiteral("IBUS_ADDRESS"), address.match(text).captured(1).trimmed());
        m_env.insert(QStringLiteral("IBUS_ADDRESS_FILE"), file);

        const QString ibus = tool(QStringLiteral("ibus"));
        QString engines;
        (void)QTest::qWaitFor([&] {
            engines = run(ibus, {QStringLiteral("list-engine")}, m_env);
            return engines.contains(QLatin1String("anthy"));
        }, 30000);
        if (!engines.contains(QLatin1String("anthy")))
            return engines.isEmpty() ? QStringLiteral("ibus lists no engines") : QStringLiteral("no anthy engine");
        // The candidate panel switches to the preloaded engine itself once it is up; switching
        // at the same time from here cancels its switch and leaves it without the engine's language.
        const bool chosen = QTest::qWaitFor([&] {
            return run(ibus, {QStringLiteral("engine")}, m_env).trimmed() == QLatin1String("anthy");
        }, 30000);
        return chosen ? QString() : QStringLiteral("the anthy engine could not be chosen");
    }

private:
    QProcess* start(const QString& program, const QStringList& args)
    {
        auto* p = new QProcess;
        m_started.push_back(p);
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(p, &QProcess::readyReadStandardError,
                         [this, p] { m_log += QString::fromUtf8(p->readAllStandardError()); });
        p->start(program, args);
        if (!p->waitForStarted(10000)) {
            fail(program + QStringLiteral(" did not start"));
            return nullptr;
        }
        return p;
    }

    bool fail(const QString& why)
    {
        m_log += why + u'\n';
        return false;
    }

    QString m_work;
    QByteArray m_marker;
    QProcessEnvironment m_env;
    std::vector<QProcess*> m_started;   // in the order started
    QProcess* m_xvfb = nullptr;
    QString m_log;
};

inline bool hasQtPlugin(const char* path)
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QLatin1String(path));
}


// Empty when everything a real input method needs is installed, else what is missing.
inline QString missingInputMethod()
{
    for (const char* name : {"Xvfb", "xdotool", "dbus-daemon", "ibus-daemon", "ibus"})
        if (tool(QLatin1String(name)).isEmpty())
            return QLatin1String(name) + QStringLiteral(" is not installed");
    if (!hasQtPlugin("/platforms/libqxcb.so"))
        return QStringLiteral("Qt's X11 platform plugin is not installed");
    if (!hasQtPlugin("/platforminputcontexts/libibusplatforminputcontextplugin.so"))
        return QStringLiteral("Qt's IBus input context plugin is not installed");
    // IBus starts the engines its component files name.
    const QString componentPath = qEnvironmentVariable("IBUS_COMPONENT_PATH", QStringLiteral("/usr/share/ibus/component"));
    for (const QString& dir : componentPath.split(u':', Qt::SkipEmptyParts))
        for (const QFileInfo& file : QDir(dir).entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("ibus-engine-anthy"))
                return {};
        }
    return QStringLiteral("the Anthy engine of IBus is not installed");
}

// Runs a test of this program again on the services' X server with the input method: its
// output, and whether it passed.
inline bool runInner(const Services& services, const QString& filter, QString& output)
{
    QProcessEnvironment env = services.env();
    env.insert(QStringLiteral("QT_IM_MODULE"), QStringLiteral("ibus"));
    // Leaks of the X and D-Bus libraries are not ours to find here.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    QProcess inner;
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter,
                 QStringLiteral("-platform"), QStringLiteral("xcb")});
    if (!inner.waitForStarted(10000))
        return false;
    (void)QTest::qWaitFor([&] { return inner.state() == QProcess::NotRunning; }, 240000);
    if (inner.state() != QProcess::NotRunning) {
        inner.kill();
        inner.waitForFinished(5000);
        output = QString::fromUtf8(inner.readAll()) + QStringLiteral("\n(the test in the real window did not finish)");
        return false;
    }
    output = QString::fromUtf8(inner.readAll());
    return inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0 &&
           output.contains(QLatin1String("[  PASSED  ] 1 test"));
}

} // namespace imtest
