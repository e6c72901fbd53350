#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

// The file holds one section per key and one line per value:
//
//   ; vrel registry
//   [\Software\Korvane Brisel\VistrelⅡ\1.0\Settings]
//   "FEPControl"=dword:00000001
//   "DefaultPaperName"="A4 \"Card\""
//   "DirectoryCols"=hex:c8,00,3c,00
//   @="the key's default value"
//
// Names and strings are quoted; within them "\\", "\"" and "\xHH" (control characters) are
// escaped. Lines that do not follow this form are skipped when reading.

namespace {

using ValueType = Registry::ValueType;

struct Value {
    QString name;
    ValueType type = ValueType::None;
    QString text;
    qint32 number = 0;
    QByteArray bytes;
};

struct Key {
    QString path;   // as created, "" for the root
    std::vector<Value> values;

    Value* find(const QString& name)
    {
        for (Value& v : values)
            if (v.name.toCaseFolded() == name.toCaseFolded())
                return &v;
        return nullptr;
    }
};

QString fold(const QString& path) { return path.toCaseFolded(); }

bool validKeyName(const QString& name)
{
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('\\'))
            return false;
    return true;
}

QString quote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Reads a quoted text starting at pos (the opening quote); on success pos is past the closing
// quote.
std::optional<QString> unquote(const QString& line, qsizetype& pos)
{
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            pos = i + 1;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= line.size())
            return std::nullopt;
        const QChar e = line.at(i);
        if (e == QLatin1Char('\\') || e == QLatin1Char('"')) {
            out += e;
        } else if (e == QLatin1Char('x') && i + 2 < line.size()) {
            bool ok = false;
            const uint code = line.mid(i + 1, 2).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            out += QChar(char16_t(code));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> parseHexList(const QString& text)
{
    QByteArray out;
    if (text.isEmpty())
        return out;
    const QStringList parts = text.split(QLatin1Char(','));
    out.reserve(parts.size());
    for (const QString& part : parts) {
        const QString p = part.trimmed();
        bool ok = false;
        const uint b = p.toUInt(&ok, 16);
        if (!ok || p.size() > 2)
            return std::nullopt;
        out.append(char(b));
    }
    return out;
}

class Store {
public:
    static Store& instance()
    {
        static Store store;
        return store;
    }

    std::mutex mutex;
    std::map<QString, Key> keys;   // by folded path

    // Reads the file again when it changed since it was last read or written.
    void refresh()
    {
        const Stamp now = stampOfFile();
        if (m_loaded && now == m_stamp)
            return;
        load();
        m_stamp = now;
        m_loaded = true;
    }

    void forget() { m_loaded = false; }

    Key* find(const QString& path)
    {
        const auto it = keys.find(fold(path));
        return it == keys.end() ? nullptr : &it->second;
    }

    // Creates the key and every key above it.
    Key& create(const QString& path)
    {
        QString sofar;
        Key* key = &ensure(QString());
        if (path.isEmpty())
            return *key;
        for (const QString& part : path.split(QLatin1Char('\\'))) {
            sofar = sofar.isEmpty() ? part : sofar + QLatin1Char('\\') + part;
            key = &ensure(sofar);
        }
        return *key;
    }

    bool save()
    {
        const QString path = Registry::filePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString out = QStringLiteral("; vrel registry\n");
        for (const auto& [folded, key] : keys) {
            out += QStringLiteral("\n[\\") + key.path + QStringLiteral("]\n");
            for (const Value& v : key.values) {
                out += v.name.isEmpty() ? QStringLiteral("@") : quote(v.name);
                out += QLatin1Char('=');
                switch (v.type) {
                case ValueType::String:
                    out += quote(v.text);
                    break;
                case ValueType::Integer:
                    out += QStringLiteral("dword:%1").arg(quint32(v.number), 8, 16, QLatin1Char('0'));
                    break;
                case ValueType::Binary: {
                    out += QStringLiteral("hex:");
                    QStringList hexes;
                    for (char b : v.bytes)
                        hexes << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0'));
                    out += hexes.join(QLatin1Char(','));
                    break;
                }
                case ValueType::None:
                    break;
                }
                out += QLatin1Char('\n');
            }
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const QByteArray utf8 = out.toUtf8();
        if (file.write(utf8) != utf8.size())
            return false;
        if (!file.commit())
            return false;
        m_stamp = stampOfFile();
        m_loaded = true;
        return true;
    }

private:
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        quint64 inode = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

    Store() { ensure(QString()); }

    Key& ensure(const QString& path)
    {
        auto [it, inserted] = keys.try_emplace(fold(path));
        if (inserted)
            it->second.path = path;
        return it->second;
    }

    static Stamp stampOfFile()
    {
        struct stat st {};
        const QByteArray native = QFile::encodeName(Registry::filePath());
        if (::stat(native.constData(), &st) != 0)
            return {};
        return {true, qint64(st.st_size), qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec), quint64(st.st_ino)};
    }

    void load()
    {
        keys.clear();
        ensure(QString());
        QFile file(Registry::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QString content = QString::fromUtf8(file.readAll());
        Key* section = nullptr;
        for (QString line : content.split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            if (line.startsWith(QLatin1Char('['))) {
                section = nullptr;
                if (!line.startsWith(QStringLiteral("[\\")) || !line.endsWith(QLatin1Char(']')))
                    continue;
                const QString inner = line.mid(2, line.size() - 3);
                QStringList parts;
                bool valid = true;
                for (const QString& part : inner.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
                    valid = valid && validKeyName(part);
                    parts << part;
                }
                if (valid)
                    section = &create(parts.join(QLatin1Char('\\')));
                continue;
            }
            if (section)
                parseValueLine(*section, line);
        }
    }

    static void parseValueLine(Key& key, const QString& line)
    {
        qsizetype pos = 0;
        QString name;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else {
            const auto n = unquote(line, pos);
            if (!n)
                return;
            name = *n;
        }
        if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
            return;
        ++pos;
        Value v;
        v.name = name;
        const QString data = line.mid(pos);
        if (data.startsWith(QLatin1Char('"'))) {
            qsizetype p = 0;
            const auto text = unquote(data, p);
            if (!text || p != data.size())
                return;
            v.type = ValueType::String;
            v.text = *text;
        } else if (data.startsWith(QStringLiteral("dword:"))) {
            const QString digits = data.mid(6);
            bool ok = false;
            const quint32 n = digits.toUInt(&ok, 16);
            if (!ok || digits.size() != 8)
                return;
            v.type = ValueType::Integer;
            v.number = qint32(n);
        } else if (data.startsWith(QStringLiteral("hex:"))) {
            const auto bytes = parseHexList(data.mid(4));
            if (!bytes)
                return;
            v.type = ValueType::Binary;
            v.bytes = *bytes;
        } else {
            return;
        }
        if (Value* old = key.find(name))
            *old = std::move(v);
        else
            key.values.push_back(std::move(v));
    }

    Stamp m_stamp;
    bool m_loaded = false;
};

QString getFailed(const QString& name) { return QStringLiteral("Failed to get data for '%1'").arg(name); }
QString setFailed(const QString& name) { return QStringLiteral("Failed to set data for '%1'").arg(name); }
QString invalidType(const QString& name) { return QStringLiteral("Invalid data type for '%1'").arg(name); }

// A copy of the named value of a key, or a value of type None.
Value lookup(const QString& keyPath, const QString& name)
{
    Store& store = Store::instance();
    std::lock_guard lock(store.mutex);
    store.refresh();
    Key* key = store.find(keyPath);
    if (!key)
        return {};
    const Value* v = key->find(name);
    return v ? *v : Value{};
}

// A copy of the named value, which must be there and be of the type.
Value requiredValue(const QString& keyPath, const QString& name, ValueType type)
{
    Value v = lookup(keyPath, name);
    if (v.type == ValueType::None)
        throw ERegistryException(getFailed(name));
    if (v.type != type)
        throw ERegistryException(invalidType(name));
    return v;
}

} // namespace

QString Registry::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/vrel/registry.ini");
}

