#pragma once
// Points the desktop's data and configuration folders, the user's and the shared ones (where
// applications and their associations are found), at folders of the test's own for as long
// as it lives, keeping the system's MIME type database reachable through a link.

#include <QByteArray>
#include <QList>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

class ScopedXdgDirs {
public:
    explicit ScopedXdgDirs(const QString& base)
    {
        for (const char* name : Names)
            m_saved.append(qgetenv(name));
        const QString mime = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                    QStandardPaths::LocateDirectory);
        QDir().mkpath(base + QStringLiteral("/system-data/applications"));
        QDir().mkpath(base + QStringLiteral("/system-config"));
        if (!mime.isEmpty())
            QFile::link(mime, base + QStringLiteral("/system-data/mime"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(base + QStringLiteral("/user-data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + QStringLiteral("/user-config")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(base + QStringLiteral("/system-data")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(base + QStringLiteral("/system-config")));
        qunsetenv("XDG_CURRENT_DESKTOP");
    }
    ~ScopedXdgDirs()
    {
        for (int i = 0; i < m_saved.size(); ++i)
            restore(Names[i], m_saved[i]);
    }
    ScopedXdgDirs(const ScopedXdgDirs&) = delete;
    ScopedXdgDirs& operator=(const ScopedXdgDirs&) = delete;

private:
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    static constexpr const char* Names[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
                                            "XDG_CURRENT_DESKTOP"};
    QList<QByteArray> m_saved;
};
