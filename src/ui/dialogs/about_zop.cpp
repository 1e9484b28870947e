#include "about_zop.h"

#include "dialog_result.h"
#include "ui/widgets/picture_button.h"
#include "ui/widgets/twips.h"

#include <QCloseEvent>

AboutZop::AboutZop(const QString& homeUrl, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("AboutZop"));
    setWindowTitle(QStringLiteral("About Roamling"));
    applyClassicLook(this);
    setFixedSize(twipsSize(4830, 5775));
    move(twipsPoint(2715, 2115));

    // Created first, so it leads the tab order.
    m_command1 = placedButton(QStringLiteral("Command1"), QStringLiteral("OK"), twipsRect(1860, 5340, 855, 375), this);
    m_command1->setDefault(true);

    auto* image1 = new StretchedPicture(QStringLiteral("Image1"), QStringLiteral("logo"), this);
    image1->setGeometry(twipsRect(1260, 60, 2115, 1275));

    QLabel* label2 = placedLabel(QStringLiteral("Label2"), QString::fromUtf8(VersionText), {}, this);
    QFont larger = label2->font();
    larger.setPointSizeF(9.75);
    label2->setFont(larger);
    label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    fitLabel(label2, twipsRect(240, 1500, 4095, 255));

    QLabel* label3 = placedLabel(QStringLiteral("Label3"), homeUrl, twipsRect(720, 1800, 3375, 255), this);
    // The agent's own start page is a long file address: its middle gives way, so both ends stay readable.
    label3->setText(label3->fontMetrics().elidedText(homeUrl, Qt::ElideMiddle, label3->width()));
    label3->setToolTip(homeUrl);
    placedLabel(QStringLiteral("Label4"), QStringLiteral("mailto:") + QString::fromUtf8(ContactAddress),
                twipsRect(960, 2100, 2655, 255), this);

    connect(m_command1, &QPushButton::clicked, this, &AboutZop::Command1_Click);
    m_command1->setFocus();
}

void AboutZop::Command1_Click() {
    done(DialogHidden);
}

void AboutZop::closeEvent(QCloseEvent* event) {
    // The title bar's close is OK.
    Command1_Click();
    event->accept();
}
