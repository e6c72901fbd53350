#pragma once
// Printers for tests that script the print system: a paper as a driver lists it, and the
// office printer several dialog tests use, with its papers, trays and options.

#include "platform/PrintSystem.h"

#include <QString>

namespace testsupport {

// A paper as a driver lists it: its id, name (also its keyword), size and the same unprintable
// margin on every side, in hundredths of a millimetre.
inline PaperInfo paper(int16_t id, const QString& name, int w, int h, int margin = 0)
{
    PaperInfo p;
    p.id = id;
    p.name = Cp932String::fromUnicode(name);
    p.keyword = name;
    p.width = w;
    p.height = h;
    p.left = p.top = p.right = p.bottom = margin;
    return p;
}

// The office printer: A4 and A5 with 5 mm unprintable margins, an upper and a lower tray,
// 150 dpi.
inline PrinterCapabilities officeCapabilities()
{
    PrinterCapabilities c;
    c.papers = {paper(9, QStringLiteral("A4 (210 x 297 mm)"), 21000, 29700, 500),
                paper(11, QStringLiteral("A5"), 14800, 21000, 500)};
    BinInfo upper;
    upper.id = 1;
    upper.name = Cp932String::fromAscii("Upper");
    upper.keyword = QStringLiteral("Upper");
    BinInfo lower = upper;
    lower.id = 2;
    lower.name = Cp932String::fromAscii("Lower");
    lower.keyword = QStringLiteral("Lower");
    c.bins = {upper, lower};
    c.dpiX = c.dpiY = 150;
    return c;
}

// The office printer's own options: a finish to pick, an overlay switch that a matte finish
// does not take, and two resolutions.
inline PrinterOptions officeOptions()
{
    PrinterOption finish;
    finish.keyword = QStringLiteral("CardFinish");
    finish.text = QStringLiteral("表面仕上げ");
    finish.choices = {QStringLiteral("Glossy"), QStringLiteral("Matte"), QStringLiteral("Satin")};
    finish.choiceTexts = {QStringLiteral("光沢"), QStringLiteral("つや消し"), QStringLiteral("Satin")};
    finish.defaultChoice = QStringLiteral("Glossy");
    PrinterOption overlay;
    overlay.keyword = QStringLiteral("Overlay");
    overlay.text = QStringLiteral("保護オーバーレイ");
    overlay.kind = PrinterOption::Boolean;
    overlay.choices = {QStringLiteral("False"), QStringLiteral("True")};
    overlay.choiceTexts = {QStringLiteral("Off"), QStringLiteral("On")};
    overlay.defaultChoice = QStringLiteral("False");
    PrinterOption resolution;
    resolution.keyword = QStringLiteral("Resolution");
    resolution.text = QStringLiteral("Resolution");
    resolution.choices = {QStringLiteral("150dpi"), QStringLiteral("300x600dpi")};
    resolution.choiceTexts = resolution.choices;
    resolution.defaultChoice = QStringLiteral("150dpi");
    resolution.resolution = true;
    PrinterOptions o;
    o.options = {finish, overlay, resolution};
    o.constraints = {{QStringLiteral("Overlay"), QStringLiteral("True"), QStringLiteral("CardFinish"), QStringLiteral("Matte")},
                     {QStringLiteral("CardFinish"), QStringLiteral("Matte"), QStringLiteral("Overlay"), QStringLiteral("True")}};
    return o;
}

} // namespace testsupport
