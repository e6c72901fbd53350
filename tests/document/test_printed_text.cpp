// Text objects printed through the print command to the built-in PDF printer: the page's
// content shows each line of text as one run, clips each object once, and saves the
// graphics state only where something changes.

#include "base/ProgramIdentity.h"
#include "document/SheetObject.h"
#include "document/SheetPrintDocument.h"
#include "editor/CharObject.h"
#include "platform/PrintSystem.h"
#include "platform/PrinterDevice.h"
#include "platform/UserPrompts.h"
#include "printing/PaperType.h"
#include "printing/PrintCommander.h"
#include "printing/PrinterControl.h"
#include "support/PdfPrinterPaper.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>


namespace {

// The content of the PDF's streams other than font files, inflated, one after another: the
// pages' content and the fonts' character maps.
QByteArray inflatedStreams(const QByteArray& pdf)
{
    QByteArray out;
    for (qsizetype at = pdf.indexOf("stream"); at >= 0; at = pdf.indexOf("stream", at)) {
        const qsizetype object = pdf.lastIndexOf(" obj", at);
        const QByteArray dictionary = object >= 0 ? pdf.mid(object, at - object) : QByteArray();
        const bool fontFile = dictionary.contains("/Length1");
        qsizetype start = at + 6;
        if (pdf.mid(start, 2) == "\r\n")
            start += 2;
        else if (pdf.mid(start, 1) == "\n")
            ++start;
        const qsizetype end = pdf.indexOf("endstream", start);
        if (end < 0)
            break;
        if (fontFile) {
            at = end + 9;
            continue;
        }
        if (dictionary.contains("/FlateDecode")) {
            // zlib data behind the four-byte size Qt's inflater starts from (it grows as needed).
            QByteArray packed(4, '\0');
            qToBigEndian<quint32>(quint32(std::min<qsizetype>((end - start) * 8, 1 << 24)), packed.data());
            packed += pdf.mid(start, end - start);
            out += qUncompress(packed);
        } else {
            out += pdf.mid(start, end - start);
        }
        out += '\n';
        at = end + 9;
    }
    return out;
}

// How often the operator occurs in the content.
int operators(const QByteArray& content, const char* name)
{
    const QRegularExpression op(QStringLiteral("(^|\\s)%1(?=\\s|$)").arg(QRegularExpression::escape(QLatin1String(name))));
    return int(QString::fromLatin1(content).count(op));
}

} // namespace

TEST(PrintedText, EachLineIsOneRunWithOneClipAnObject)
{
    SetProgramIdentity();
    RegisterPaperTypeClasses();
    PrintSystem::setInstance(nullptr);
    ScriptedUserPrompts prompts;

    TSheetObject sheet;
    auto paper = xtest::pdfPrinterA4();
    ASSERT_NE(paper, nullptr);
    sheet.NewType(std::move(paper), TSheetOptions{});
    TCardObject& card = *sheet.FrontCards().at(0);
    // 100 texts of two lines each, in ten rows of ten.
    for (int i = 0; i < 100; ++i) {
        auto text = std::make_unique<TDrawCharacter>();
        const int x = 100 + (i % 10) * 850, y = 100 + (i / 10) * 500;
        text->Rect() = TCoordRect(x, y, x + 800, y + 450);
        text->CharProperty().FontName = Cp932String::fromUnicode(QStringLiteral("ＭＳ 明朝"));
        text->CharProperty().FontSize = 6;
        text->Lines().push_back(Cp932String::fromUnicode(QStringLiteral("名刺 %1").arg(i)));
        text->Lines().push_back(Cp932String::fromUnicode(QStringLiteral("Card")));
        card.InsertObject(card.ObjectCount(), std::move(text));
    }
    TPrintingInfo& info = sheet.GetPrintingInfo();
    info.SideMode = TPrintingInfo::SideFrontOnly;
    info.Copies = 1;

    TPrinterControl control;
    int index = control.Printers().Count() - 1;
    while (index >= 0 && control.Printers().At(index).name != BuiltInPdfPrinter::name())
        --index;
    ASSERT_GE(index, 0);
    control.SelectPrinter(index);
    const QString file = testsupport::freshDir(QStringLiteral("printed-text")) + QStringLiteral("/texts.pdf");
    prompts.queueOpenFile(file);
    auto doc = std::make_shared<TPrintDocument>(sheet);
    TPrintCommander commander(&PrinterDevice::global(), &control);
    ASSERT_EQ(commander.Print(doc), 1) << prompts.texts().join(u'\n').toStdString();

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = inflatedStreams(f.readAll());
    const int bt = operators(content, "BT"), q = operators(content, "q"), Q = operators(content, "Q");
    const int clips = operators(content, "W") + operators(content, "W*");
    // Each line one text object of the content (its characters are all of the Mincho face).
    EXPECT_EQ(bt, 200);
    // A text's clip and the state it needs, set once for the text: a few saves and clips a
    // text, not a few for every character.
    EXPECT_EQ(q, Q);
    EXPECT_LE(q, 10 * 100) << "saved states";
    EXPECT_LE(clips, 4 * 100) << "clips";
}
