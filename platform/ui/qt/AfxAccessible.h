#pragma once
// What screen readers learn of the framework's windows beyond what Qt's own widgets tell
// them: the parts a dialog paints itself, and a status line's text.

class QString;
class QWidget;

// A part the dialog paints (an SS_OWNERDRAW static): a widget that draws nothing and takes no
// mouse, so the dialog's own painting and clicks show through, known to the accessibility layer
// as a graphic by its name.
QWidget* AfxCreateDrawnPart(QWidget* parent);
bool AfxIsDrawnPart(const QWidget* widget);

// A dialog's window is known as a dialog by its title.
void AfxMarkDialogWindow(QWidget* window);

// A read-only edit is a status line with no label: it is known by what it says, and a change
// of its text is told as one.
void AfxSetStatusText(QWidget* edit, const QString& text);
