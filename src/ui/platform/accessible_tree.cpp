#include "accessible_tree.h"

#include <QAccessibleWidget>
#include <QWidget>
#include <vector>

namespace {

constexpr const char* HiddenProperty = "roamlingAccessibleHidden";
constexpr const char* FilterProperty = "roamlingAccessibleFilter";

bool marked(const QObject* object, const char* property) {
    return object && object->property(property).toBool();
}

// Qt's generic interface with the marked children taken out: Qt still decides which children count at all, this
// only filters its answer.
class FilteredWidget : public QAccessibleWidget {
public:
    // A window keeps the role a reader expects of one (a frame, named by its caption), not the generic pane's.
    explicit FilteredWidget(QWidget* widget)
        : QAccessibleWidget(widget, widget->isWindow() ? QAccessible::Window : QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QAccessibleInterface*> children = shown();
        return index >= 0 && index < static_cast<int>(children.size()) ? children[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QAccessibleInterface*> children = shown();
        for (size_t i = 0; i < children.size(); ++i) {
            if (children[i] == child)
                return static_cast<int>(i);
        }
        return -1;
    }

private:
    std::vector<QAccessibleInterface*> shown() const {
        std::vector<QAccessibleInterface*> children;
        const int all = QAccessibleWidget::childCount();
        for (int i = 0; i < all; ++i) {
            QAccessibleInterface* c = QAccessibleWidget::child(i);
            if (c && !marked(c->object(), HiddenProperty))
                children.push_back(c);
        }
        return children;
    }
};

// Qt asks for each class of an object in turn, most derived first; only that first question is answered here.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType() || !marked(object, FilterProperty) ||
        className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    return new FilteredWidget(static_cast<QWidget*>(object));
}

} // namespace

void hideFromAccessibility(QWidget* widget) {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed)
    widget->setProperty(HiddenProperty, true);
    QWidget* parent = widget->parentWidget();
    if (!parent || marked(parent, FilterProperty))
        return;
    parent->setProperty(FilterProperty, true);
    // The parent's interface may already exist (building a window raises accessibility events); drop it, so the
    // next question builds the filtering one. Windows are built before they are shown, so no client holds it yet.
    if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(parent))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}
