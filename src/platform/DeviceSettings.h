#pragma once
// The device settings of a printer: paper, tray, orientation, copies and resolution, as a
// value that documents keep with their printer and hand back when they print again.
//
// Byte form (little-endian), kept only in memory and in the printing settings of an open
// sheet:
//   offset  size  field
//        0    32  device name, code page 932, zero padded (longer names are cut)
//       32     2  spec version (SpecVersion)
//       34     2  size of the fixed part (FixedSize = 68)
//       36     2  size of the driver part that follows the fixed part
//       38     2  reserved, 0
//       40     4  fields: which of the values below are set (Field flags)
//       44     2  orientation (1 portrait, 2 landscape)
//       46     2  paper id
//       48     2  paper length, tenths of a millimetre
//       50     2  paper width, tenths of a millimetre
//       52     2  copies
//       54     2  paper source id
//       56     2  print quality (dots per inch across)
//       58     2  colour (1 mono, 2 colour)
//       60     2  duplex (1 simplex)
//       62     2  y resolution (dots per inch down)
//       64     2  collate (0 off, 1 on)
//       66     2  reserved, 0
//       68   608  driver part: the paper keyword (64 bytes, UTF-8, zero padded), the tray
//                 keyword (32 bytes, UTF-8, zero padded) and the option area (512 bytes,
//                 UTF-8, zero padded): the printer options that differ from the printer's
//                 defaults, one "option=choice" a line
// A block is whole only when its length is the fixed size plus the driver size it names.

#include "platform/Cp932.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <optional>

// The first bytes of a code-page-932 text that fit in maxBytes, never splitting a
// double-byte character.
QByteArray cutCp932Text(const QByteArray& text, qsizetype maxBytes);

class DeviceSettings {
public:
    static constexpr int FixedSize = 68;
    static constexpr int DeviceNameSize = 32;
    static constexpr uint16_t SpecVersion = 0x0401;
    static constexpr int DriverSize = 608;
    static constexpr int OptionAreaOffset = 96;   // within the driver part
    static constexpr int OptionAreaSize = 512;

    enum Field : uint32_t {
        Orientation = 0x1,
        PaperSize = 0x2,
        PaperLength = 0x4,
        PaperWidth = 0x8,
        Scale = 0x10,
        Copies = 0x100,
        DefaultSource = 0x200,
        PrintQuality = 0x400,
        Color = 0x800,
        Duplex = 0x1000,
        YResolution = 0x2000,
        Collate = 0x8000,
    };
    enum OrientationValue : int16_t { Portrait = 1, Landscape = 2 };

    Cp932String deviceName;   // at most 31 bytes are kept in the byte form
    uint16_t specVersion = SpecVersion;
    uint16_t driverExtra = DriverSize;  // as read; blocks we make always have DriverSize
    uint32_t fields = 0;
    int16_t orientation = Portrait;
    int16_t paperSize = 0;
    int16_t paperLength = 0;  // tenths of a millimetre
    int16_t paperWidth = 0;   // tenths of a millimetre
    int16_t copies = 1;
    int16_t defaultSource = 0;
    int16_t printQuality = 0;
    int16_t color = 2;
    int16_t duplex = 1;
    int16_t yResolution = 0;
    int16_t collate = 0;
    QString paperKeyword;     // the print server's name of the paper
    QString sourceKeyword;    // the print server's name of the tray
    // Printer options chosen away from their defaults (option keyword, choice keyword), in
    // the order they were chosen. The byte form keeps the entries that fit the option area.
    QList<QPair<QString, QString>> options;

    QString option(const QString& keyword) const;
    // Sets an option's choice; an empty choice removes the option.
    void setOption(const QString& keyword, const QString& choice);

    bool has(Field f) const { return (fields & f) != 0; }
    bool landscape() const { return has(Orientation) && orientation != Portrait; }

    // The byte form described above.
    QByteArray toBytes() const;
    // Reads a byte form; nothing when the block is too short for its header or its length
    // disagrees with the sizes in the header.
    static std::optional<DeviceSettings> fromBytes(const QByteArray& bytes);

    // True when both blocks come from the same driver: same fixed size, driver size, spec
    // version and the first 32 bytes of the device name.
    bool sameDriver(const DeviceSettings& other) const;

    friend bool operator==(const DeviceSettings&, const DeviceSettings&) = default;
};
