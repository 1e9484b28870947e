#include "picture_button.h"

#include "pictures.h"
#include "twips.h"

#include <QPainter>
#include <algorithm>

PictureButton::PictureButton(const QString& objectName, const QString& pictureName, QWidget* parent)
    : QToolButton(parent) {
    setObjectName(objectName);
    setFixedSize(twipsSize(435, 375));
    setFocusPolicy(Qt::TabFocus);
    if (!pictureName.isEmpty()) {
        const QPixmap base = picture(pictureName);
        setIcon(pictureIcon(base));
        setIconSize(base.size());
    }
}

StretchedPicture::StretchedPicture(const QString& objectName, const QString& pictureName, QWidget* parent)
    : QWidget(parent), m_pixmap(picture(pictureName)) {
    setObjectName(objectName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StretchedPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(rect(), m_pixmap);
}

QLabel* placedLabel(const QString& objectName, const QString& text, const QRect& geometry, QWidget* parent, int room) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    fitLabel(label, geometry, room);
    return label;
}

void fitLabel(QLabel* label, const QRect& geometry, int room) {
    const int margin = 4;
    if (room <= 0)
        room = label->parentWidget() ? label->parentWidget()->width() - geometry.left() - margin : geometry.width();
    const int width = std::max(geometry.width(), room);
    for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
        if (label->sizeHint().width() <= width)
            break;
        QFont font = label->font();
        font.setStretch(stretch);
        label->setFont(font);
    }
    const QSize hint = label->sizeHint();
    label->setGeometry(geometry.left(), geometry.top(), std::clamp(hint.width(), geometry.width(), width),
                       std::max(geometry.height(), hint.height()));
}

QPushButton* placedButton(const QString& objectName, const QString& caption, const QRect& geometry, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(objectName);
    button->setGeometry(geometry);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);
    return button;
}

void applyClassicLook(QWidget* window) {
    QPalette grey = window->palette();
    grey.setColor(QPalette::Window, QColor(192, 192, 192));
    grey.setColor(QPalette::Button, QColor(192, 192, 192));
    window->setPalette(grey);
    window->setAutoFillBackground(true);
    QFont bold = window->font();
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    window->setFont(bold);
    window->setWindowIcon(pictureIcon(QStringLiteral("icon")));
}
