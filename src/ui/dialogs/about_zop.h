#pragma once
// "About Roamling": logo, version, home page and contact. OK hides it.

#include <QDialog>

class AboutZop : public QDialog {
    Q_OBJECT
public:
    explicit AboutZop(const QString& homeUrl, QWidget* parent = nullptr);
};
