/*
 * Passes a typed address to the agent as a mail URL and reports through the result code how the
 * dialog ended. Create opens the URL and finishes with DialogHidden; Cancel and the title bar
 * finish with DialogDiscarded, so the caller can tell the two apart. The agent is held by
 * reference and must outlive the dialog.
 */
#include "zop_mail.h"

#include "agent_window.h"
#include "dialog_result.h"
#include "ui/widgets/picture_button.h"
#include "ui/widgets/twips.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>

ZopMail::ZopMail(AgentWindow& agent, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_agent(agent) {
    setObjectName(QStringLiteral("ZopMail"));
    setWindowTitle(QStringLiteral("ZopMail"));
    applyClassicLook(this);
    setFixedSize(twipsSize(5250, 1050));

    m_mailText = new QLineEdit(this);
    m_mailText->setObjectName(QStringLiteral("MailText"));
    m_mailText->setGeometry(twipsRect(840, 120, 3315, 285));
    m_mailText->setAccessibleName(QStringLiteral("Mail address"));

    m_create = placedButton(QStringLiteral("ZopMail"), QStringLiteral("Create"), twipsRect(4380, 120, 735, 315), this);
    m_create->setDefault(true);
    // The last argument is the distance from the label's left edge to the Create button's, 4380 -
    // 840 = 3540 twips, less 4.
    m_label1 = placedLabel(QStringLiteral("Label1"), QStringLiteral("Type an address in the box and press Create"),
                           twipsRect(840, 480, 3375, 255), this, twips(4380 - 840) - 4);
    m_command1 =
        placedButton(QStringLiteral("Command1"), QStringLiteral("Cancel"), twipsRect(4380, 660, 735, 315), this);

    m_image1 = new StretchedPicture(QStringLiteral("Image1"), QStringLiteral("envelope"), this);
    // Level with the address box, clear of the top edge.
    m_image1->setGeometry(twipsRect(60, 120, 615, 495));

    connect(m_create, &QPushButton::clicked, this, &ZopMail::ZopMail_Click);
    connect(m_command1, &QPushButton::clicked, this, &ZopMail::Command1_Click);

    m_mailText->setFocus();
}

void ZopMail::ZopMail_Click() {
    // The text is appended as typed; an empty box asks for the bare prefix.
    m_agent.OpenUrl(QString::fromUtf8(MailPrefix) + m_mailText->text());
    done(DialogHidden);
}

void ZopMail::Command1_Click() {
    done(DialogDiscarded);
}

void ZopMail::closeEvent(QCloseEvent* event) {
    // The title bar's close is Cancel.
    Command1_Click();
    event->accept();
}

// A dialog shown again would otherwise keep the focus where it was, for example on the button
// pressed last.
void ZopMail::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_mailText->setFocus();
}
