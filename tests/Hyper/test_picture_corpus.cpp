// Runs every file of a folder of pictures (the environment variable VREL_PICTURE_CORPUS,
// searched recursively) through detection, loading, drawing and saving. Each file must either
// load or be refused with one of the program's own exceptions; anything else (a crash, a
// foreign exception, a sanitizer report) fails the run. One line per file is printed:
//   <file name> TAB loaded <width> <height>
//   <file name> TAB refused <message>
// With VREL_PICTURE_OUT set, every decoded picture is written there as <file name>.png.

#include <gtest/gtest.h>

#include "Hyper/HyperBitmap.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

QString describeLoaded(const QString& name, THyperBitmap& picture, const QByteArray& bytes, const QString& outDir)
{
    // Saving writes the file's own bytes (BMP is rewritten and must load again).
    MemoryStream saved;
    picture.SaveToStream(saved);
    if (picture.GetImageType() != ImageTypeBMP) {
        EXPECT_EQ(saved.data(), bytes) << name.toStdString();
    } else {
        THyperBitmap again;
        MemoryStream in(saved.data());
        again.LoadFromStream(in);
        EXPECT_EQ(again.GetWidth(), picture.GetWidth()) << name.toStdString();
        EXPECT_EQ(again.GetHeight(), picture.GetHeight()) << name.toStdString();
    }

    // Drawing: fitted into a small target, enlarged around one corner, and as transparent.
    const int w = picture.GetWidth(), h = picture.GetHeight();
    QImage target(160, 120, QImage::Format_RGB32);
    target.fill(Qt::gray);
    {
        QPainter painter(&target);
        picture.Draw(painter, QRect(0, 0, 160, 120));
        picture.DrawClipped(painter, QRect(-10, -10, std::max(1, w) * 8, std::max(1, h) * 8), QRect(0, 0, 40, 40));
        if (!picture.GetTransparent()) {
            picture.SetTransparent(true);
            picture.Draw(painter, QRect(80, 60, 60, 40));
            picture.SetTransparent(false);
        }
    }

    if (!outDir.isEmpty() && w > 0 && h > 0) {
        const QImage decoded = picture.ToBitmap().toRgb32();
        decoded.save(QDir(outDir).filePath(name + QStringLiteral(".png")), "PNG");
    }
    return QStringLiteral("loaded %1 %2").arg(w).arg(h);
}

} // namespace

TEST(PictureCorpus, EveryFileLoadsOrIsRefused)
{
    const QString corpus = qEnvironmentVariable("VREL_PICTURE_CORPUS");
    if (corpus.isEmpty())
        GTEST_SKIP() << "VREL_PICTURE_CORPUS is not set: no picture folder to run";
    ASSERT_TRUE(QFileInfo(corpus).isDir()) << corpus.toStdString();
    const QString outDir = qEnvironmentVariable("VREL_PICTURE_OUT");
    if (!outDir.isEmpty())
        QDir().mkpath(outDir);

    QStringList files;
    QDirIterator it(corpus, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();

    int loaded = 0, refused = 0;
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            continue;
        }
        const QByteArray bytes = file.readAll();
        QString line;
        try {
            MemoryStream stream(bytes);
            std::array<quint8, 4> first{};
            if (bytes.size() >= 4) {
                THyperGraphic::DetectImageFormat(stream, first);
                EXPECT_EQ(stream.position(), 0);
            }
            THyperBitmap picture;
            picture.LoadFromStream(stream);
            line = describeLoaded(name, picture, bytes, outDir);
            ++loaded;
        } catch (const Exception& e) {
            line = QStringLiteral("refused ") + e.message();
            ++refused;
        } catch (const std::exception& e) {
            ADD_FAILURE() << path.toStdString() << ": unexpected exception " << e.what();
            line = QStringLiteral("FAILED ") + QString::fromLocal8Bit(e.what());
        }
        std::printf("%s\t%s\n", name.toUtf8().constData(), line.toUtf8().constData());
        std::fflush(stdout);
    }
    std::printf("%d files: %d loaded, %d refused\n", int(files.size()), loaded, refused);
}
