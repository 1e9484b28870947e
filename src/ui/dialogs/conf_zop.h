#pragma once
// "Roamling Configuration": general settings and the two folders. Created once, only ever hidden; ends every showing
// with done(DialogHidden). Nothing reaches the settings file or the main window before Save.

#include "settings/roamling_constants.h"

#include <QDialog>
#include <QStringList>
#include <array>
#include <optional>

class AgentWindow;
class DirList;
class DriveList;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRect;
class QTabWidget;

class ConfZop : public QDialog {
    Q_OBJECT
public:
    explicit ConfZop(AgentWindow& agent, QWidget* parent = nullptr);

    // A link added with the main window's add buttons while this dialog exists joins ConfList(n-1) too,
    // so a later Save keeps it.
    void appendLinkRecord(int n, const QString& record);

    bool isLoaded() const { return m_loaded; }

    void Form_Load();
    void NSDrive_Change();
    void NSDir_Change();
    void SaveBtn_Click();
    void Command2_Click();
    void Form_QueryUnload(bool& cancel);
    void ConfList_Click(int Index);
    void AddBtn_Click();
    void ChgBtn_Click();
    void DelBtn_Click();

    // Escape does nothing; leaving goes through Cancel, Save or a close request.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    static QLabel* addLabel(QWidget* parent, const QString& name, const QString& text, const QRect& rect);
    static QLineEdit* addEdit(QWidget* parent, const QString& name, const QRect& rect);
    static void showText(QLineEdit* edit, const QString& text);
    static QPushButton* addButton(QWidget* parent, const QString& name, const QString& text, const QRect& rect);
    void buildGeneral(QWidget* page);
    void buildFolders(QWidget* page);
    void wireHandlers();
    void loadFolders();
    // Stores every folder and updates the main window; adds what could not be stored to failed.
    void saveFolders(QStringList& failed);
    // The panel Add and Change act on: the last one whose name box holds text; -1 for none.
    int panelByName() const;
    // The record typed into panel i, as it will be stored; nullopt (after telling the user) when it cannot be.
    std::optional<QString> typedRecord(int i);
    // The panel Delete acts on: the last one whose list has a selected item; -1 for none.
    int panelBySelection() const;
    void clearPanel(int i);
    void clearSelection(int i);
    // Hides the dialog and ends its exec() with DialogHidden, or tells why it must stay.
    bool leaveUnlessNoPath();

    AgentWindow& m_agent;
    bool m_loaded = false;

    QTabWidget* m_tab = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QGroupBox* m_frame2 = nullptr;
    QLineEdit* m_namIn = nullptr;
    QLineEdit* m_favLabel = nullptr;
    QLineEdit* m_favUrl = nullptr;
    QLineEdit* m_grabTime = nullptr;
    QLineEdit* m_nsPath = nullptr;
    DriveList* m_nsDrive = nullptr;
    DirList* m_nsDir = nullptr;
    QFrame* m_line1 = nullptr;

    std::array<QLineEdit*, FolderCount> m_confCaption{};
    std::array<QListWidget*, FolderCount> m_confList{};
    std::array<QLineEdit*, FolderCount> m_confName{};
    std::array<QLineEdit*, FolderCount> m_confUrl{};
    QPushButton* m_delBtn = nullptr;
    QPushButton* m_chgBtn = nullptr;
    QPushButton* m_addBtn = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_saveBtn = nullptr;
};
