// The shared dialogs' layer: a form is one object for the whole session, and
// each load starts with the keyboard and the default button where a fresh
// form has them, whichever button ended the load before.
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

// A form as the dialogs build theirs: a field first, then Durchsuchen, OK and
// Abbrechen, each button recording its press and unloading the form. Its
// load puts Durchsuchen before OK in the tab order when browsing comes
// first, as the bracket loader does without open windows.
class ButtonsForm : public vm::hdr::ModalForm {
public:
    explicit ButtonsForm(bool namedDefault) : ModalForm(QStringLiteral("frmButtons")) {
        auto* field = new QLineEdit(this);
        field->setGeometry(10, 10, 120, 24);
        browse = button("Durchsuchen", 42);
        ok = button("OK", 10);
        cancel = button("Abbrechen", 74);
        if (namedDefault) ok->setDefault(true);
        resize(240, 110);
    }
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
        QTest::newRow("chosen by Qt, clicked") << false << false << false;
        QTest::newRow("named by the form, clicked") << true << false << false;
        QTest::newRow("chosen by Qt, by keys") << false << true << false;
        QTest::newRow("first load in another tab order") << false << false << true;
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
            QVERIFY(QTest::qWaitForWindowActive(&owner, vmtest::kHangGuardMs));
        };
        backToOwner();
        ButtonsForm form(namedDefault);
        auto press = [](QDialog& d, Qt::Key key) {
            QVERIFY(QTest::qWaitForWindowActive(&d, vmtest::kHangGuardMs));
            QTest::keyClick(QApplication::focusWidget(), key);
        };
        for (int load = 0; load < 3; ++load) {
            form.browseFirst = firstBrowses && load == 0;
            modal.onShow("frmButtons", [&](QDialog& d) {
                QVERIFY(QTest::qWaitForWindowActive(&d, vmtest::kHangGuardMs));
                QPushButton* expected = form.browseFirst && !namedDefault ? form.browse : form.ok;
                for (QPushButton* b : {form.browse, form.ok, form.cancel})
                    QVERIFY2(b->isDefault() == (b == expected), qPrintable(b->text()));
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
};

QTEST_MAIN(ModalFormTest)
#include "modal_form_test.moc"
