/*
 * Converts printer settings to and from a fixed block of 68 + 608 bytes, and edits the option list
 * they carry. Writing cuts each text to its field at a character boundary, so a zero byte is left
 * behind it. Reading checks the sizes in the header before it takes any value, and tolerates a
 * driver part of another length. Option entries pass the same text check in both directions, which
 * keeps the "option=choice" lines unambiguous.
 */
#include "platform/DeviceSettings.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

// Walks character by character, since a trail byte cannot be told from a single byte by its value
// alone. With maxBytes 31 and sixteen double-byte characters, pos stops at 30 because the next
// end, 32, is too far.
QByteArray cutCp932Text(const QByteArray& text, qsizetype maxBytes)
{
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype next = Cp932::nextChar(text, pos);
        if (next > maxBytes)
            break;
        pos = next;
    }
    return text.left(pos);
}

namespace {

void put16(QByteArray& b, int offset, uint16_t v) { qToLittleEndian<uint16_t>(v, b.data() + offset); }
void put32(QByteArray& b, int offset, uint32_t v) { qToLittleEndian<uint32_t>(v, b.data() + offset); }
uint16_t get16(const QByteArray& b, int offset) { return qFromLittleEndian<uint16_t>(b.constData() + offset); }
uint32_t get32(const QByteArray& b, int offset) { return qFromLittleEndian<uint32_t>(b.constData() + offset); }

// The first bytes of a UTF-8 text that fit in maxBytes without splitting a character.
QByteArray cutUtf8(const QByteArray& text, qsizetype maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // The text is longer than maxBytes here, so text[pos] exists. Stepping back over continuation
    // bytes (10xxxxxx) finds the start of the character that would be split: eleven 3-byte
    // characters cut at 31 give 30 bytes.
    qsizetype pos = maxBytes;
    while (pos > 0 && (uchar(text[pos]) & 0xC0) == 0x80)
        --pos;
    return text.left(pos);
}

// Option and choice keywords are single words: no separator, no line break, no zero byte.
bool validOptionText(const QString& text)
{
    return !text.isEmpty() && !text.contains(u'=') && !text.contains(u'\n') && !text.contains(QChar(0));
}

} // namespace

QString DeviceSettings::option(const QString& keyword) const
{
    for (const auto& [key, choice] : options)
        if (key == keyword)
            return choice;
    return QString();
}

// A keyword occurs at most once when the list is built here. A changed choice keeps its place in
// the order, and an empty choice for an absent keyword does nothing.
void DeviceSettings::setOption(const QString& keyword, const QString& choice)
{
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].first == keyword) {
            if (choice.isEmpty())
                options.removeAt(i);
            else
                options[i].second = choice;
            return;
        }
    if (!choice.isEmpty())
        options.append({keyword, choice});
}

QByteArray DeviceSettings::toBytes() const
{
    // The zero fill supplies the padding, the terminators and the reserved words at 38 and 66,
    // none of which is written below.
    QByteArray b(FixedSize + DriverSize, '\0');
    const QByteArray name = cutCp932Text(deviceName.bytes(), DeviceNameSize - 1);
    std::memcpy(b.data(), name.constData(), size_t(name.size()));
    put16(b, 32, specVersion);
    put16(b, 34, FixedSize);
    // The size written is the constant, not driverExtra, because a full driver part is produced
    // even for settings read from a block of another size.
    put16(b, 36, DriverSize);
    put32(b, 40, fields);
    put16(b, 44, uint16_t(orientation));
    put16(b, 46, uint16_t(paperSize));
    put16(b, 48, uint16_t(paperLength));
    put16(b, 50, uint16_t(paperWidth));
    put16(b, 52, uint16_t(copies));
    put16(b, 54, uint16_t(defaultSource));
    put16(b, 56, uint16_t(printQuality));
    put16(b, 58, uint16_t(color));
    put16(b, 60, uint16_t(duplex));
    put16(b, 62, uint16_t(yResolution));
    put16(b, 64, uint16_t(collate));
    const QByteArray paper = cutUtf8(paperKeyword.toUtf8(), 63);
    const QByteArray source = cutUtf8(sourceKeyword.toUtf8(), 31);
    std::memcpy(b.data() + FixedSize, paper.constData(), size_t(paper.size()));
    std::memcpy(b.data() + FixedSize + 64, source.constData(), size_t(source.size()));
    // Whole entries only, as many as fit with the terminating zero byte.
    QByteArray area;
    for (const auto& [key, choice] : options) {
        if (!validOptionText(key) || !validOptionText(choice))
            continue;
        const QByteArray line = key.toUtf8() + '=' + choice.toUtf8() + '\n';
        // The strict comparison leaves room for the zero byte: after 500 bytes an 11-byte line
        // fits (511), a 12-byte line does not. An entry that is too long is passed over, and a
        // shorter one after it may still go in.
        if (area.size() + line.size() < OptionAreaSize)
            area += line;
    }
    std::memcpy(b.data() + FixedSize + OptionAreaOffset, area.constData(), size_t(area.size()));
    return b;
}

