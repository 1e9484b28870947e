#pragma once
// "ZopSearch": a query and the history of the last nine (MaxSearches). Search hides it; Cancel discards it.

#include <QDialog>

class AgentWindow;
class QComboBox;
class QPushButton;
class StretchedPicture;

// How many search texts the history keeps.
inline constexpr int MaxSearches = 9;

class ZopSearch : public QDialog {
    Q_OBJECT
public:
    explicit ZopSearch(AgentWindow& agent, QWidget* parent = nullptr);

    // Fills the history from the settings file; runs once, when the dialog is built.
    void Form_Load();
    // Stores the query at the top of the history, asks the browser for the results, hides the dialog.
    void Search_Click();
    // The "Cancel" button: discards the dialog without searching.
    void Command1_Click();

    // The query as the search service expects it: blank -> "+", anything outside A-Z a-z 0-9 - . _ ~ as %XX of
    // its UTF-8 bytes.
    static QString searchText(const QString& query);

    // Escape does nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void appendStoredHistory();

    AgentWindow& m_agent;
    QComboBox* m_searchCombo = nullptr;
    QPushButton* m_search = nullptr;
    QPushButton* m_command1 = nullptr;
    StretchedPicture* m_image1 = nullptr;
};
