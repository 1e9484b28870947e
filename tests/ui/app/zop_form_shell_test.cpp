// What the agent window does for the program around it: coming to the front when a later start asks, and handing
// links the browser refuses to the desktop.
#include "../main/zop_form_fixture.h"

#include "ui/platform/topmost.h"
#include "url_catcher.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

namespace {

// A browser that, like Chromium, refuses mail links and leaves them to the desktop.
class RefusingTransport : public FakeTransport {
public:
    using FakeTransport::FakeTransport;
    // A mail link goes to the desktop and never reaches the base class, so it is missing from
    // openedUrls, and the test can tell the two ways apart.
    void openUrl(const QString& url) override {
        if (url.startsWith(QLatin1String("mailto:")))
            openOnDesktop(url);
        else
            FakeTransport::openUrl(url);
    }
};

using ZopFormShellTest = ZopFormTest;

TEST_F(ZopFormShellTest, bringToFront_activatesTheWindowAndPutsItBackOnTop) {
    startShown(BaseIni);
    QWidget other;
    other.setObjectName(QStringLiteral("Other"));
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Takes the window out of the topmost band, so the flag checked at the end can only come from
    // bringToFront.
    setTopmost(form.get(), false);

    form->bringToFront();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ZopFormShellTest, bringToFront_whileADialogIsOpen_raisesTheDialogAndLeavesTheBandAlone) {
    startShown(BaseIni);
    // Both start with the value that fails the checks below, so a callback that never ran cannot
    // pass the test.
    bool dialogActive = false;
    bool windowTopmost = true;
    // Must be arranged before the press: the button opens a modal dialog, and the callback has to
    // run while that dialog is still open. The results are kept in locals and checked once it has
    // closed.
    closeNextModal([&](QWidget* modal) {
        form->bringToFront();
        dialogActive = QTest::qWaitForWindowActive(modal);
        windowTopmost = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    press("SSCommand1");
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogActive);
    EXPECT_FALSE(windowTopmost) << "the window returns to the band when its dialog closes, not before";
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(ZopFormShellTest, bringToFront_beforeTheWindowIsShown_doesNotShowIt) {
    ASSERT_TRUE(start(BaseIni));
    form->bringToFront();
    // Gives a show that was merely queued the chance to happen before the window is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ZopFormShellTest, refusedMailLink_goesToTheDesktopHandler) {
    dir.write(BaseIni);
    // The plain pointer is taken before the transport is moved into the form, which owns it from
    // then on. It is valid only as long as the form lives.
    form = std::make_unique<ZopForm>([this](const QString&, const QString&, QObject* parent) {
        auto transport = std::make_unique<RefusingTransport>(parent);
        fake = transport.get();
        return std::unique_ptr<BrowserTransport>(std::move(transport));
    });
    form->setBrowserDetector([] { return QString(); }); // "/opt/browser" holds none
    ASSERT_TRUE(form->Form_Load());
    UrlCatcher catcher;
    // Qt calls the catcher's slot "open" instead of starting a mail program. The table of handlers
    // belongs to the whole process, so the entry is removed again after settle() has let both
    // links arrive.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");

    form->OpenUrl(QStringLiteral("mailto:bob@example.org"));
    form->OpenUrl(QStringLiteral("http://a.example/"));
    settle();
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("mailto:bob@example.org"))});
    EXPECT_EQ(fake->openedUrls, QStringList{QStringLiteral("http://a.example/")});
}

} // namespace
