// The page monitor and the two browser endpoints.
#include "zop_form.h"

#include "browser/link_topics.h"
#include "browser/window_info.h"
#include "folders/link_record.h"
#include "link_label.h"
#include "session_list.h"
#include "settings/ini_document.h"
#include "settings/text_codec.h"
#include "settings/url_scheme.h"
#include "ui/platform/accessible_tree.h"
#include "ui/widgets/twips.h"

#include <QTimer>

void ZopForm::buildMonitor() {
    m_grabLabel = new LinkLabel(QStringLiteral("GrabLabel"), this);
    m_grabLabel->setGeometry(twipsRect(420, 660, 4152, 612));
    m_grabLabel->hide();
    m_label1 = new LinkLabel(QStringLiteral("Label1"), this);
    m_label1->setGeometry(twipsRect(1380, 840, 2892, 372));
    m_label1->hide();
    hideFromAccessibility(m_grabLabel);
    hideFromAccessibility(m_label1);

    m_grabTimer = new QTimer(this);
    m_grabTimer->setObjectName(QStringLiteral("GrabTimer"));
    m_grabTimer->setInterval(3000);
}

namespace {

QString boundedPageText(const QString& text) {
    // Cut first, so a reply of megabytes costs no more than a short one: twice the limit in UTF-16 units holds the
    // limit in code points even after the control characters go.
    const std::string clean = LinkRecord::withoutControls(text.left(qsizetype{4} * ini::MaxValueLength).toStdString());
    return QString::fromStdString(std::string(ini::cutCodePoints(clean, ini::MaxValueLength)));
}

} // namespace

void ZopForm::OpenUrl(const QString& url) {
    LinkEndpoint& link = m_label1->endpoint();
    link.LinkTopic = QString::fromLatin1(DdeTopic);
    link.LinkItem = url + QString::fromLatin1(DdeItemSuffix);
    link.LinkMode = LinkEndpoint::Manual;
    link.LinkRequest();
}

void ZopForm::RequestWindowInfo() {
    LinkEndpoint& link = m_grabLabel->endpoint();
    link.LinkTopic = QString::fromLatin1(WindowInfoTopic);
    link.LinkItem = QString::fromLatin1(WindowInfoItem);
    link.LinkMode = LinkEndpoint::Manual;
    link.LinkRequest();
}

void ZopForm::GrabTimer_Timer() {
    if (m_watchPaused)
        return;
    RequestWindowInfo();
}

void ZopForm::GrabLabel_Change() {
    const QString reply = m_grabLabel->text();
    // A reply still on its way when watching was paused is not recorded.
    if (m_watchPaused || reply == LastWindowInfo)
        return;
    // A reply without the expected shape is remembered too, so it is not examined again on every tick.
    LastWindowInfo = reply;
    const std::optional<GrabbedPage> parsed = ParseWindowInfo(reply);
    if (!parsed)
        return;
    // A link from outside, as a drop or an import is: a script or data page is not one to keep.
    if (!IsOutsideLink(parsed->url.left(64).toStdString()))
        return;
    // Cut to what a record stores before it reaches the list, a repaint or the file: a page chooses its own title
    // and address, megabytes of them if it likes.
    const QString title = boundedPageText(parsed->title);
    const QString url = boundedPageText(parsed->url);
    m_grabList->addPage(title, url);
}
