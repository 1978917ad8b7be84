// A Qt test program whose checks fail on purpose, run by
// failure_notes_test.cpp: what the program said during a row comes with
// that row's failure, and only with it.
#include <QtTest>

#include "failure_notes.h"

class FailureNotesChild : public QObject {
    Q_OBJECT

private slots:
    void rows_data() {
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("fails");
        QTest::newRow("passes after a box") << QStringLiteral("the box of a row that passes") << false;
        QTest::newRow("fails after a box") << QStringLiteral("the box of a row that fails") << true;
        QTest::newRow("fails without a box") << QString() << true;
    }
    void rows() {
        QFETCH(QString, said);
        QFETCH(bool, fails);
        if (!said.isEmpty()) vmtest::noteProgramMessage(said.toStdString());
        QVERIFY(!fails);
    }
};

QTEST_GUILESS_MAIN(FailureNotesChild)
#include "failure_notes_qt_child.moc"
