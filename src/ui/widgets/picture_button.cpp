#include "picture_button.h"

#include "pictures.h"
#include "twips.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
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

QPalette classicPalette() {
    const QColor grey(192, 192, 192);
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor darkGrey(128, 128, 128);
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool enabled = group != QPalette::Disabled;
        const QColor text = enabled ? black : darkGrey;
        palette.setColor(group, QPalette::Window, grey);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, enabled ? white : grey);
        palette.setColor(group, QPalette::AlternateBase, QColor(224, 224, 224));
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, darkGrey);
        palette.setColor(group, QPalette::Button, grey);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::Light, white);
        palette.setColor(group, QPalette::Midlight, QColor(223, 223, 223));
        palette.setColor(group, QPalette::Mid, QColor(160, 160, 160));
        palette.setColor(group, QPalette::Dark, darkGrey);
        palette.setColor(group, QPalette::Shadow, black);
        palette.setColor(group, QPalette::Highlight, enabled ? QColor(0, 0, 128) : darkGrey);
        palette.setColor(group, QPalette::HighlightedText, white);
        palette.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
        palette.setColor(group, QPalette::ToolTipText, black);
        palette.setColor(group, QPalette::Link, QColor(0, 0, 255));
        palette.setColor(group, QPalette::LinkVisited, QColor(128, 0, 128));
    }
    return palette;
}

void useClassicStyle() {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // A folder's or the session list's menu under a dark desktop would otherwise be dark over the grey window.
    QApplication::setPalette(classicPalette(), "QMenu");
}

void applyClassicLook(QWidget* window) {
    window->setPalette(classicPalette());
    window->setAutoFillBackground(true);
    QFont bold = window->font();
    bold.setPointSizeF(8.25);
    bold.setBold(true);
    window->setFont(bold);
    window->setWindowIcon(pictureIcon(QStringLiteral("icon")));
}