void Registry::reloadFromFile()
{
    Store& store = Store::instance();
    std::lock_guard lock(store.mutex);
    store.forget();
}

std::optional<QString> Registry::resolve(const QString& key) const
{
    QStringList parts;
    if (!key.startsWith(QLatin1Char('\\')) && !m_current.isEmpty())
        parts = m_current.split(QLatin1Char('\\'));
    for (const QString& part : key.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (!validKeyName(part))
            return std::nullopt;
        parts << part;
    }
    return parts.join(QLatin1Char('\\'));
}

bool Registry::OpenKey(const QString& key, bool canCreate)
{
    const auto path = resolve(key);
    if (!path)
        return false;
    Store& store = Store::instance();
    std::lock_guard lock(store.mutex);
    store.refresh();
    if (Key* existing = store.find(*path)) {
        m_current = existing->path;
    } else {
        if (!canCreate)
            return false;
        const auto before = store.keys;
        m_current = store.create(*path).path;
        if (!store.save()) {
            store.keys = before;
            return false;
        }
    }
    m_readOnly = false;
    return true;
}

bool Registry::OpenKeyReadOnly(const QString& key)
{
    const auto path = resolve(key);
    if (!path)
        return false;
    Store& store = Store::instance();
    std::lock_guard lock(store.mutex);
    store.refresh();
    Key* existing = store.find(*path);
    if (!existing)
        return false;
    m_current = existing->path;
    m_readOnly = true;
    return true;
}

