#pragma once
// frmFirstScreen: the start overview, a child window of the main window that
// shows the two ways of working with their menu commands, and opens the help.
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

class QMdiArea;

class frmFirstScreen : public QWidget {
    Q_OBJECT
public:
    explicit frmFirstScreen(QWidget* parent = nullptr);
    ~frmFirstScreen() override;

    // Shows the overview as a child window of area, modeless, or brings the
    // one already open forward. Returns it.
    static frmFirstScreen* Show(QMdiArea* area);

    QPushButton* btnHelp = nullptr;
    QPushButton* cmdTutorial = nullptr;
    QPushButton* cmdManual = nullptr;
    QCheckBox* chkShow = nullptr;

    void btnHelp_Click();
    void cmdTutorial_Click();
    void cmdManual_Click();
    // The user's choice whether the overview comes at start-up: stored, then
    // the overview closes.
    void chkShow_Click();

    QSize sizeHint() const override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* content_ = nullptr;  // the texts and buttons, scrolled where the window is smaller
};
