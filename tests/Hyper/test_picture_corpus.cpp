// Runs every file of a folder of pictures (the environment variable VREL_PICTURE_CORPUS,
// searched recursively) through detection, the picture factory, drawing and saving: raster
// pictures and Windows and enhanced metafiles alike. Each file must either load or be refused
// with one of the program's own exceptions; anything else (a crash, a foreign exception, a
// sanitizer report) fails the run. One line per file is printed:
//   <file name> TAB loaded <width> <height>
//   <file name> TAB refused <message>
// With VREL_PICTURE_OUT set, every decoded picture (a metafile: its rendering at its own
// size) is written there as <file name>.png.

#include <gtest/gtest.h>

#include "Hyper/HyperBitmap.h"
#include "Hyper/HyperMetafile.h"
#include "Hyper/PictureFactory.h"
#include "platform/EmfPaintDevice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

void checkSaved(const QString& name, THyperGraphic& picture, const QByteArray& bytes)
{
    MemoryStream saved;
    picture.SaveToStream(saved);
    if (dynamic_cast<THyperMetafile*>(&picture)) {
        // A metafile keeps exactly the bytes it took, which may stop short of the file's end.
        EXPECT_TRUE(bytes.startsWith(saved.data())) << name.toStdString() << ": saving gives the bytes it took";
        EXPECT_FALSE(saved.data().isEmpty()) << name.toStdString();
    } else if (picture.GetImageType() != ImageTypeBMP) {
        EXPECT_EQ(saved.data(), bytes) << name.toStdString();
    } else {
        // BMP is rewritten and must load again.
        THyperBitmap again;
        MemoryStream in(saved.data());
        again.LoadFromStream(in);
        EXPECT_EQ(again.GetWidth(), picture.GetWidth()) << name.toStdString();
        EXPECT_EQ(again.GetHeight(), picture.GetHeight()) << name.toStdString();
    }
}

QImage drawRaster(THyperBitmap& picture)
{
    // Fitted into a small target, enlarged around one corner, and as transparent.
    const int w = picture.GetWidth(), h = picture.GetHeight();
    QImage target(160, 120, QImage::Format_RGB32);
    target.fill(Qt::gray);
    QPainter painter(&target);
    picture.Draw(painter, QRect(0, 0, 160, 120));
    picture.DrawClipped(painter, QRect(-10, -10, std::max(1, w) * 8, std::max(1, h) * 8), QRect(0, 0, 40, 40));
    if (!picture.GetTransparent()) {
        picture.SetTransparent(true);
        picture.Draw(painter, QRect(80, 60, 60, 40));
        picture.SetTransparent(false);
    }
    painter.end();
    return w > 0 && h > 0 ? picture.ToBitmap().toRgb32() : QImage();
}

QImage drawMetafile(THyperMetafile& picture)
{
    // Opaque at its own size (at most 2000 pixels a side), then transparent into the middle,
    // its mask, and a recording of the drawing that must parse again.
    const int w = std::clamp(picture.GetWidth(), 1, 2000), h = std::clamp(picture.GetHeight(), 1, 2000);
    QImage target(w, h, QImage::Format_RGB32);
    target.fill(Qt::gray);
    {
        QPainter p(&target);
        picture.Draw(p, QRect(0, 0, w, h));
    }
    QImage rendering = target.copy();
    {
        QPainter p(&target);
        picture.SetTransparent(true);
        picture.DrawClipped(p, QRect(w / 4, h / 4, w / 2, h / 2), QRect(w / 4, h / 4, w / 2, h / 2));
        picture.SetTransparent(false);
    }
    if (picture.GetWidth() <= 2000 && picture.GetHeight() <= 2000)
        picture.CreateBitmap();
    EmfPaintDevice recording(QSize(w, h));
    {
        QPainter p(&recording);
        picture.Draw(p, QRect(0, 0, w, h));
    }
    Metafile::fromBytes(recording.finish());
    return rendering;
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
                try {
                    THyperGraphic::DetectImageFormat(stream, first);
                } catch (const Exception&) {
                    // The factory reports it below, as the user would see it.
                }
                EXPECT_EQ(stream.position(), 0) << name.toStdString();
            }
            std::unique_ptr<THyperGraphic> picture = HyperGraphicFactory::CreateFromStream(stream);
            ASSERT_TRUE(picture) << name.toStdString();
            checkSaved(name, *picture, bytes);
            QImage decoded;
            if (auto* metafile = dynamic_cast<THyperMetafile*>(picture.get()))
                decoded = drawMetafile(*metafile);
            else if (auto* raster = dynamic_cast<THyperBitmap*>(picture.get()))
                decoded = drawRaster(*raster);
            else
                ADD_FAILURE() << name.toStdString() << ": a picture of an unknown class";
            if (!outDir.isEmpty() && !decoded.isNull())
                decoded.save(QDir(outDir).filePath(name + QStringLiteral(".png")), "PNG");
            line = QStringLiteral("loaded %1 %2").arg(picture->GetWidth()).arg(picture->GetHeight());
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
