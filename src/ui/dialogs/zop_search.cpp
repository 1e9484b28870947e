/*
 * Takes a query, puts it at the head of a numbered history in the settings and has the agent open
 * the search URL. The combo box is the working copy: appendStoredHistory() adds the stored entries
 * to it, and Search_Click() rebuilds it around the new query before writing it back. Entries are
 * numbered from 1 in the settings and from 0 in the box. Search ends with DialogHidden, Cancel and
 * the title bar with DialogDiscarded.
 */
#include "zop_search.h"

#include "agent_window.h"
#include "dialog_result.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/widgets/picture_button.h"
#include "ui/widgets/twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

ZopSearch::ZopSearch(AgentWindow& agent, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_agent(agent) {
    setObjectName(QStringLiteral("ZopSearch"));
    setWindowTitle(QStringLiteral("ZopSearch"));
    applyClassicLook(this);
    setFixedSize(twipsSize(5250, 1035));

    m_searchCombo = new QComboBox(this);
    m_searchCombo->setObjectName(QStringLiteral("SearchCombo"));
    // Must come before the completer and lineEdit() calls below: a box that is not editable has no
    // line edit, and turning editing on installs a default completer.
    m_searchCombo->setEditable(true);
    // The history is the list as the handlers build it: Qt must neither insert typed text nor complete it.
    m_searchCombo->setInsertPolicy(QComboBox::NoInsert);
    m_searchCombo->setCompleter(nullptr);
    m_searchCombo->setGeometry(twipsRect(600, 60, 3612, 315));
    // Named for what it is, also its text field, which a reader would otherwise name after the last query.
    m_searchCombo->setAccessibleName(QStringLiteral("Search"));
    m_searchCombo->lineEdit()->setAccessibleName(QStringLiteral("Search"));

    m_search = placedButton(QStringLiteral("Search"), QStringLiteral("Search"), twipsRect(4380, 60, 735, 315), this);
    m_search->setDefault(true);
    m_command1 =
        placedButton(QStringLiteral("Command1"), QStringLiteral("Cancel"), twipsRect(4380, 600, 735, 315), this);

    m_image1 = new StretchedPicture(QStringLiteral("Image1"), QStringLiteral("binoculars"), this);
    m_image1->setGeometry(twipsRect(60, 60, 400, 350));

    connect(m_search, &QPushButton::clicked, this, &ZopSearch::Search_Click);
    connect(m_command1, &QPushButton::clicked, this, &ZopSearch::Command1_Click);

    m_searchCombo->setFocus();
    // Needs the combo box, so it runs after the widgets are built.
    Form_Load();
}

// Adds to what the box already holds and does not clear it; Search_Click() relies on this to keep
// the new query on top.
void ZopSearch::appendStoredHistory() {
    const int count = ClampCount(ReadSettingInt(Key::Searches));
    for (int k = 1; k <= count; ++k)
        m_searchCombo->addItem(QString::fromStdString(ReadSetting({Key::Search, k})));
}

// The latest query is preselected. With no history the text field stays empty.
void ZopSearch::Form_Load() {
    appendStoredHistory();
    if (m_searchCombo->count() > 0)
        m_searchCombo->setCurrentIndex(0);
}

void ZopSearch::Search_Click() {
    // Read first, because clear() also empties the text field.
    const QString query = m_searchCombo->currentText();
    m_searchCombo->clear();
    m_searchCombo->addItem(query);
    appendStoredHistory();
    m_searchCombo->setCurrentIndex(0);

    // The history is stored before the browser is asked, so a failed request still keeps the query.
    const int n = std::min(m_searchCombo->count(), MaxSearches);
    // The old entries are already in the box, so overwriting their keys loses nothing. With nine
    // read back, the box holds ten, n is 9 and the oldest is not written again. Entries are not
    // compared, so a repeated query takes another place.
    for (int k = 1; k <= n; ++k)
        WriteSetting({Key::Search, k}, m_searchCombo->itemText(k - 1).toStdString());
    // Written after the entries it counts.
    WriteSetting(Key::Searches, n);

    m_agent.OpenUrl(m_agent.searchUrlPrefix() + searchText(query));
    done(DialogHidden);
}

void ZopSearch::Command1_Click() {
    done(DialogDiscarded);
}

QString ZopSearch::searchText(const QString& query) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray text;
    for (const char c : query.toUtf8()) {
        // Where char is signed, bytes from 0x80 up are negative and would give a negative index
        // into hex. As unsigned, 0xC3 splits into 12 and 3, giving "%C3"; a typed "+" becomes
        // "%2B" and stays distinct from a blank.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain)
            text += c;
        else if (byte == ' ')
            text += '+';
        else
            text += QByteArray{"%"} + hex[byte >> 4] + hex[byte & 0xF];
    }
    return QString::fromLatin1(text);
}

void ZopSearch::closeEvent(QCloseEvent* event) {
    // The title bar's close is Cancel.
    Command1_Click();
    event->accept();
}

void ZopSearch::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_searchCombo->setFocus();
}
