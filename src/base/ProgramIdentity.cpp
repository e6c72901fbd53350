/*
 * Holds the program-wide settings as plain globals that one function fills and another empties.
 * SetProgramIdentity needs the QCoreApplication object to exist, because the program folder is
 * taken from it; code that reads a setting before that call finds an empty text or version 0.
 */
#include "base/ProgramIdentity.h"

#include <QCoreApplication>

QString ProgramFolder;
QString ProductName;
QString ProductTitle;
QString ProductCode;
QString DesignFileType;
QString CardWord;
QString TemplateLibraryWord;
QByteArray DesignFileSignature;
QByteArray PrinterDataCode;
QString ClipboardHeaderFormatName;
QString ClipboardDataFormatName;
QByteArray PluginDataCode;
QString HelpFileName;
quint16 DataVersion = 0;

void SetProgramIdentity()
{
    ProgramFolder = QCoreApplication::applicationDirPath();
    // Tested first because a program in the root folder already gets "/", and adding another would
    // give "//".
    if (!ProgramFolder.endsWith(QLatin1Char('/')))
        ProgramFolder += QLatin1Char('/');
    ProductName = QStringLiteral("VistrelⅡ");
    ProductTitle = QStringLiteral("VistrelⅡ");
    ProductCode = QStringLiteral("VREL");
    DesignFileType = QStringLiteral("VTD");
    CardWord = QStringLiteral("カード");
    TemplateLibraryWord = QStringLiteral("テンプレートライブラリ");
    DesignFileSignature = QByteArrayLiteral("J&X-DT");
    PrinterDataCode = QByteArrayLiteral("J&X-PP");
    ClipboardHeaderFormatName = QStringLiteral("J&X-KB");
    ClipboardDataFormatName = QStringLiteral("J&X-CD");
    PluginDataCode = QByteArrayLiteral("J&X-PI");
    HelpFileName = QStringLiteral("Vrel2.hlp");
    DataVersion = 400;
}

void ClearProgramIdentity()
{
    // A setting added to this file must also be added to these lists, or it keeps its value after
    // clearing.
    for (QString* s : {&ProgramFolder, &ProductName, &ProductTitle, &ProductCode, &DesignFileType, &CardWord,
                       &TemplateLibraryWord, &ClipboardHeaderFormatName, &ClipboardDataFormatName, &HelpFileName})
        s->clear();
    for (QByteArray* b : {&DesignFileSignature, &PrinterDataCode, &PluginDataCode})
        b->clear();
    DataVersion = 0;
}
