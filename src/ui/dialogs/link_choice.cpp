/*
 * Asks which browser link to use, carries the answer out and records it. The installer is passed
 * in as a function and runs inside the click handler, so its result decides which value is stored.
 * Success stores the extension link; failure undoes the setup, explains why and stores the
 * separate window. Both buttons end in answer(), which sets m_choice, writes the setting and
 * accepts. Closing the window skips answer(), so m_choice stays empty and the dialog is rejected.
 */
#include "link_choice.h"

#include "settings/settings_keys.h"
#include "ui/platform/message_box.h"
#include "ui/widgets/picture_button.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The label belongs to parent; the caller still has to add it to the layout.
QLabel* explanation(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    // The wrap flag also marks the label for the constructor, which gives a fixed width to
    // wrapping labels only. The question label has no wrap and keeps its natural width.
    label->setWordWrap(true);
    // Read as plain text beside the bold choices; indented under its radio button.
    QFont plain = label->font();
    plain.setBold(false);
    label->setFont(plain);
    label->setContentsMargins(22, 0, 0, 8);
    return label;
}

// Joins names as in a sentence: "A", "A and B", "A, B and C". An empty list gives an empty string,
// and is handled with the single name because constLast() needs at least one element.
QString namesInProse(const QStringList& names) {
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.constLast();
}

} // namespace

// Looks beside the executable, not in the working directory, so the result does not depend on
// where the program was started. The application object must exist before applicationDirPath() is
// asked.
ExtensionInstallResult InstallExtensionForThisUser() {
    return InstallBrowserExtension(FindExtensionFiles(QCoreApplication::applicationDirPath()),
                                   ExtensionInstallPlaces::current());
}

// Puts the general error first, then one entry for each browser that has an error, as in "general
// reason; Firefox: its reason". The string is empty when the result records no error text.
QString ExtensionInstallFailure(const ExtensionInstallResult& result) {
    QStringList reasons;
    if (!result.error.isEmpty())
        reasons << result.error;
    for (const BrowserSetup& setup : result.browsers) {
        if (!setup.error.isEmpty())
            reasons << setup.browser + QStringLiteral(": ") + setup.error;
    }
    return reasons.join(QStringLiteral("; "));
}

