#pragma once
// Runs the real dialogs on Qt's offscreen platform. A dialog runs modally as the program
// runs it; a script runs inside its loop once it shows, and every modal window opened from
// there (About box, menus, message boxes, file dialogs) is answered, in order, by the queued
// answers, through the framework's one seam.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

#include "AfxQt.h"
#include "AfxWin.h"

inline QApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "tavrel-test";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        auto* created = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return created;
    }();
    return *application;
}

// Every test in the process has the application before it makes a window or an icon.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override { TestApplication(); }
};
inline testing::Environment* const g_qtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

// What a test saw of one modal window.
struct ModalRecord {
    CModalWindow::Kind kind;
    std::string caption;
    std::string text;
    UINT type = 0;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool ownedByDialog = false;
    Qt::WindowModality modality = Qt::NonModal;
};

class ModalScript {
public:
    using Answer = std::function<void(const CModalWindow&)>;

    ModalScript() { TestApplication(); }
    ~ModalScript() { AfxSetModalResponder(nullptr); }

    // Queues the answer for the next modal window that opens.
    void Then(Answer answer) { m_answers.push_back(std::move(answer)); }

    // Answers the next message box with OK.
    void ThenOk() { Then([](const CModalWindow& window) { window.End(IDOK); }); }

    // Runs dialog modally; script runs once it shows, and must end it.
    INT_PTR Run(CDialog& dialog, std::function<void(CDialog&)> script)
    {
        bool started = false;
        AfxSetModalResponder([&, this](const CModalWindow& window) {
            if (!started && window.dialog == &dialog) {
                started = true;
                // As a window manager would, give the new window the focus.
                if (!QTest::qWaitForWindowActive(AfxWidgetOf(window.hWnd), 200))
                    QApplication::setActiveWindow(AfxWidgetOf(window.hWnd));
                script(dialog);
                return;
            }
            Record(window, dialog);
            if (m_answers.empty()) {
                ADD_FAILURE() << "unexpected modal window: " << window.caption.str() << " " << window.text.str();
                window.End(window.kind == CModalWindow::Menu ? 0 : IDCANCEL);
                return;
            }
            Answer answer = std::move(m_answers.front());
            m_answers.pop_front();
            answer(window);
            // An answer that stopped at a failed assertion must not leave the window open.
            if (testing::Test::HasFatalFailure() && AfxWidgetOf(window.hWnd) && AfxWidgetOf(window.hWnd)->isVisible())
                window.End(window.kind == CModalWindow::Menu ? 0 : IDCANCEL);
        });
        const INT_PTR result = dialog.DoModal();
        AfxSetModalResponder(nullptr);
        EXPECT_TRUE(started) << "the dialog never showed";
        EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " modal window(s) expected but never opened";
        return result;
    }

    const std::vector<ModalRecord>& Seen() const { return m_seen; }

private:
    void Record(const CModalWindow& window, CDialog& dialog)
    {
        ModalRecord record{window.kind, window.caption.str(), window.text.str(), window.type};
        if (auto* box = qobject_cast<QMessageBox*>(AfxWidgetOf(window.hWnd))) {
            record.icon = box->icon();
            record.ownedByDialog = box->parentWidget() == AfxWidgetOf(dialog.GetSafeHwnd()) && AfxWidgetOf(dialog.GetSafeHwnd());
            record.modality = box->windowModality();
        }
        m_seen.push_back(record);
    }

    std::deque<Answer> m_answers;
    std::vector<ModalRecord> m_seen;
};

inline QWidget* Control(CWnd& dialog, int id)
{
    CWnd* control = dialog.GetDlgItem(id);
    return control ? AfxWidgetOf(control->GetSafeHwnd()) : nullptr;
}

inline std::string ControlText(CWnd& dialog, int id)
{
    CString text;
    if (CWnd* control = dialog.GetDlgItem(id))
        control->GetWindowText(text);
    return text.str();
}

inline void Click(CWnd& dialog, int id)
{
    auto* button = qobject_cast<QPushButton*>(Control(dialog, id));
    ASSERT_NE(button, nullptr) << "no push button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
}
