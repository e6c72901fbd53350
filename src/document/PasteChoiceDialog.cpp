/*
 * Shows a modal list of the forms a paste can take and hands back the index of the one picked.
 * RunPasteSpecialDialog builds the dialog over the active window and runs it; the list's current
 * row is the state from which UpdateResult derives the sentence below the list and Chosen the
 * answer. The entries are held by reference, so the caller's vector must outlive the dialog.
 */
#include "document/PasteChoiceDialog.h"

#include "document/OleTransfer.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

TPasteSpecialDialog::TPasteSpecialDialog(const std::vector<TPasteEntry>& entries, QWidget* parent)
    : QDialog(parent), m_entries(entries), m_list(new QListWidget(this)), m_result(new QLabel(this))
{
    setWindowTitle(TransferTexts::pasteSpecialTitle());
    auto* layout = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("形式(&A):"), this);
    caption->setBuddy(m_list);
    layout->addWidget(caption);
    layout->addWidget(m_list);
    layout->addWidget(m_result);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    for (const TPasteEntry& e : entries)
        m_list->addItem(e.formatName);
    // This runs before the signal is connected, so the first result text comes from the
    // UpdateResult call that ends the constructor.
    if (!entries.empty())
        m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { UpdateResult(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    UpdateResult();
}

int TPasteSpecialDialog::Chosen() const
{
    return m_list->currentRow();
}

void TPasteSpecialDialog::UpdateResult()
{
    const int row = m_list->currentRow();
    m_result->setText(row >= 0 && row < int(m_entries.size())
                          ? QStringLiteral("結果: クリップボードの内容を%1として貼り付けます。").arg(m_entries[size_t(row)].resultText)
                          : QString());
}

void TPasteSpecialDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred horizontally on the screen, its top a third of the free height down.
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = frameGeometry().size();
        // With 1000 pixels of free screen height and a dialog 400 high, the top lands 200 below
        // the area's upper edge.
        move(area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 3);
    }
}

int RunPasteSpecialDialog(const std::vector<TPasteEntry>& entries)
{
    TPasteSpecialDialog dialog(entries, QApplication::activeWindow());
    // Accepting an empty list also gives -1, since no row is current, so it looks like a cancel to
    // the caller.
    return dialog.exec() == QDialog::Accepted ? dialog.Chosen() : -1;
}
