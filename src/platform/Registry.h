#pragma once
// The user's registry (HKEY_CURRENT_USER): a tree of keys, each with named, typed values, kept
// in one text file in the user's config folder (<config>/vrel/registry.ini).
//
// Key paths are written as the program has always written them, with "\" between the names
// ("Software\Korvane Brisel\VistrelⅡ\1.0\Settings"). A path that begins with "\" is taken from
// the root; any other path is taken from the key that is open. Key and value names compare
// without regard to case and keep the case they were created with; they may hold any
// character except that a key name holds no "\" and no control character.
//
// Values are typed: string, integer (a 32-bit DWORD) and binary. Booleans are stored as the
// integers 0 and 1 and read back as "not 0". The type of a value survives saving and loading.
//
// Reading follows the registry's own rules:
//   ReadString of a missing value answers an empty string;
//   ReadInteger, ReadBool and ReadBinaryData of a missing value raise ERegistryException
//   "Failed to get data for '<name>'";
//   reading a value of another type raises "Invalid data type for '<name>'".
// The value...() readers answer std::nullopt for a missing value or one of another type and
// never raise.
//
// Writes raise ERegistryException "Failed to set data for '<name>'" when the open key is
// read-only or gone, or when the file cannot be written (the value is then not changed).
// Every change is written to the file at once (through a temporary file that replaces it);
// changes made to the file by another process are picked up before the next operation.
//
// With no key open, values are read from and written to the root key.

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <optional>

VREL_DECLARE_EXCEPTION(ERegistryException, Exception)

class Registry {
public:
    enum class ValueType { None, String, Integer, Binary };

    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens the key, creating it and the keys above it when canCreate is set. Answers false
    // when the key does not exist (and is not created) or its name is not valid; the key that
    // was open stays open then.
    bool OpenKey(const QString& key, bool canCreate);
    // Opens an existing key for reading only.
    bool OpenKeyReadOnly(const QString& key);
    // Returns to the root key.
    void CloseKey();
    // The open key's path from the root, without a leading "\" ("" for the root).
    QString CurrentPath() const { return m_current; }

    bool KeyExists(const QString& key) const;
    // Deletes the key with every key below it. Answers false when it does not exist. The root
    // cannot be deleted.
    bool DeleteKey(const QString& key);

    bool ValueExists(const QString& name) const;
    ValueType GetDataType(const QString& name) const;
    // Answers false when the value does not exist.
    bool DeleteValue(const QString& name);

    QString ReadString(const QString& name) const;
    qint32 ReadInteger(const QString& name) const;
    bool ReadBool(const QString& name) const;
    QByteArray ReadBinaryData(const QString& name) const;

    std::optional<QString> stringValue(const QString& name) const;
    std::optional<qint32> integerValue(const QString& name) const;
    std::optional<bool> boolValue(const QString& name) const;
    std::optional<QByteArray> binaryValue(const QString& name) const;

    void WriteString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, qint32 value);
    void WriteBool(const QString& name, bool value);
    void WriteBinaryData(const QString& name, const QByteArray& value);

    // The file behind every Registry object.
    static QString filePath();
    // Forgets what was read from the file, so the next operation reads it again (tests that
    // prepare the file themselves).
    static void reloadFromFile();

private:
    // An absolute key path (no leading "\") for a path given to OpenKey and friends, or
    // nullopt when a name in it is not valid.
    std::optional<QString> resolve(const QString& key) const;
    void write(const QString& name, ValueType type, const QString& text, qint32 number, const QByteArray& bytes);

    QString m_current;   // "" = the root
    bool m_readOnly = false;
};
