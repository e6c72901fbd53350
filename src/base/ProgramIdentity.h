#pragma once
// The program-wide identity settings. They are empty until the main window calls
// SetProgramIdentity at start-up, before any document is opened.
//
// Texts that meet the user or name files are QString; the six-byte codes written into files
// are bytes.

#include <QByteArray>
#include <QString>

extern QString ProgramFolder;              // folder of the program file, with a trailing "/"
extern QString ProductName;                // "VistrelⅡ": captions, messages
extern QString ProductTitle;               // "VistrelⅡ": application title
extern QString ProductCode;                // "VREL"
extern QString DesignFileType;             // "VTD": extension of design files, without the dot
extern QString CardWord;                   // "カード"
extern QString TemplateLibraryWord;        // "テンプレートライブラリ"
extern QByteArray DesignFileSignature;     // "J&X-DT": first six bytes of every design file
extern QByteArray PrinterDataCode;         // "J&X-PP": stored, never read
extern QString ClipboardHeaderFormatName;  // "J&X-KB"
extern QString ClipboardDataFormatName;    // "J&X-CD"
extern QByteArray PluginDataCode;          // "J&X-PI": stored, never read
extern QString HelpFileName;               // "Vrel2.hlp"
extern quint16 DataVersion;                // 400: version of design files and clipboard data

// Fills the settings above; ProgramFolder comes from QCoreApplication::applicationDirPath().
void SetProgramIdentity();
// Empties them again (at shutdown).
void ClearProgramIdentity();