void Registry::CloseKey()
{
    m_current.clear();
    m_readOnly = false;
}

bool Registry::KeyExists(const QString& key) const
{
    const auto path = resolve(key);
    if (!path)
        return false;
    Store& store = Store::instance();
    std::lock_guard lock(store.mutex);
    store.refresh();
    return store.find(*path) != nullptr;
}

bool Registry::DeleteKey(const QString& key)
{
    const auto path = resolve(key);
    if (!path || path->isEmpty())
        return false;
    Store& store = Store::instance();
    std::lock_guard lock(store.mutex);
    store.refresh();
    const QString folded = fold(*path);
    if (store.keys.find(folded) == store.keys.end())
        return false;
    const auto before = store.keys;
    const QString below = folded + QLatin1Char('\\');
    for (auto it = store.keys.begin(); it != store.keys.end();) {
        if (it->first == folded || it->first.startsWith(below))
            it = store.keys.erase(it);
        else
            ++it;
    }
    if (!store.save()) {
        store.keys = before;
        return false;
    }
    return true;
}

bool Registry::ValueExists(const QString& name) const
{
    return lookup(m_current, name).type != ValueType::None;
}

Registry::ValueType Registry::GetDataType(const QString& name) const
{
    return lookup(m_current, name).type;
}

bool Registry::DeleteValue(const QString& name)
{
    if (m_readOnly)
        return false;
    Store& store = Store::instance();
    std::lock_guard lock(store.mutex);
    store.refresh();
    Key* key = store.find(m_current);
    if (!key)
        return false;
    Value* v = key->find(name);
    if (!v)
        return false;
    const auto before = key->values;
    key->values.erase(key->values.begin() + (v - key->values.data()));
    if (!store.save()) {
        key->values = before;
        return false;
    }
    return true;
}

QString Registry::ReadString(const QString& name) const
{
    const Value v = lookup(m_current, name);
    if (v.type == ValueType::None)
        return QString();
    if (v.type != ValueType::String)
        throw ERegistryException(invalidType(name));
    return v.text;
}

qint32 Registry::ReadInteger(const QString& name) const
{
    return requiredValue(m_current, name, ValueType::Integer).number;
}

bool Registry::ReadBool(const QString& name) const
{
    return ReadInteger(name) != 0;
}

QByteArray Registry::ReadBinaryData(const QString& name) const
{
    return requiredValue(m_current, name, ValueType::Binary).bytes;
}

std::optional<QString> Registry::stringValue(const QString& name) const
{
    const Value v = lookup(m_current, name);
    return v.type == ValueType::String ? std::optional<QString>(v.text) : std::nullopt;
}

std::optional<qint32> Registry::integerValue(const QString& name) const
{
    const Value v = lookup(m_current, name);
    return v.type == ValueType::Integer ? std::optional<qint32>(v.number) : std::nullopt;
}

std::optional<bool> Registry::boolValue(const QString& name) const
{
    const auto n = integerValue(name);
    return n ? std::optional<bool>(*n != 0) : std::nullopt;
}

std::optional<QByteArray> Registry::binaryValue(const QString& name) const
{
    const Value v = lookup(m_current, name);
    return v.type == ValueType::Binary ? std::optional<QByteArray>(v.bytes) : std::nullopt;
}

void Registry::write(const QString& name, ValueType type, const QString& text, qint32 number, const QByteArray& bytes)
{
    Store& store = Store::instance();
    std::lock_guard lock(store.mutex);
    store.refresh();
    Key* key = m_readOnly ? nullptr : store.find(m_current);
    if (!key)
        throw ERegistryException(setFailed(name));
    const auto before = key->values;
    Value v;
    v.name = name;
    v.type = type;
    v.text = text;
    v.number = number;
    v.bytes = bytes;
    if (Value* old = key->find(name)) {
        v.name = old->name;   // keep the case it was created with
        *old = std::move(v);
    } else {
        key->values.push_back(std::move(v));
    }
    if (!store.save()) {
        key->values = before;
        throw ERegistryException(setFailed(name));
    }
}

void Registry::WriteString(const QString& name, const QString& value)
{
    write(name, ValueType::String, value, 0, {});
}

void Registry::WriteInteger(const QString& name, qint32 value)
{
    write(name, ValueType::Integer, {}, value, {});
}

void Registry::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void Registry::WriteBinaryData(const QString& name, const QByteArray& value)
{
    write(name, ValueType::Binary, {}, 0, value);
}
