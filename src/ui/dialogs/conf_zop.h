#pragma once
// "Roamling Configuration": general settings and the two folders. Created once, only ever hidden.

#include <QDialog>

class AgentWindow;

class ConfZop : public QDialog {
    Q_OBJECT
public:
    explicit ConfZop(AgentWindow& agent, QWidget* parent = nullptr);

    // A link added with the main window's add buttons while this dialog exists joins ConfList(n-1) too,
    // so a later Save keeps it.
    void appendLinkRecord(int n, const QString& record);

    bool isLoaded() const { return m_loaded; }

    // Form_Load, SaveBtn_Click, ... are declared by the implementation.
private:
    AgentWindow& m_agent;
    bool m_loaded = false;
};
