#pragma once
// A push or toggle button showing a picture's thumbnail and the picture's file name. Buttons
// with the same group index among one parent's children are exclusive.

#include <QImage>
#include <QWidget>

class TMyImageButton : public QWidget {
    Q_OBJECT
public:
    explicit TMyImageButton(QWidget* parent = nullptr);

    const QString& FileName() const { return m_fileName; }
    // Stores the name, drops the thumbnail and repaints.
    void SetFileName(const QString& fileName);

    // A new empty thumbnail fitted into the image area for a picture of that size, kept by
    // the button; the caller draws the picture into it. A picture without pixels, or a button
    // too small for an image, gets an empty thumbnail.
    QImage& CreateThumbnail(int pictureWidth, int pictureHeight);
    // Takes a picture already made at the size CreateThumbnail would give it as the
    // thumbnail, without drawing it again; false, and nothing changes, for any other size.
    bool AdoptThumbnail(const QImage& picture);
    // The area CreateThumbnail fits a thumbnail into: its maximum width and its height.
    QSize ThumbnailArea() const;
    const QImage& Thumbnail() const { return m_thumbnail; }
    void RedrawImage() { repaint(); }

    bool Down() const { return m_down; }
    void SetDown(bool down);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int index);
    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool on);
    bool ShowFileName() const { return m_showFileName; }
    void SetShowFileName(bool on);

    // Releases every down button of the group among the parent's children.
    static void AllUp(QWidget* parent, int groupIndex);

    // The thumbnail size for a picture in an image area of the given height and width limit.
    static QSize FitThumbnail(int pictureWidth, int pictureHeight, int areaHeight, int maxWidth);
    // The file name on one line when it fits in maxWidth, else the longest whole-character
    // prefix that fits and the rest.
    static QStringList SplitName(const QString& name, const QFontMetrics& metrics, int maxWidth);

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int textHeight() const;
    void pressed(TMyImageButton* sender, int groupIndex, bool senderAllowsAllUp);
    void tellSiblings();

    // The file name's lines as painted, kept while the name, the width and the font stay.
    const QStringList& nameLines();

    QString m_fileName;
    QImage m_thumbnail;
    mutable int m_textHeight = -1;  // -1: not measured with the current font
    QStringList m_nameLines;
    int m_nameLinesWidth = -1;  // -1: the lines are to be split anew
    int m_imageHeight = 0;
    bool m_down = false;
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
    bool m_showFileName = true;
};
