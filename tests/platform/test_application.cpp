// The application's Japanese texts for Qt's own buttons and dialogs.

#include "platform/Application.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

// Builds a message box three times and reads its Yes, No and Cancel texts: before the translator
// is installed, while it is active, and after its removal. The last reading must equal the first,
// so nothing Japanese is left behind.
TEST(ApplicationTest, QtsOwnButtonsSpeakJapaneseOnceTheTextsAreInstalled)
{
    const auto texts = [] {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                           box.button(QMessageBox::Cancel)->text()};
    };
    const QStringList english = texts();
    std::unique_ptr<QTranslator> translator(InstallJapaneseQtTexts());
    ASSERT_NE(translator, nullptr) << "Qt's Japanese translation files are missing";
    const QStringList japanese = texts();
    // The text may end in a keyboard mnemonic such as (&Y), so just its start is compared.
    EXPECT_TRUE(japanese[0].startsWith(QStringLiteral("はい"))) << japanese[0].toStdString();
    EXPECT_TRUE(japanese[1].startsWith(QStringLiteral("いいえ"))) << japanese[1].toStdString();
    EXPECT_EQ(japanese[2], QStringLiteral("キャンセル"));
    QCoreApplication::removeTranslator(translator.get());
    EXPECT_EQ(texts(), english);
}
