// The settings window (offscreen, its real worker and connection) against the
// hostile slave as the user's COM1: a module that answers twice and an
// adapter that echoes. No cell may show a value the module does not hold
// (every register holds its own address).
#include "hostile/hostilerig.h"
#include "serial/porttable.h"
#include "settings/grid/gridmodel.h"
#include "settings/window/settingswindow.h"
#include "widgets/linksettings.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace hostile;

Q_DECLARE_METATYPE(hostile::Expect)

namespace {

constexpr int kWaitMs = 30000; // a loaded two-core machine, retries on a silent line

} // namespace

class HostileSettings : public QObject {
    Q_OBJECT

private slots:
    void readAllAndWrite_data();
    void readAllAndWrite();
};

void HostileSettings::readAllAndWrite_data()
{
    QTest::addColumn<QStringList>("slaveArgs");
    QTest::addColumn<Expect>("expect");
    QTest::newRow("polite") << QStringList{} << Expect::Right;
    QTest::newRow("twice, 5 ms later") << QStringList{QStringLiteral("--twice"), QStringLiteral("5")} << Expect::TwoAnswers;
    QTest::newRow("echo, module behind") << QStringList{QStringLiteral("--echo")} << Expect::Right;
    QTest::newRow("echo, no module") << QStringList{QStringLiteral("--echo"), QStringLiteral("--mute")} << Expect::NoReply;
}

// Read all: every cell the window calls known holds its register's address;
// then, where the module answers once, an edit of k:1 is written and read back.
void HostileSettings::readAllAndWrite()
{
    QFETCH(QStringList, slaveArgs);
    QFETCH(Expect, expect);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    e2e::SimProcess slave(SlaveProgram(), slaveArgs);
    QVERIFY2(slave.start(), qPrintable(slave.error()));
    qputenv("CORVANE_PORTS", slave.path().toLocal8Bit());
    ReloadPortTable();
    const QString ini = dir.filePath(QStringLiteral("settings.ini"));
    auto w = std::make_unique<settingswindow::SettingsWindow>(
        [ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
    w->setConfirm([](const QString &) { return true; });
    w->show();
    widgets::LinkSettings link;
    link.port = 1;
    w->setLink(link);
    w->connectLink();
    QVERIFY(QTest::qWaitFor([&] { return w->linkConnected(); }, kWaitMs));

    QSignalSpy read(w.get(), &settingswindow::SettingsWindow::readFinished);
    w->readAll();
    QVERIFY(read.count() > 0 || read.wait(kWaitMs));

    Verdict v;
    QStringList why;
    for (grid::GridModel *m : {w->channels(), w->relays(), w->moduleGrid()}) {
        for (int r = 0; r < m->rowCount(); ++r) {
            for (int c = 0; c < m->columnCount(); ++c) {
                const grid::Cell &cell = m->cell(r, c);
                if (!cell.item)
                    continue;
                const QString name = QString::fromLatin1(cell.item->name);
                if (!cell.known) {
                    ++v.absent;
                    why << cell.why;
                    continue;
                }
                const int reg = RegisterOf(name, cell.index + 1);
                v.see(reg >= 0 && cell.raw == reg, QStringLiteral("%1:%2 shows 0x%3").arg(name).arg(cell.index + 1).arg(cell.raw, 4, 16, QLatin1Char('0')));
            }
        }
    }
    const QString what = QStringLiteral("%1\nmessage: %2\nreport: %3\nslave log (tail):\n%4")
                             .arg(v.text(), w->messageText(), w->reportText(), slave.output().right(1000));
    QVERIFY2(v.wrong == 0, qPrintable(QStringLiteral("a wrong value is shown: ") + what));
    if (expect == Expect::NoReply) {
        QVERIFY2(v.right == 0 && v.absent > 0, qPrintable(what));
        return;
    }
    if (expect == Expect::TwoAnswers) {
        // In the window's language: the Chinese window says it as 两个应答.
        const QString told = w->messageText() + w->reportText() + why.join(QLatin1Char('\n'));
        QVERIFY2(told.contains(QLatin1String("answered twice")) || told.contains(QStringLiteral("两个应答")),
                 qPrintable(what));
        return;
    }
    QVERIFY2(v.absent == 0 && v.right > 0, qPrintable(what));

    // k:1 from 0x0604 to 1000, written and read back.
    grid::GridModel *channels = w->channels();
    QVERIFY(channels->setData(channels->find(QStringLiteral("k"), 0), QStringLiteral("1000"), Qt::EditRole));
    QSignalSpy written(w.get(), &settingswindow::SettingsWindow::writeFinished);
    w->writeEdits();
    QVERIFY(written.count() > 0 || written.wait(kWaitMs));
    const QModelIndex k1 = channels->find(QStringLiteral("k"), 0);
    const grid::Cell &cell = channels->cell(k1.row(), k1.column());
    QVERIFY2(cell.mark == grid::Mark::Written && cell.raw == 1000, qPrintable(w->reportText()));
    w->disconnectLink();
    QVERIFY(QTest::qWaitFor([&] { return !w->busy(); }, kWaitMs));
    w.reset();
    Image image;
    QCOMPARE(image.applyLog(slave.output()), (QHash<int, int>{{0x0604, 1000}}));
}

QTEST_MAIN(HostileSettings)
#include "test_hostile_settings.moc"
