#pragma once
// The toolbar's 3-D picture button (also drawn on the help screen's legend) and a picture stretched to its frame.

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QToolButton>
#include <QWidget>

// A raised 435 x 375 twip button showing one of the program's pictures at its drawn size.
class PictureButton : public QToolButton {
    Q_OBJECT
public:
    PictureButton(const QString& objectName, const QString& pictureName, QWidget* parent = nullptr);
};

// A picture scaled to fill the widget, by whole source pixels (nearest neighbour) so pixel art stays crisp.
class StretchedPicture : public QWidget {
    Q_OBJECT
public:
    StretchedPicture(const QString& objectName, const QString& pictureName, QWidget* parent = nullptr);

    const QPixmap& pixmap() const { return m_pixmap; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
};

// A label at the given geometry. When the installed font needs more room than the 8.25 pt font the geometry was laid
// out for, the label grows to the right, up to room pixels (default: the parent's right edge), and then narrows its
// letters, so no caption is clipped or runs under a neighbour.
QLabel* placedLabel(const QString& objectName, const QString& text, const QRect& geometry, QWidget* parent,
                    int room = 0);
// Places label by the same rule, for example after a font change.
void fitLabel(QLabel* label, const QRect& geometry, int room = 0);
// A push button at the given geometry that Enter presses only when it is the dialog's default button.
QPushButton* placedButton(const QString& objectName, const QString& caption, const QRect& geometry, QWidget* parent);

// The program's grey look as a whole palette: every role a widget draws with, in every colour group, so that no
// role falls through to a dark (or any other) system style's colours beside the grey.
QPalette classicPalette();
// The style every window of the program is drawn with: Fusion, whatever the desktop's. The windows place their
// controls at fixed positions made for its metrics, and it draws the classic palette as given (a desktop style such
// as Adwaita-Dark paints buttons and frames in colours of its own and needs more room). Menus, separate windows
// that inherit no palette from the window they open over, take the grey too. Call once QApplication is up, before
// any window.
void useClassicStyle();
// The common look of the program's windows: the classic palette, the bold 8.25 pt sans, the agent's icon.
void applyClassicLook(QWidget* window);
