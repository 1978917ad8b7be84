// The shared dialogs' layer: a form is one object for the whole session, and
// each load starts with the keyboard where a fresh form has it and with its
// OK as the default button, whichever button ended the load before and
// whichever button comes first in the tab order.
#include "hdr/modal_form.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "hang_guard.h"
#include "platform/modal.h"
#include "platform/testing/scripted.h"

using vm::platform::showModal;
using vm::platform::testing::ScriptedModal;

namespace {

// A form as the dialogs build theirs: a field first, then Durchsuchen, OK
// (named btnOK) and Abbrechen, each button recording its press and unloading
// the form. Its load puts Durchsuchen before OK in the tab order when
// browsing comes first, as the bracket loader does without open windows and
// as Vorschau stands before OK in the batch's HDR settings.
class ButtonsForm : public vm::hdr::ModalForm {
public:
    explicit ButtonsForm(bool namedDefault) : ModalForm(QStringLiteral("frmButtons")) {
        field = new QLineEdit(this);
        field->setGeometry(10, 10, 120, 24);
        browse = button("Durchsuchen", 42);
        ok = button("OK", 10);
        ok->setObjectName(QStringLiteral("btnOK"));
        cancel = button("Abbrechen", 74);
        if (namedDefault) ok->setDefault(true);
        resize(240, 110);
    }
    QLineEdit* field;
    QPushButton* browse;
    QPushButton* ok;
    QPushButton* cancel;
    bool browseFirst = false;
    QStringList pressed;

protected:
    void Form_Load() override {
        browse->setEnabled(browseFirst);
        if (browseFirst)
            setTabOrder(browse, ok);
        else
            setTabOrder(ok, browse);
    }

private:
    QPushButton* button(const QString& caption, int top) {
        auto* b = new QPushButton(caption, this);
        b->setGeometry(140, top, 90, 26);
        connect(b, &QPushButton::clicked, this, [this, caption] {
            pressed << caption;
            Unload();
        });
        return b;
    }
};

}  // namespace

class ModalFormTest : public QObject {
    Q_OBJECT
private slots:
    // Abbrechen, clicked or reached by Tab and pressed by Space, ends one
    // load; Return at the next load presses OK, as at the first.
    void everyLoadStartsWithTheFirstDefault_data() {
        QTest::addColumn<bool>("namedDefault");  // the form sets OK as its default
        QTest::addColumn<bool>("byKeys");
        QTest::addColumn<bool>("firstBrowses");  // the first load has Durchsuchen first
        QTest::newRow("OK by its name, clicked") << false << false << false;
        QTest::newRow("named by the form, clicked") << true << false << false;
        QTest::newRow("OK by its name, by keys") << false << true << false;
        QTest::newRow("first load in another tab order") << false << false << true;
        QTest::newRow("named, first load in another tab order") << true << false << true;
    }
    void everyLoadStartsWithTheFirstDefault() {
        QFETCH(bool, namedDefault);
        QFETCH(bool, byKeys);
        QFETCH(bool, firstBrowses);
        ScriptedModal modal;
        QWidget owner;  // takes the keyboard back between the loads, as the main window does
        owner.show();
        auto backToOwner = [&owner] {
            owner.activateWindow();
            QVERIFY2(QTest::qWaitForWindowActive(&owner, vmtest::kSignMs),
                     "the owner window did not become active");
        };
        backToOwner();
        ButtonsForm form(namedDefault);
        auto press = [](QDialog& d, Qt::Key key) {
            QVERIFY2(QTest::qWaitForWindowActive(&d, vmtest::kSignMs), "the dialog did not become active");
            QTest::keyClick(QApplication::focusWidget(), key);
        };
        for (int load = 0; load < 3; ++load) {
            form.browseFirst = firstBrowses && load == 0;
            modal.onShow("frmButtons", [&](QDialog& d) {
                QVERIFY2(QTest::qWaitForWindowActive(&d, vmtest::kSignMs),
                         "the dialog did not become active");
                QCOMPARE(QApplication::focusWidget(), form.field);
                for (QPushButton* b : {form.browse, form.ok, form.cancel})
                    QVERIFY2(b->isDefault() == (b == form.ok), qPrintable(b->text()));
                if (!byKeys) {
                    QTest::mouseClick(form.cancel, Qt::LeftButton);
                    return;
                }
                for (int tabs = 0; tabs < 4 && QApplication::focusWidget() != form.cancel; ++tabs)
                    press(d, Qt::Key_Tab);
                press(d, Qt::Key_Space);
            });
            showModal(form, &owner);
            backToOwner();
            form.browseFirst = false;
            modal.onShow("frmButtons", [&](QDialog& d) { press(d, Qt::Key_Return); });
            showModal(form, &owner);
            backToOwner();
        }
        QCOMPARE(form.pressed, QStringList({"Abbrechen", "OK", "Abbrechen", "OK", "Abbrechen", "OK"}));
    }

    // With Durchsuchen before OK in the tab order, Return in the first field
    // presses OK. A button that has the keyboard takes Return while it has
    // it, and gives it back to OK when the keyboard moves on.
    void aFocusedButtonHasReturnWhileItHasTheKeyboard() {
        ScriptedModal modal;
        QWidget owner;
        owner.show();
        ButtonsForm form(false);
        auto press = [](QDialog& d, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QVERIFY2(QTest::qWaitForWindowActive(&d, vmtest::kSignMs), "the dialog did not become active");
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        };
        const QList<QList<Qt::Key>> ways = {
            {Qt::Key_Return},                                // in the field
            {Qt::Key_Tab, Qt::Key_Return},                   // on Durchsuchen
            {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return},  // on Durchsuchen and back to the field
        };
        for (const QList<Qt::Key>& keys : ways) {
            owner.activateWindow();
            QVERIFY2(QTest::qWaitForWindowActive(&owner, vmtest::kSignMs),
                     "the owner window did not become active");
            form.browseFirst = true;
            modal.onShow("frmButtons", [&](QDialog& d) {
                for (Qt::Key key : keys) {
                    press(d, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                    if (key == Qt::Key_Tab) QVERIFY(form.browse->isDefault() && !form.ok->isDefault());
                    if (key == Qt::Key_Backtab) QVERIFY(form.ok->isDefault() && !form.browse->isDefault());
                }
            });
            showModal(form, &owner);
        }
        QCOMPARE(form.pressed, QStringList({"OK", "Durchsuchen", "OK"}));
    }
};

QTEST_MAIN(ModalFormTest)
#include "modal_form_test.moc"
