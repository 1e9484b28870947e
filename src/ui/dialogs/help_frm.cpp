#include "help_frm.h"

#include "dialog_result.h"
#include "ui/widgets/picture_button.h"
#include "ui/widgets/twips.h"

#include <QCloseEvent>
#include <QGroupBox>

namespace {

// One legend row: the toolbar button as drawn there (no handler) and the words for it.
struct LegendEntry {
    const char* button;
    int left, top;
    const char* picture;
    const char* label;
    int labelLeft, labelTop, labelWidth, labelHeight;
    const char* caption;
};

constexpr LegendEntry Legend[] = {
    {"FavBtn", 300, 300, "heart", "Label1", 840, 360, 1395, 255, "Favorite Web site"},
    {"NewBtn", 300, 780, "new", "Label2", 840, 840, 1695, 255, "New sites on the Web"},
    {"NewsBtn", 300, 1260, "news", "Label3", 840, 1380, 1995, 255, "World news on the Web"},
    {"SearchBtn", 300, 1740, "binoculars", "Label4", 840, 1800, 1395, 315, "Search the Web"},
    {"SSCommand4", 3000, 300, "envelope", "Label5", 3600, 360, 1455, 255, "Send a mail"},
    {"ToolbarBtn", 3000, 780, "toolbar", "Label6", 3540, 900, 1335, 315, "Toolbar Agent"},
    {"FullScreenBtn", 3000, 1260, "fullscreen", "Label7", 3540, 1380, 1095, 255, "Regular Agent"},
    {"ZopBtn", 3000, 1740, "agent", "Label8", 3540, 1800, 1635, 195, "Agent Home Page"},
    {"SSCommand2", 5400, 300, "spanner", "Label9", 6000, 300, 1635, 255, "Configure the Agent"},
    {"AboutBtn", 5400, 840, "", "Label10", 6000, 900, 1335, 255, "About the Agent"},
    {"SSCommand1", 5400, 1320, "question", "Label11", 5940, 1440, 1695, 255, "This screen"},
};

} // namespace

HelpFrm::HelpFrm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("HelpFrm"));
    setWindowTitle(QStringLiteral("Roamling Help"));
    applyClassicLook(this);
    setFixedSize(twipsSize(7965, 3975));
    move(twipsPoint(1245, 2100));

    // Created first, so it leads the tab order.
    m_command1 = placedButton(QStringLiteral("Command1"), QStringLiteral("OK"), twipsRect(3420, 3480, 855, 375), this);
    m_command1->setDefault(true);

    auto* frame1 = new QGroupBox(QStringLiteral("ToolBar"), this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setGeometry(twipsRect(120, 60, 7755, 2355));
    buildLegend(frame1);

    auto* frame2 = new QGroupBox(QStringLiteral("Configuration"), this);
    frame2->setObjectName(QStringLiteral("Frame2"));
    frame2->setGeometry(twipsRect(120, 2520, 7755, 735));
    placedLabel(QStringLiteral("Label12"), configurationHint(), twipsRect(240, 300, 6195, 315), frame2);

    connect(m_command1, &QPushButton::clicked, this, &HelpFrm::Command1_Click);
    m_command1->setFocus();
}

void HelpFrm::buildLegend(QWidget* frame) {
    for (const LegendEntry& entry : Legend) {
        auto* button = new PictureButton(QString::fromLatin1(entry.button), QString::fromLatin1(entry.picture), frame);
        button->move(twipsPoint(entry.left, entry.top));
        // The picture alone says nothing to a screen reader: the words beside it name the button.
        button->setAccessibleName(QString::fromLatin1(entry.caption));
        // The legend only shows the toolbar's pictures; a press does nothing, so Tab passes them by.
        button->setFocusPolicy(Qt::NoFocus);
        if (!*entry.picture) {
            // The about button has no picture: a red bold "A".
            button->setText(QStringLiteral("A"));
            QPalette red = button->palette();
            red.setColor(QPalette::ButtonText, QColor(255, 0, 0));
            button->setPalette(red);
        }
        // A caption may run on up to the next column of buttons, or the frame's edge.
        const int nextColumn = entry.left < 3000 ? 3000 : (entry.left < 5400 ? 5400 : 0);
        const int room = nextColumn ? twips(nextColumn - entry.labelLeft) - 4 : 0;
        placedLabel(QString::fromLatin1(entry.label), QString::fromLatin1(entry.caption),
                    twipsRect(entry.labelLeft, entry.labelTop, entry.labelWidth, entry.labelHeight), frame, room);
    }
}

std::vector<std::pair<QString, QString>> HelpFrm::legendRows() {
    std::vector<std::pair<QString, QString>> rows;
    for (const LegendEntry& entry : Legend)
        rows.emplace_back(QString::fromLatin1(entry.picture), QString::fromLatin1(entry.caption));
    return rows;
}

QString HelpFrm::configurationHint() {
    return QStringLiteral("Use the configuration dialog to set up the personal folders and your favorite Web site.");
}

void HelpFrm::Command1_Click() {
    done(DialogHidden);
}

void HelpFrm::closeEvent(QCloseEvent* event) {
    // The title bar's close is OK.
    Command1_Click();
    event->accept();
}
