#pragma once
// The Qt window behind a CDialog: turns Qt's events into the dialog's messages.

#include <QWidget>

class CDialog;

class CDialogWindow : public QWidget {
public:
    CDialogWindow(CDialog* dialog, QWidget* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OpenSystemMenu(const QPoint& globalPosition);

    CDialog* m_pDialog;
};
