// Runs every Windows and enhanced metafile of a folder of pictures (the environment variable
// VREL_PICTURE_CORPUS, searched recursively; files are picked by their first bytes) through
// the picture factory: loading, saving, drawing opaque and transparent, the mask, and a
// recording of the drawing. Each file must load or be refused with one of the program's own
// exceptions. One line per file is printed:
//   <file name> TAB loaded <type> <width> <height>
//   <file name> TAB refused <message>
// With VREL_PICTURE_OUT set, each rendering is written there as <file name>.png.

#include <gtest/gtest.h>

#include "Hyper/HyperMetafile.h"
#include "Hyper/PictureFactory.h"
#include "platform/EmfPaintDevice.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

bool isMetafile(const QByteArray& b)
{
    return b.startsWith(QByteArray("\xD7\xCD\xC6\x9A", 4))
        || (b.size() >= 44 && b.startsWith(QByteArray("\x01\0\0\0", 4)) && b.mid(40, 4) == " EMF");
}

} // namespace

TEST(MetafileCorpus, EveryMetafileLoadsDrawsOrIsRefused)
{
    const QString corpus = qEnvironmentVariable("VREL_PICTURE_CORPUS");
    if (corpus.isEmpty())
        GTEST_SKIP() << "VREL_PICTURE_CORPUS is not set";
    const QString outDir = qEnvironmentVariable("VREL_PICTURE_OUT");
    if (!outDir.isEmpty())
        QDir().mkpath(outDir);
    int files = 0;
    QDirIterator it(corpus, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        if (!isMetafile(bytes))
            continue;
        ++files;
        const QString name = QFileInfo(path).fileName();
        std::unique_ptr<THyperGraphic> picture;
        try {
            MemoryStream in(bytes);
            picture = HyperGraphicFactory::CreateFromStream(in);
        } catch (const Exception& e) {
            std::printf("%s\trefused %s\n", qPrintable(name), qPrintable(e.message()));
            continue;
        }
        MemoryStream saved;
        picture->SaveToStream(saved);
        EXPECT_TRUE(bytes.startsWith(saved.data())) << name.toStdString() << ": saving gives the bytes it took";

        const int w = std::clamp(picture->GetWidth(), 1, 2000), h = std::clamp(picture->GetHeight(), 1, 2000);
        QImage target(w, h, QImage::Format_RGB32);
        target.fill(Qt::gray);
        {
            QPainter p(&target);
            picture->Draw(p, QRect(0, 0, w, h));
            picture->SetTransparent(true);
            picture->DrawClipped(p, QRect(w / 4, h / 4, w / 2, h / 2), QRect(w / 4, h / 4, w / 2, h / 2));
        }
        if (picture->GetWidth() <= 2000 && picture->GetHeight() <= 2000)
            picture->CreateBitmap();
        EmfPaintDevice recording(QSize(w, h));
        {
            QPainter p(&recording);
            picture->Draw(p, QRect(0, 0, w, h));
        }
        Metafile::fromBytes(recording.finish());
        if (!outDir.isEmpty())
            target.save(outDir + "/" + name + ".png");
        std::printf("%s\tloaded %d %d %d\n", qPrintable(name), int(picture->GetImageType()), picture->GetWidth(),
                    picture->GetHeight());
    }
    std::printf("%d metafiles\n", files);
}
