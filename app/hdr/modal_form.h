#pragma once
// A dialog that is one shared instance and is loaded by each modal show:
// its load handler runs when it is shown, Unload hides it and ends the
// modal show, and closing it by its frame runs the form's own close-box
// handling before it unloads. Each load starts with the keyboard where a
// fresh form has it, and with the form's OK (btnOK) as the default button
// unless the form names another.
#include <QDialog>
#include <QPointer>

#include "platform/running_work.h"

class QPushButton;

namespace vm::hdr {

class ModalForm : public QDialog, public vm::platform::RunningWork {
    Q_OBJECT
public:
    explicit ModalForm(const QString& name, QWidget* parent = nullptr);
    ~ModalForm() override;

    bool isFormLoaded() const { return loaded_; }
    void Unload();

    // A run that refuses closing is the form's running work; a form whose
    // run can be given up says how.
    bool workRuns() const override { return closeRefused(); }
    void giveUpWork() override {}

protected:
    virtual void Form_Load() = 0;
    // The frame's close button (and Escape); nothing by default.
    virtual void Form_CloseBox() {}
    // A form whose run pumps messages stays open until the run ends: its
    // buffers and the run's state must outlive the run.
    virtual bool closeRefused() const { return false; }

    // Heights and positions in the forms' twips.
    void setHeightTwips(int twips);
    int heightTwips() const;

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void startWithFirstDefault();

    bool loaded_ = false;
    bool everLoaded_ = false;
    QPointer<QPushButton> namedDefault_;  // the default the form set itself, else its OK
    bool loading_ = false;
    bool unloadedWhileLoading_ = false;
};

}  // namespace vm::hdr
