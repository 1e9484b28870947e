#pragma once
// "Roamling Configuration": general settings and the two folders. Created once, only ever hidden; ends every showing
// with done(DialogHidden). Nothing reaches the settings file or the main window before Save.

#include "folders/folder_store.h"
#include "link_choice.h"

#include <QDialog>
#include <QStringList>
#include <array>
#include <optional>

class AgentWindow;
class DirList;
class DriveList;
class QComboBox;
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
    // What Save runs when the browser choice turns to the user's own browser.
    void setExtensionInstaller(LinkChoice::Installer installer) { m_installExtension = std::move(installer); }

    // Fills the fields from the settings file; runs at the first showing only.
    void Form_Load();
    // The drive list (NSDrive) and directory list (NSDir) choose the browser directory shown in NSPath.
    void NSDrive_Change();
    void NSDir_Change();
    // The "Save" button: stores every field, names what could not be stored, hides the dialog when all was.
    void SaveBtn_Click();
    // The "Cancel" button: hides the dialog, keeping its edits, unless no browser path is set.
    void Command2_Click();
    // A close request: refused (cancel = true) while no browser path is set.
    void Form_QueryUnload(bool& cancel);
    // A link picked in folder list ConfList(Index) fills the name and URL fields below it.
    void ConfList_Click(int Index);
    // The "Add" and "Change" buttons act on the folder whose link-name field is filled (the second when both are),
    // "Delete" on the folder with a selected link; each asks for confirmation first.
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
    // Stores a changed browser choice, setting the extension up first when it is chosen; adds a failure to failed.
    // True when a new choice was stored.
    bool saveBrowserLink(QStringList& failed);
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
    LinkChoice::Installer m_installExtension = InstallExtensionForThisUser;
    // The browser choice as stored ("extension" or "window"), so Save acts only on a change.
    QString m_storedLink;

    QTabWidget* m_tab = nullptr;
    QGroupBox* m_frame1 = nullptr;
    QGroupBox* m_frame2 = nullptr;
    QLineEdit* m_namIn = nullptr;
    QLineEdit* m_favLabel = nullptr;
    QLineEdit* m_favUrl = nullptr;
    QLineEdit* m_grabTime = nullptr;
    QComboBox* m_browserLink = nullptr;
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
