// Starts the real program the way a user or a file manager does and ends it
// the way the session does at log-out.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

class ProgramLaunchTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithTwoImagesAndShutsDownCleanly();
};

void ProgramLaunchTest::startsWithTwoImagesAndShutsDownCleanly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.filePath("bracket 1.jpg");
    const QString second = dir.filePath("bracket_2.tif");
    for (const QString& path : {first, second}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not really an image");
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(VM_PROGRAM_PATH, {first, second});
    QVERIFY(program.waitForStarted(10000));
    QVERIFY2(!program.waitForFinished(2000), "the program must stay up with its main window");
    QCOMPARE(program.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    // The shut-down ran: the placement is in the settings file.
    QFile settings(dir.filePath("config/Quillmarsh/Velumetric/settings.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    QVERIFY2(text.contains("MainWidth=dword:"), text.constData());
    QVERIFY(text.contains("WindowState=dword:0"));
}

QTEST_GUILESS_MAIN(ProgramLaunchTest)
#include "program_launch_test.moc"
