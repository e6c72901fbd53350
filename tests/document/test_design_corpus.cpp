// Opens every design file of the folder named by VREL_DESIGN_CORPUS, saves it again to a
// temporary file and compares. One line per file on standard output:
//   <name> TAB same | changed | refused TAB <the message the user would see>
// A damaged file must give exactly one message and nothing else; a file that opens must save
// without a message, open again, and save the same bytes the second time; a version-400 file
// without bitmap pictures must save back byte for byte.

#include "document/SheetObject.h"
#include "document/VrelSheetObject.h"

#include "base/ProgramIdentity.h"
#include "platform/UserPrompts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bitmap pictures are stored as BMP files and are written back in the program's own BMP
// layout, so their bytes may change. A BMP file header is "BM", its file size, two zero
// words and the offset of the bits.
bool mayHoldBitmapPicture(const QByteArray& bytes)
{
    for (qsizetype at = bytes.indexOf("BM"); at >= 0; at = bytes.indexOf("BM", at + 1)) {
        if (bytes.size() - at < 14)
            return false;
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + at);
        const quint32 size = quint32(p[2]) | quint32(p[3]) << 8 | quint32(p[4]) << 16 | quint32(p[5]) << 24;
        const bool reservedZero = p[6] == 0 && p[7] == 0 && p[8] == 0 && p[9] == 0;
        if (reservedZero && size >= 26 && size <= quint64(bytes.size() - at))
            return true;
    }
    return false;
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void report(const QString& name, const QString& outcome)
{
    std::printf("%s\t%s\n", name.toUtf8().constData(), outcome.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

TEST(DesignCorpus, EveryFileOpensAndSavesBackOrIsRefusedWithOneMessage)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("VREL_DESIGN_CORPUS"));
    if (folder.isEmpty())
        GTEST_SKIP() << "VREL_DESIGN_CORPUS names no folder of design files";
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    // Files are opened as the program opens them, with its own sheet class.
    SheetManager().SetSheetClass<TVrelSheetObject>();

    const QDir dir(folder);
    ASSERT_TRUE(dir.exists()) << folder.toStdString();
    const QStringList names = dir.entryList({QStringLiteral("*.") + DesignFileType}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    const QString scratch = testsupport::freshDir(QStringLiteral("corpus"));

    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const QByteArray original = readAll(path);
        ScriptedUserPrompts prompts;
        std::unique_ptr<TSheetObject> sheet = TSheetObject::OpenFile(path);
        if (!sheet) {
            ASSERT_EQ(prompts.log().size(), 1u) << name.toStdString();
            const QString message = prompts.log()[0].text;
            EXPECT_TRUE(message == SheetTexts::versionMismatch()
                        || message.endsWith(QLatin1Char('\r') + path + SheetTexts::cannotRead()))
                << name.toStdString() << ": " << message.toStdString();
            report(name, QStringLiteral("refused\t") + oneLine(message));
            continue;
        }
        EXPECT_TRUE(prompts.log().empty()) << name.toStdString();

        const QString first = scratch + QStringLiteral("/first.") + DesignFileType;
        const QString second = scratch + QStringLiteral("/second.") + DesignFileType;
        ASSERT_TRUE(sheet->SaveAsTemplate(first)) << name.toStdString() << ": " << prompts.texts().join('|').toStdString();
        const QByteArray saved = readAll(first);
        const bool same = saved == original;
        report(name, same ? QStringLiteral("same") : QStringLiteral("changed"));

        const int version = original.size() >= 8 ? (uchar(original[6]) | uchar(original[7]) << 8) : -1;
        if (version == DataVersion && !sheet->IsOldFormat() && !mayHoldBitmapPicture(original)) {
            EXPECT_TRUE(same) << name.toStdString();
        }

        // What was saved opens again and saves to the same bytes.
        std::unique_ptr<TSheetObject> again = TSheetObject::OpenFile(first);
        ASSERT_NE(again, nullptr) << name.toStdString() << ": " << prompts.texts().join('|').toStdString();
        ASSERT_TRUE(again->SaveAsTemplate(second)) << name.toStdString();
        EXPECT_EQ(readAll(second), saved) << name.toStdString();
        EXPECT_TRUE(prompts.log().empty()) << name.toStdString();
    }
    SheetManager().SetSheetClass<TSheetObject>();
}