// The title bar asks for no close button; closeEvent() covers a close request that arrives another
// way.
LinkChoice::LinkChoice(Installer installer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_installer(std::move(installer)) {
    setObjectName(QStringLiteral("LinkChoice"));
    setWindowTitle(QStringLiteral("Roamling: which browser?"));
    applyClassicLook(this);

    auto* layout = new QVBoxLayout(this);
    // The dialog follows the layout's size hint and cannot be resized by hand, so the widths set
    // further down also settle the window's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* question = new QLabel(QStringLiteral("Which browser should Roamling work with?"), this);
    question->setObjectName(QStringLiteral("Question"));
    layout->addWidget(question);
    layout->addSpacing(6);

    // Created first, so the answer most users want leads the tab order and answers Enter.
    m_ownBrowser =
        placedButton(QStringLiteral("OwnBrowserBtn"), QStringLiteral("The browser you already use"), {}, this);
    m_ownBrowser->setDefault(true);
    layout->addWidget(m_ownBrowser, 0, Qt::AlignLeft);
    QLabel* ownBrowserText = explanation(
        QStringLiteral("OwnBrowserText"),
        QStringLiteral("Roamling adds its extension to your Chromium, Chrome, Brave, Edge or Firefox, for you only. "
                       "Restart the browser once if it is running. Chromium then warns on its extensions page that "
                       "the extension may be unsafe, as it \"can't verify where this extension comes from\": "
                       "choose Keep. Private windows stay hidden from Roamling unless you allow the extension in "
                       "them."),
        this);
    layout->addWidget(ownBrowserText);

    m_ownWindow = placedButton(QStringLiteral("OwnWindowBtn"), QStringLiteral("A separate Roamling window"), {}, this);
    layout->addWidget(m_ownWindow, 0, Qt::AlignLeft);
    QLabel* ownWindowText = explanation(QStringLiteral("OwnWindowText"),
                                        QStringLiteral("Roamling starts a browser window of its own, with its own "
                                                       "profile. Logins you make in that window are kept."),
                                        this);
    layout->addWidget(ownWindowText);
    layout->addWidget(explanation(QStringLiteral("LaterText"),
                                  QStringLiteral("You can change this later in the configuration dialog."), this));

    // The explanations wrap at one width, so the dialog keeps one shape whatever the font; both answers are as
    // wide as the wider one.
    for (QLabel* label : findChildren<QLabel*>()) {
        // This has to run after the last explanation is created, since findChildren() sees only
        // labels that exist by now. The width is 62 average characters: at 7 pixels each, 434
        // pixels.
        if (label->wordWrap())
            label->setFixedWidth(label->fontMetrics().averageCharWidth() * 62);
    }
    // One line height is added to the wider hint as padding: hints of 180 and 160 with a height of
    // 16 make both buttons 196 wide.
    const int buttonWidth =
        std::max(m_ownBrowser->sizeHint().width(), m_ownWindow->sizeHint().width()) + fontMetrics().height();
    for (QPushButton* button : {m_ownBrowser, m_ownWindow})
        button->setFixedSize(buttonWidth, button->sizeHint().height() + fontMetrics().height() / 2);

    // Screen readers read each answer's explanation as its description.
    m_ownBrowser->setAccessibleDescription(ownBrowserText->text());
    m_ownWindow->setAccessibleDescription(ownWindowText->text());
    connect(m_ownBrowser, &QPushButton::clicked, this, &LinkChoice::OwnBrowserBtn_Click);
    connect(m_ownWindow, &QPushButton::clicked, this, &LinkChoice::OwnWindowBtn_Click);
    m_ownBrowser->setFocus();
}

// The installer runs to its end before anything is shown or stored, and each path calls answer()
// exactly once, as its last step.
void LinkChoice::OwnBrowserBtn_Click() {
    const ExtensionInstallResult result = m_installer();
    if (!result.ok()) {
        // The undo gets the failed result itself and comes first, before the user is told that the
        // separate window is used and before that choice is stored.
        UndoBrowserExtensionInstall(result);
        MessageBox::inform(this, QStringLiteral("Roamling could not set up its extension: %1.\rIt uses a separate "
                                                "window instead; the configuration dialog can try again.")
                                     .arg(ExtensionInstallFailure(result)));
        answer(QString::fromLatin1(BrowserLinkWindow));
        return;
    }
    QString text = QStringLiteral("Roamling's extension is set up for %1. Restart the browser once if it is running.")
                       .arg(namesInProse(result.names()));
    // A missing extension part does not turn success into failure; it only adds a sentence for
    // that browser. Here arg() fills the new sentence alone, so text already assembled is not
    // searched for placeholders again.
    for (const BrowserSetup& setup : result.browsers) {
        if (setup.extensionMissing)
            text += QStringLiteral("\r%1's part of it comes with the roamling package, which is not installed here.")
                        .arg(setup.browser);
    }
    MessageBox::inform(this, text);
    answer(QString::fromLatin1(BrowserLinkExtension));
}

void LinkChoice::OwnWindowBtn_Click() {
    answer(QString::fromLatin1(BrowserLinkWindow));
}

void LinkChoice::answer(const QString& link) {
    // The link applies to this run even when it cannot be stored; the next start then keeps the separate window.
    m_choice = link;
    // A failed write is reported but does not keep the dialog open: exec() still returns Accepted,
    // and choice() gives the link for this run.
    if (!WriteSetting(Key::BrowserLink, link.toStdString()))
        MessageBox::inform(this, QStringLiteral("Sorry, these settings could not be stored:\rWhich browser"));
    accept();
}

void LinkChoice::closeEvent(QCloseEvent* event) {
    // Closed without an answer: nothing is stored, and the agent keeps the separate window.
    event->accept();
    // The base class is named explicitly because this class's reject() is empty; a plain call
    // would leave exec() waiting.
    QDialog::reject();
}
