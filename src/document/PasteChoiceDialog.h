#pragma once
// The Paste Special dialog: lists the forms in which the clipboard's data can be pasted and
// tells what each one becomes.

#include <QDialog>
#include <vector>

struct TPasteEntry;
class QListWidget;
class QLabel;

class TPasteSpecialDialog : public QDialog {
public:
    TPasteSpecialDialog(const std::vector<TPasteEntry>& entries, QWidget* parent = nullptr);
    // The entry chosen, or -1.
    int Chosen() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateResult();
    const std::vector<TPasteEntry>& m_entries;
    QListWidget* m_list;
    QLabel* m_result;
};

// Runs the dialog over the application's window: the index chosen, -1 when cancelled.
int RunPasteSpecialDialog(const std::vector<TPasteEntry>& entries);
