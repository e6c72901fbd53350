// The sample data written beside the program at build time: every data folder is there, the
// templates of every kind and the designs open in the program, and every picture loads.

#include "../document/DocumentTestObjects.h"
#include "Hyper/Illust.h"
#include "base/ProgramIdentity.h"
#include "document/CardObject.h"
#include "document/SheetObject.h"
#include "editor/IllustObject.h"
#include "editor/ObjectKinds.h"
#include "printing/PaperType.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

QString sampleFolder()
{
    return QFileInfo(QStringLiteral(VREL_EXECUTABLE)).absolutePath();
}

} // namespace

TEST(SampleData, DesignsOfEveryKindOpenInTheProgram)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    UseDrawObjRegistry(DrawObjectKinds(), DrawObjectKindNames());
    const QDir root(sampleFolder());
    for (const char* name : {"MyCard", "Template", "Design", "Illust", "Pattern", "Title", "MyIllust"})
        EXPECT_TRUE(QFileInfo(root.filePath(QString::fromLatin1(name))).isDir()) << name;

    // Template kinds: business cards upright and across, postcards, cards, the user's own.
    struct Kind {
        const char* mask;
        bool upright;
    };
    int designs = 0;
    for (const Kind& kind : {Kind{"*.VT1", true}, Kind{"*.VT2", false}, Kind{"*.VT3", true}, Kind{"*.VT4", false},
                             Kind{"*.VTD", false}}) {
        SCOPED_TRACE(kind.mask);
        const QFileInfoList files =
            QDir(root.filePath(QStringLiteral("Template"))).entryInfoList({QString::fromLatin1(kind.mask)}, QDir::Files);
        EXPECT_FALSE(files.isEmpty());
        for (const QFileInfo& file : files) {
            SCOPED_TRACE(file.fileName().toStdString());
            const auto sheet = TSheetObject::OpenFile(file.filePath());
            ASSERT_NE(sheet, nullptr);
            const TCoordPoint size = sheet->GetPaperType().Size;
            EXPECT_EQ(size.GetY().GetValue() > size.GetX().GetValue(), kind.upright);
            ASSERT_FALSE(sheet->FrontCards().empty());
            EXPECT_GT(sheet->FrontCards()[0]->ObjectCount(), 0);
            ++designs;
        }
    }
    EXPECT_GE(designs, 5);

    // The finished card holds a picture that came back with its pixels.
    const QFileInfoList cards = QDir(root.filePath(QStringLiteral("MyCard"))).entryInfoList({QStringLiteral("*.vtd")}, QDir::Files);
    ASSERT_FALSE(cards.isEmpty());
    const auto card = TSheetObject::OpenFile(cards.first().filePath());
    bool picture = false;
    const TCardObject& front = *card->FrontCards()[0];
    for (int i = 0; i < front.ObjectCount(); ++i)
        if (auto* illust = dynamic_cast<TDrawIllust*>(front.Objects()[i]))
            picture = picture || (illust->IllustProperty().Illust && illust->IllustProperty().Illust->GetWidth() > 0);
    EXPECT_TRUE(picture);
}

TEST(SampleData, BackgroundsOfEveryKindAndPicturesInThemesLoad)
{
    const QDir root(sampleFolder());
    for (const char* mask : {"*.DY$", "*.DT$", "*.FY$", "*.FT$", "*.GY$", "*.GT$"}) {
        SCOPED_TRACE(mask);
        const QFileInfoList files = QDir(root.filePath(QStringLiteral("Design"))).entryInfoList({QString::fromLatin1(mask)}, QDir::Files);
        ASSERT_FALSE(files.isEmpty());
        for (const QFileInfo& file : files) {
            const auto illust = NewIllust();
            illust->LoadFromFile(file.filePath());
            // Across forms are wider than high, upright forms higher than wide.
            EXPECT_EQ(illust->GetWidth() > illust->GetHeight(), QByteArray(mask).at(3) == 'Y') << file.fileName().toStdString();
        }
    }
    for (const char* folder : {"Illust", "Pattern", "Title"}) {
        SCOPED_TRACE(folder);
        const QDir themes(root.filePath(QString::fromLatin1(folder)));
        // The picture dialog offers a folder's subfolders as its themes.
        ASSERT_FALSE(themes.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
        QDirIterator it(themes.path(), QDir::Files, QDirIterator::Subdirectories);
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            const auto illust = NewIllust();
            illust->LoadFromFile(path);
            EXPECT_GT(illust->GetWidth(), 0) << path.toStdString();
            ++count;
        }
        EXPECT_GE(count, 3);
    }
}
