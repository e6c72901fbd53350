#pragma once
// The version dialog: the product picture, the version text and two memory figures of the
// machine (its total physical memory and the memory load).

#include "platform/SystemInfo.h"

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 356;
    static constexpr int ClientHeight = 280;
    static constexpr int PictureWidth = 340;
    static constexpr int PictureHeight = 198;

    // Shows the given memory status (the machine's own when none is given).
    explicit TAboutBox(QWidget* parent = nullptr, std::optional<MemoryStatus> status = std::nullopt);

    QLabel* Image1() const { return m_image1; }
    QLabel* PhysMem() const { return m_physMem; }
    QLabel* FreeRes() const { return m_freeRes; }
    QPushButton* OKButton() const { return m_okButton; }

    // The product picture, drawn here.
    static QPixmap ProductPicture();
    // "16,318,204 KB": the total physical memory in kilobytes with thousands separators.
    static QString PhysMemText(const MemoryStatus& status);
    // "37 %".
    static QString FreeResText(const MemoryStatus& status);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_image1;
    QLabel* m_physMem;
    QLabel* m_freeRes;
    QPushButton* m_okButton;
};

// Opens the version dialog without an owner, modally.
void ShowAboutBox();