std::optional<DeviceSettings> DeviceSettings::fromBytes(const QByteArray& b)
{
    if (b.size() < FixedSize)
        return std::nullopt;
    const int fixed = get16(b, 34);
    const int extraSize = get16(b, 36);
    // The sum is made in a wider type and must match exactly; a block of 68 bytes with a driver
    // size of 0 is accepted.
    if (fixed != FixedSize || qsizetype(fixed) + extraSize != b.size())
        return std::nullopt;
    DeviceSettings s;
    const char* name = b.constData();
    s.deviceName = Cp932String(QByteArray(name, qsizetype(strnlen(name, DeviceNameSize))));
    s.specVersion = get16(b, 32);
    s.fields = get32(b, 40);
    s.orientation = int16_t(get16(b, 44));
    s.paperSize = int16_t(get16(b, 46));
    s.paperLength = int16_t(get16(b, 48));
    s.paperWidth = int16_t(get16(b, 50));
    s.copies = int16_t(get16(b, 52));
    s.defaultSource = int16_t(get16(b, 54));
    s.printQuality = int16_t(get16(b, 56));
    s.color = int16_t(get16(b, 58));
    s.duplex = int16_t(get16(b, 60));
    s.yResolution = int16_t(get16(b, 62));
    s.collate = int16_t(get16(b, 64));
    s.driverExtra = uint16_t(extraSize);
    // The driver part: the two keywords, each as far as its zero byte and its field reach.
    const auto keyword = [&](int offset, int length) {
        // The end is held within the driver part that is present. With extraSize 80 the tray
        // keyword has 16 bytes to read, and the option area at 96 yields an empty string.
        const int end = std::min(extraSize, offset + length);
        if (offset >= end)
            return QString();
        const char* p = b.constData() + FixedSize + offset;
        return QString::fromUtf8(p, qsizetype(strnlen(p, size_t(end - offset))));
    };
    s.paperKeyword = keyword(0, 64);
    s.sourceKeyword = keyword(64, 32);
    const QString area = keyword(OptionAreaOffset, OptionAreaSize);
    for (const QString& line : area.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(u'=');
        const QString key = line.left(eq), choice = line.mid(eq + 1);
        // Lines without "=" or with an empty keyword are dropped. For a repeated keyword the last
        // choice wins, since setOption replaces the earlier one.
        if (eq > 0 && validOptionText(key) && validOptionText(choice))
            s.setOption(key, choice);
    }
    return s;
}

bool DeviceSettings::sameDriver(const DeviceSettings& other) const
{
    // Names are compared as toBytes would cut them, so a long name still matches its own copy read
    // back from a block.
    return specVersion == other.specVersion && driverExtra == other.driverExtra
        && cutCp932Text(deviceName.bytes(), DeviceNameSize - 1) == cutCp932Text(other.deviceName.bytes(), DeviceNameSize - 1);
}
