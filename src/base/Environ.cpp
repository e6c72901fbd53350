/*
 * Loads and saves program settings in the registry below a base key: window placement, an optional
 * setting, a flag and extensions under one subkey, data paths under another. TEnviron owns the
 * parts and gives each a pointer back to itself, which the path settings need to build their key.
 * Load and Save pass one open registry through the parts, while each path access opens its own.
 * Failures while values are read or written end in defaults or are dropped, but misuse of the
 * paths raises EEnvironException.
 */
#include "base/Environ.h"

#include "base/ProgramIdentity.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

const QString SettingsKeyName = QStringLiteral("Settings");
const QString DataPathsKeyName = QStringLiteral("DataPaths");
const QString FEPControlName = QStringLiteral("FEPControl");

constexpr qint32 MinimumExtent = 20;

QString programFolder()
{
    // Both branches end in "/", because GetPath appends a name directly.
    if (!ProgramFolder.isEmpty())
        return ProgramFolder.endsWith(QLatin1Char('/')) ? ProgramFolder : ProgramFolder + QLatin1Char('/');
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QSize screenSize()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->size();
    return QSize(0, 0);
}

// The rectangle stands only when it has some size and some part of it lies on the screen.
bool isUsableRect(qint32 left, qint32 top, qint32 right, qint32 bottom)
{
    // Sums are done in 64 bits so that extreme stored values cannot overflow. On a screen 1920
    // wide, left may be at most 1900 and right must be at least 20. Without a primary screen the
    // size is 0 by 0, and a rectangle starting at 0 is refused.
    const QSize screen = screenSize();
    return qint64(right) >= qint64(left) + MinimumExtent && qint64(bottom) >= qint64(top) + MinimumExtent
           && right >= MinimumExtent && bottom >= MinimumExtent && qint64(left) <= qint64(screen.width()) - MinimumExtent
           && qint64(top) <= qint64(screen.height()) - MinimumExtent;
}

} // namespace

// --- TEnvironExtension -------------------------------------------------------------------------

void TEnvironExtension::LoadFromRegistry(Registry&)
{
}

void TEnvironExtension::SaveToRegistry(Registry&)
{
}

// --- TEnvWindowSetting -------------------------------------------------------------------------

TEnvWindowSetting::TEnvWindowSetting(QString maximizedName, QString rectPrefix)
    : m_maximizedName(std::move(maximizedName)), m_rectPrefix(std::move(rectPrefix))
{
}

void TEnvWindowSetting::SetDefaults()
{
    Maximized = true;
    Left = 0;
    Top = 0;
    Right = 600;
    Bottom = 400;
}

void TEnvWindowSetting::LoadFromRegistry(Registry& registry)
{
    try {
        // All five values are read before the first assignment, so one that cannot be read leads
        // to complete defaults, not to a mix of stored and default values.
        const bool maximized = registry.ReadBool(m_maximizedName);
        const qint32 left = registry.ReadInteger(m_rectPrefix + QStringLiteral("Left"));
        const qint32 top = registry.ReadInteger(m_rectPrefix + QStringLiteral("Top"));
        const qint32 right = registry.ReadInteger(m_rectPrefix + QStringLiteral("Right"));
        const qint32 bottom = registry.ReadInteger(m_rectPrefix + QStringLiteral("Bottom"));
        Maximized = maximized;
        // Only the rectangle is replaced when it is unusable; the stored Maximized stands.
        if (isUsableRect(left, top, right, bottom)) {
            Left = left;
            Top = top;
            Right = right;
            Bottom = bottom;
        } else {
            Left = 0;
            Top = 0;
            Right = 600;
            Bottom = 400;
        }
    } catch (const Exception&) {
        SetDefaults();
    }
}

