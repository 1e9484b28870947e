// Builds the application and the agent window; everything else lives in the libraries.
#include "ui/main/zop_form.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Wayland lets no client stay on top or place itself: run through XWayland when an X display is there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("roamling"));
    QApplication::setApplicationVersion(QStringLiteral(ROAMLING_VERSION));

    ZopForm form;
    if (!form.Form_Load())
        return 1;
    form.show();
    return QApplication::exec();
}
