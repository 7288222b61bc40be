/*
 * Marks widgets with Qt properties and installs, once, an accessibility factory that reads them.
 * Screen readers then see a painted part as a graphic and a dialog window as a dialog. For any
 * other widget the factory returns null, so Qt's own factories answer. A status line's text is
 * also set here, with its accessible name kept in step.
 */
#include "AfxAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>
#include <QWidget>

namespace {

constexpr const char* kDrawnPart = "afxDrawnPart";
constexpr const char* kDialogWindow = "afxDialogWindow";

// The class name is ignored; only the two properties decide the role, and an object that is not a
// widget, or has neither property, gets null.
QAccessibleInterface* FrameworkAccessible(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(kDrawnPart).toBool())
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    if (widget->property(kDialogWindow).toBool())
        return new QAccessibleWidget(widget, QAccessible::Dialog);
    return nullptr;
}

void InstallFactory()
{
    // Factories installed later are asked first, so this one is asked before Qt's own.
    static const bool installed = [] {
        // The static's initializer runs once, so the factory is installed at most once however
        // many parts and dialogs are made.
        QAccessible::installFactory(&FrameworkAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

QWidget* AfxCreateDrawnPart(QWidget* parent)
{
    // Installed before the first marked widget exists, so the factory is in place when the
    // accessibility layer first asks about it.
    InstallFactory();
    auto* part = new QWidget(parent);
    part->setProperty(kDrawnPart, true);
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    part->setFocusPolicy(Qt::NoFocus);
    return part;
}

bool AfxIsDrawnPart(const QWidget* widget)
{
    return widget && widget->property(kDrawnPart).toBool();
}

void AfxMarkDialogWindow(QWidget* window)
{
    InstallFactory();
    window->setProperty(kDialogWindow, true);
}

void AfxSetStatusText(QWidget* widget, const QString& text)
{
    auto* edit = static_cast<QLineEdit*>(widget);
    // The line edit tells the text's change itself; the name follows it.
    edit->setText(text);
    // The cursor goes to the start so that a text longer than the field shows its beginning.
    edit->setCursorPosition(0);
    if (edit->isReadOnly())
        edit->setAccessibleName(text);
}