void TEnvWindowSetting::SaveToRegistry(Registry& registry)
{
    try {
        // A raise ends the sequence: values already written stay, later ones are not written, and
        // the caller is not told.
        registry.WriteBool(m_maximizedName, Maximized);
        registry.WriteInteger(m_rectPrefix + QStringLiteral("Left"), Left);
        registry.WriteInteger(m_rectPrefix + QStringLiteral("Top"), Top);
        registry.WriteInteger(m_rectPrefix + QStringLiteral("Right"), Right);
        registry.WriteInteger(m_rectPrefix + QStringLiteral("Bottom"), Bottom);
    } catch (const Exception&) {
    }
}

void TEnvWindowSetting::ApplyToForm(QWidget& form) const
{
    // Right and Bottom lie one past the last pixel, so 0 to 600 is a width of 600. Of the window
    // state only the maximized flag changes; the other bits stay.
    form.move(Left, Top);
    form.resize(Right - Left, Bottom - Top);
    form.setWindowState(Maximized ? (form.windowState() | Qt::WindowMaximized)
                                  : (form.windowState() & ~Qt::WindowMaximized));
}

void TEnvWindowSetting::CaptureFromForm(const QWidget& form)
{
    Maximized = form.isMaximized();
    // For a maximized form this is the rectangle it returns to, so the full-screen size is not
    // stored as its normal one.
    QRect rect = form.normalGeometry();
    if (!rect.isValid())
        rect = form.frameGeometry();
    Left = rect.left();
    Top = rect.top();
    // QRect::right() is left + width - 1, so the width is added instead: left 0 and width 600 give
    // 600, not 599.
    Right = rect.left() + rect.width();
    Bottom = rect.top() + rect.height();
}

TEnvMainSetting::TEnvMainSetting() : TEnvWindowSetting(QStringLiteral("MainWinMaximized"), QStringLiteral("MainWin"))
{
}

// --- TEnvPathSettings --------------------------------------------------------------------------

QString TEnvPathSettings::dataPathsKey() const
{
    const TEnviron* owner = GetOwner();
    if (!owner || owner->GetBaseKey().isEmpty())
        throw EEnvironException(QStringLiteral("Program Error"));
    return QLatin1Char('\\') + owner->GetBaseKey() + QLatin1Char('\\') + DataPathsKeyName;
}

QString TEnvPathSettings::valueName(int index) const
{
    if (index < 0 || index >= m_valueNames.size())
        throw EEnvironException(QStringLiteral("Program Error"));
    return m_valueNames[index];
}

QString TEnvPathSettings::GetPath(int index) const
{
    // Key and name are built outside the try, so a wrong index or a missing owner reaches the
    // caller; only registry failures lead to the default path.
    const QString key = dataPathsKey();
    const QString name = valueName(index);
    QString path;
    try {
        Registry registry;
        if (registry.OpenKeyReadOnly(key))
            path = registry.ReadString(name);
        registry.CloseKey();
    } catch (const Exception&) {
        path.clear();
    }
    // A missing key, an empty value and a failed read end alike: the value's name doubles as a
    // path below the program folder, so "Data" in "/app/" gives "/app/Data".
    if (path.isEmpty())
        path = programFolder() + name;
    return path;
}

void TEnvPathSettings::SetPath(int index, const QString& path)
{
    const QString key = dataPathsKey();
    const QString name = valueName(index);
    try {
        Registry registry;
        if (registry.OpenKey(key, true))
            registry.WriteString(name, path);
        registry.CloseKey();
    } catch (const Exception&) {
    }
}

// --- TEnviron ----------------------------------------------------------------------------------

TEnviron::TEnviron()
{
    SetMainSetting(std::make_unique<TEnvMainSetting>());
}

TEnviron::~TEnviron() = default;

QString TEnviron::settingsKey() const
{
    return QLatin1Char('\\') + m_baseKey + QLatin1Char('\\') + SettingsKeyName;
}

