#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "page_suites.h"

namespace orbel {

// The console program itself inside the virtual LAN: start-up in its order, one scan, the
// window saved to a picture, and an orderly end when the window closes. Its log file holds
// every line; standard error the informative ones and above.
class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void consoleStartsScansAndCloses();
};

void TestStartup::consoleStartsScansAndCloses() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString picture = dir.filePath("console.png");
    QProcess console;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELVAN_ORBEL_SCREENSHOT", picture);
    env.insert("XDG_STATE_HOME", dir.path());
    console.setProcessEnvironment(env);
    console.setProcessChannelMode(QProcess::MergedChannels);
    console.start(ZELVAN_ORBEL_PATH, {});
    QVERIFY(console.waitForStarted(10000));
    QVERIFY(console.waitForFinished(60000));
    const QString output = QString::fromUtf8(console.readAll());
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    // What the console printed tells why it failed (a sanitizer's report among it).
    QVERIFY2(console.exitCode() == 0,
             qPrintable(QString("exit code %1:\n%2").arg(console.exitCode()).arg(output.right(20000))));
    QFile logFile(dir.filePath("zelvan-orbel/console.log"));
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(logFile.readAll());

    // Interface selection, transport on its address, broadcast address, then the scan.
    const QString consoleIp = qEnvironmentVariable("ORBEL_LAN_CONSOLE_IP");
    const QString broadcast = qEnvironmentVariable("ORBEL_LAN_BROADCAST");
    const QStringList inOrder = {
        "netstyle:ETHERNET",
        "Interface " + qEnvironmentVariable("ORBEL_LAN_CONSOLE_IF") + ": " + consoleIp +
            ", broadcast " + broadcast,
        "pTargetIp IP:" + consoleIp,
        "Broadcast IP:" + broadcast,
        "---IP is no change---",
        "tTxArray.entryCount:3",
        "screenshot saved",
    };
    qsizetype at = 0;
    for (const QString& line : inOrder) {
        const qsizetype found = logged.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable("missing or out of order: " + line));
        at = found;
    }
    // Each line with its time and level.
    static const QRegularExpression stamped(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (debug|info|warning|error)\b)");
    for (const QString& line : logged.split('\n', Qt::SkipEmptyParts)) {
        QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
    }
    QVERIFY(output.contains("pTargetIp IP:" + consoleIp));
    QVERIFY(output.contains("screenshot saved"));
    QVERIFY(!output.contains("---IP is no change---"));

    const QImage image(picture);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() >= 800 && image.height() >= 450);
}

}  // namespace orbel

ORBEL_PAGE_SUITE(orbel::TestStartup)
#include "test_startup.moc"
