#pragma once
// "Roamling Help": a legend of the toolbar. OK hides it.

#include <QDialog>
#include <QString>
#include <utility>
#include <vector>

class QPushButton;

class HelpFrm : public QDialog {
    Q_OBJECT
public:
    explicit HelpFrm(QWidget* parent = nullptr);

    // The "OK" button: hides the screen; the next opening shows it unchanged.
    void Command1_Click();

    // The legend in toolbar order: picture name (empty for the about button's "A") and the words for it; the
    // hint below it.
    static std::vector<std::pair<QString, QString>> legendRows();
    static QString configurationHint();

    // Escape does nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLegend(QWidget* frame);

    QPushButton* m_command1 = nullptr;
};