void TEnviron::Load()
{
    const bool opened = !m_baseKey.isEmpty() && m_registry.OpenKey(settingsKey(), false);
    if (opened) {
        try {
            if (m_mainSetting)
                m_mainSetting->LoadFromRegistry(m_registry);
            if (m_optionalSetting)
                m_optionalSetting->LoadFromRegistry(m_registry);
            // Read last: a raise from a setting before it skips this line, and the flag falls back
            // to true.
            FEPControl = m_registry.ReadBool(FEPControlName);
        } catch (const Exception&) {
            FEPControl = true;
        }
    } else {
        // Nothing stored yet: every setting takes its defaults.
        if (m_mainSetting)
            m_mainSetting->SetDefaults();
        FEPControl = true;
    }
    // Extensions are called even when the key was not opened, so they must cope with values that
    // cannot be read. A try for each keeps one failure from stopping the rest.
    for (int i = 0; i < m_extensions.getCount(); ++i) {
        try {
            static_cast<TEnvironExtension*>(m_extensions.getExtension(i))->LoadFromRegistry(m_registry);
        } catch (const Exception&) {
        }
    }
    m_registry.CloseKey();
}

void TEnviron::Save()
{
    if (m_baseKey.isEmpty())
        return;
    // Declared outside the try so that extensions still get their turn after a setting fails while
    // writing. Unlike in Load, they are skipped when the key is not open.
    bool opened = false;
    try {
        opened = m_registry.OpenKey(settingsKey(), true);
        if (opened) {
            if (m_mainSetting)
                m_mainSetting->SaveToRegistry(m_registry);
            if (m_optionalSetting)
                m_optionalSetting->SaveToRegistry(m_registry);
            m_registry.WriteBool(FEPControlName, FEPControl);
        }
    } catch (const Exception&) {
    }
    if (opened) {
        for (int i = 0; i < m_extensions.getCount(); ++i) {
            try {
                static_cast<TEnvironExtension*>(m_extensions.getExtension(i))->SaveToRegistry(m_registry);
            } catch (const Exception&) {
            }
        }
    }
    m_registry.CloseKey();
}

QString TEnviron::GetUserDataPath() const
{
    if (!m_pathSettings)
        throw EEnvironException(QStringLiteral("Program Error"));
    return m_pathSettings->GetUserDataPath();
}

QString TEnviron::GetUserIllustPath() const
{
    if (!m_pathSettings)
        throw EEnvironException(QStringLiteral("Program Error"));
    return m_pathSettings->GetUserIllustPath();
}

void TEnviron::SetMainSetting(std::unique_ptr<TEnvWindowSetting> setting)
{
    // The old setting loses its owner before the assignment destroys it. Null is accepted and
    // leaves no main setting, which Load and Save allow for.
    if (m_mainSetting)
        m_mainSetting->SetOwner(nullptr);
    m_mainSetting = std::move(setting);
    if (m_mainSetting)
        m_mainSetting->SetOwner(this);
}

void TEnviron::SetPathSettings(std::unique_ptr<TEnvPathSettings> settings)
{
    if (m_pathSettings)
        m_pathSettings->SetOwner(nullptr);
    m_pathSettings = std::move(settings);
    if (m_pathSettings)
        m_pathSettings->SetOwner(this);
}

void TEnviron::SetOptionalSetting(std::unique_ptr<TEnvironExtension> setting)
{
    if (m_optionalSetting)
        m_optionalSetting->SetOwner(nullptr);
    m_optionalSetting = std::move(setting);
    if (m_optionalSetting)
        m_optionalSetting->SetOwner(this);
}

int TEnviron::AddExtension(std::unique_ptr<TEnvironExtension> extension)
{
    // The pointer is taken first because the move empties extension. It must not be null, since
    // SetOwner is called through it.
    TEnvironExtension* added = extension.get();
    const int index = m_extensions.addExtension(std::move(extension));
    added->SetOwner(this);
    return index;
}

TEnvironExtension* TEnviron::FindExtension(const ClassRef& type) const
{
    // The cast relies on m_extensions holding TEnvironExtension objects, which is what
    // AddExtension puts in.
    return static_cast<TEnvironExtension*>(m_extensions.findExtension(type));
}
