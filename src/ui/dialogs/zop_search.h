#pragma once
// "ZopSearch": a query and the history of the last nine. Search hides it; Cancel discards it.

#include <QDialog>

class AgentWindow;

class ZopSearch : public QDialog {
    Q_OBJECT
public:
    explicit ZopSearch(AgentWindow& agent, QWidget* parent = nullptr);

private:
    AgentWindow& m_agent;
};
