#pragma once
// The user's settings object: the main-window placement, the data paths, an optional third
// setting, the input-method switch and a list of extensions that other parts of the program
// hang onto it. Everything is kept in the user's registry under a base key that the
// application's subclass gives:
//
//   <base>\Settings   window placements, "FEPControl" and the extensions' values
//   <base>\DataPaths  one string per data path
//
// Registry errors never reach the user: missing or unreadable values give the defaults, failed
// writes are ignored.

#include "base/BaseContainers.h"
#include "platform/Exception.h"
#include "platform/Registry.h"

#include <QString>
#include <QStringList>
#include <memory>

class QWidget;
class TEnviron;

VREL_DECLARE_EXCEPTION(EEnvironException, Exception)

// A settings extension: loads and saves its own values with the "Settings" key open.
class TEnvironExtension : public TObjectExtension {
    VREL_CLASS(TEnvironExtension, TObjectExtension)
public:
    virtual void SetOwner(TEnviron* owner) { m_owner = owner; }
    TEnviron* GetOwner() const { return m_owner; }
    virtual void LoadFromRegistry(Registry& registry);
    virtual void SaveToRegistry(Registry& registry);

private:
    TEnviron* m_owner = nullptr;
};

// The placement of a window: a maximized flag and the normal rectangle.
class TEnvWindowSetting : public TEnvironExtension {
    VREL_CLASS(TEnvWindowSetting, TEnvironExtension)
public:
    // maximizedName names the flag; the rectangle is stored as prefix + "Left", "Top",
    // "Right" and "Bottom".
    TEnvWindowSetting(QString maximizedName, QString rectPrefix);

    // Any missing or unusable value gives the defaults: maximized, (0, 0, 600, 400).
    void LoadFromRegistry(Registry& registry) override;
    void SaveToRegistry(Registry& registry) override;

    void ApplyToForm(QWidget& form) const;
    void CaptureFromForm(const QWidget& form);
    void SetDefaults();

    const QString& MaximizedName() const { return m_maximizedName; }
    const QString& RectPrefix() const { return m_rectPrefix; }

    bool Maximized = true;
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 600;
    qint32 Bottom = 400;

private:
    QString m_maximizedName;
    QString m_rectPrefix;
};

// The main window's placement ("MainWinMaximized", "MainWin...").
class TEnvMainSetting : public TEnvWindowSetting {
    VREL_CLASS(TEnvMainSetting, TEnvWindowSetting)
public:
    TEnvMainSetting();
};

// The data paths, numbered by their value names under <base>\DataPaths.
class TEnvPathSettings : public TEnvironExtension {
    VREL_CLASS(TEnvPathSettings, TEnvironExtension)
public:
    explicit TEnvPathSettings(QStringList valueNames) : m_valueNames(std::move(valueNames)) {}

    // The stored path; when it is empty or cannot be read, the program folder joined with the
    // value name. Raises EEnvironException "Program Error" when the owner has no base key.
    QString GetPath(int index) const;
    // Stores the path at once; a failed write is ignored.
    void SetPath(int index, const QString& path);

    virtual QString GetUserDataPath() const = 0;
    virtual QString GetUserIllustPath() const = 0;

    const QStringList& ValueNames() const { return m_valueNames; }

private:
    QString dataPathsKey() const;
    QString valueName(int index) const;

    QStringList m_valueNames;
};

class TEnviron {
public:
    TEnviron();
    virtual ~TEnviron();
    TEnviron(const TEnviron&) = delete;
    TEnviron& operator=(const TEnviron&) = delete;

    void Load();
    void Save();

    QString GetUserDataPath() const;
    QString GetUserIllustPath() const;

    // Each replaces the setting held before (told first that its owner is gone); the new one
    // gets this object as owner.
    void SetMainSetting(std::unique_ptr<TEnvWindowSetting> setting);
    void SetPathSettings(std::unique_ptr<TEnvPathSettings> settings);
    void SetOptionalSetting(std::unique_ptr<TEnvironExtension> setting);
    TEnvWindowSetting* GetMainSetting() const { return m_mainSetting.get(); }
    TEnvPathSettings* GetPathSettings() const { return m_pathSettings.get(); }
    TEnvironExtension* GetOptionalSetting() const { return m_optionalSetting.get(); }

    // Takes the extension over; one per class ("TExtensionList.addExtension" otherwise).
    int AddExtension(std::unique_ptr<TEnvironExtension> extension);
    TEnvironExtension* FindExtension(const ClassRef& type) const;
    template <class T>
    T* FindExtension() const
    {
        return static_cast<T*>(FindExtension(T::staticClass()));
    }

    // The key under HKEY_CURRENT_USER that holds everything, without a leading "\".
    const QString& GetBaseKey() const { return m_baseKey; }
    Registry& GetRegistry() { return m_registry; }

    // Switch the input method on and off automatically.
    bool FEPControl = true;
    // The picture dialog's "keep the aspect ratio" choice; kept until the program ends.
    bool KeepAspect = true;

protected:
    void SetBaseKey(const QString& key) { m_baseKey = key; }

private:
    QString settingsKey() const;

    std::unique_ptr<TEnvWindowSetting> m_mainSetting;
    std::unique_ptr<TEnvPathSettings> m_pathSettings;
    std::unique_ptr<TEnvironExtension> m_optionalSetting;
    TExtensionList m_extensions;
    QString m_baseKey;
    Registry m_registry;
};
