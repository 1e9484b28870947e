#pragma once
// "ZopMail": an address for a new mail message. Create hides it; Cancel discards it.

#include <QDialog>

class AgentWindow;

class ZopMail : public QDialog {
    Q_OBJECT
public:
    explicit ZopMail(AgentWindow& agent, QWidget* parent = nullptr);

private:
    AgentWindow& m_agent;
};
