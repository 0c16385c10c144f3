// The settings window end to end on corvane-sim over a pty: read all against
// corvane-cli's read of the same module, edits written through the restore job
// as the simulator's log shows them, backup files with corvane-cli diff, values
// the module's rules refuse, a module that stops answering, a silent one.
#include "settingsrig.h"

#include "support/windowharness.h"

#include "items/reads.h"
#include "whole/modulereader.h"

#include "settings/window/writereport.h"
#include <QAbstractButton>
#include <QFile>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>

using grid::Mark;
using settingstest::Cli;
using settingstest::Dump;
using settingstest::kWaitMs;
using settingstest::Rig;

namespace {

// The items whose value changes by itself: compared as numbers, not as texts.
bool Live(const QString &item)
{
    return item == QLatin1String("temp") || item == QLatin1String("raw") || item == QLatin1String("resistance")
           || item == QLatin1String("device-temp");
}

} // namespace

class TestSettingsE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig_;

    bool startRig(const QStringList &simArgs = {})
    {
        rig_ = std::make_unique<Rig>(simArgs);
        QString error;
        if (!rig_->start(&error)) {
            qWarning() << "simulator:" << error;
            return false;
        }
        return true;
    }

private slots:
    void cleanup()
    {
        if (QTest::currentTestFailed() && rig_) {
            qWarning().noquote() << "message:" << rig_->w()->messageText() << "\nreport:\n"
                                 << rig_->w()->reportText() << "\nsimulator log (end):\n"
                                 << rig_->log().right(3000);
        }
        if (rig_ && rig_->w()) {
            rig_->answer(true);
            rig_->w()->discardChanges();
        }
        rig_.reset();
    }

    // Every cell equals corvane-cli read all --json of the same simulator; the
    // live values (temperatures, raw, resistance) agree as far as a second apart allows.
    void readAllEqualsTheCommandLine()
    {
        QVERIFY(startRig());
        const e2e::ProgramRun cli = Cli(rig_->path(), {QStringLiteral("read"), QStringLiteral("--json"), QStringLiteral("all")});
        QVERIFY2(cli.finished && cli.exitCode == 0, qPrintable(Dump(cli)));
        const QJsonArray list = QJsonDocument::fromJson(cli.out.toUtf8()).object().value(QStringLiteral("items")).toArray();
        QVERIFY(!list.isEmpty());

        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        int compared = 0;
        for (const QJsonValue v : list) {
            const QJsonObject o = v.toObject();
            const QString item = o.value(QStringLiteral("item")).toString();
            const int n = o.contains(QStringLiteral("channel")) ? o.value(QStringLiteral("channel")).toInt()
                                                                : o.value(QStringLiteral("relay")).toInt(1);
            const QString expected = o.value(QStringLiteral("value")).toString();
            QVERIFY2(rig_->gridOf(item), qPrintable(item));
            const grid::Cell &c = rig_->cell(item, n - 1);
            QVERIFY2(c.known && c.mark == Mark::None, qPrintable(item + rig_->tip(item, n - 1)));
            const QString shown = rig_->text(item, n - 1);
            if (!Live(item) || shown == expected || expected == module::kErrorText || shown == module::kErrorText) {
                QVERIFY2(shown == expected, qPrintable(QStringLiteral("%1:%2 shows %3, corvane-cli %4").arg(item).arg(n).arg(shown, expected)));
            } else {
                bool a = false, b = false;
                const double x = shown.toDouble(&a), y = expected.toDouble(&b);
                QVERIFY2(a && b && qAbs(x - y) <= qMax(5.0, qAbs(y) * 0.2),
                         qPrintable(QStringLiteral("%1:%2 shows %3, corvane-cli %4").arg(item).arg(n).arg(shown, expected)));
            }
            ++compared;
        }
        QCOMPARE(compared, int(items::AllReadable().size()));
        // The same runs as the command line: one read per run.
        const QVector<items::Run> runs = items::PlanRuns(items::RegistersFor(items::AllReadable()));
        const auto reads = settingstest::ReadsIn(rig_->log());
        for (const items::Run &run : runs)
            QVERIFY2(reads.count({run.address, run.count}) >= 2, qPrintable(QString::number(run.address, 16)));
    }

    // K of CH3 and the relay 2 upper limit: one write each, read back, marked written.
    void editsAreWrittenAndReadBack()
    {
        QVERIFY(startRig());
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        const QString k = rig_->text(QStringLiteral("k"), 2) == QLatin1String("1234") ? QStringLiteral("4321")
                                                                                       : QStringLiteral("1234");
        QVERIFY(rig_->w()->channels()->setData(rig_->at(QStringLiteral("k"), 2), k));
        QVERIFY(rig_->w()->relays()->setData(rig_->at(QStringLiteral("relay-high"), 1), QStringLiteral("55.5")));
        QCOMPARE(rig_->marked(Mark::Edited), (QStringList{QStringLiteral("k:3"), QStringLiteral("relay-high:2")}));
        QVERIFY(rig_->tip(QStringLiteral("k"), 2).contains(QStringLiteral("未写入")));

        const qsizetype from = rig_->log().size();
        QVERIFY(rig_->write());
        const QString log = rig_->log().mid(from);
        const auto writes = settingstest::WritesIn(log);
        const int kAddress = module::reg::KValue + 2, highAddress = module::reg::RelayUpper + 1;
        QCOMPARE(writes.size(), 2);
        int kWrites = 0, highWrites = 0;
        for (const settingstest::Written &w : writes) {
            // A write of K's run of twelve counts as the write of K.
            kWrites += w.address == kAddress || (w.function == 16 && w.address == module::reg::KValue);
            highWrites += w.address == highAddress;
        }
        QCOMPARE(kWrites, 1);
        QCOMPARE(highWrites, 1);
        // Read back after the writes: reads that cover both registers.
        const auto readBacks = settingstest::ReadsIn(settingstest::AfterLastWrite(log));
        auto covered = [&readBacks](int address) {
            for (const auto &r : readBacks) {
                if (address >= r.first && address < r.first + r.second)
                    return true;
            }
            return false;
        };
        QVERIFY2(covered(kAddress) && covered(highAddress), qPrintable(log));

        QCOMPARE(rig_->marked(Mark::Written), (QStringList{QStringLiteral("k:3"), QStringLiteral("relay-high:2")}));
        QCOMPARE(rig_->text(QStringLiteral("k"), 2), k);
        QCOMPARE(rig_->text(QStringLiteral("relay-high"), 1), QStringLiteral("55.5"));
        QVERIFY(!rig_->w()->hasEdits());

        // The module holds them: corvane-cli reads them so.
        QVERIFY(rig_->disconnect());
        const e2e::ProgramRun cli = Cli(rig_->path(), {QStringLiteral("read"), QStringLiteral("--quiet"), QStringLiteral("k:3"), QStringLiteral("relay-high:2")});
        QVERIFY2(cli.exitCode == 0, qPrintable(Dump(cli)));
        QCOMPARE(cli.out, k + QStringLiteral("\n55.5\n"));
    }

    // Save, corvane-cli diff equal; a file with three differences opens as three
    // edits, which written make the module equal to the file.
    void filesSaveOpenAndDiff()
    {
        QVERIFY(startRig());
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        const QString saved = rig_->file(QStringLiteral("module.json"));
        QVERIFY2(rig_->w()->saveTo(saved), qPrintable(rig_->w()->messageText()));
        QVERIFY(rig_->disconnect());
        e2e::ProgramRun diff = Cli(rig_->path(), {QStringLiteral("diff"), saved});
        QVERIFY2(diff.exitCode == 0, qPrintable(Dump(diff)));

        // Three values changed in the file, one of them a communication setting
        // that is left out unless asked for.
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        QJsonObject values = root.value(QStringLiteral("values")).toObject();
        auto change = [&values](const QString &item, int index, const QString &text, int raw) {
            QJsonArray list = values.value(item).toArray();
            list[index] = QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("raw"), raw}};
            values.insert(item, list);
        };
        change(QStringLiteral("k"), 0, QStringLiteral("777"), 777);
        change(QStringLiteral("offset"), 4, QStringLiteral("1.5"), 15);
        change(QStringLiteral("relay-low"), 5, QStringLiteral("-2"), 0x10000 - 20);
        values.insert(QStringLiteral("baud"), QJsonObject{{QStringLiteral("text"), QStringLiteral("19200")}, {QStringLiteral("raw"), 6}});
        root.insert(QStringLiteral("values"), values);
        const QString other = rig_->file(QStringLiteral("other.json"));
        QFile o(other);
        QVERIFY(o.open(QIODevice::WriteOnly));
        QVERIFY(o.write(QJsonDocument(root).toJson()) > 0);
        o.close();

        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        QVERIFY2(rig_->w()->compareWith(other), qPrintable(rig_->w()->messageText()));
        QCOMPARE(rig_->marked(Mark::Differs), (QStringList{QStringLiteral("offset:5"), QStringLiteral("k:1"),
                                                           QStringLiteral("relay-low:6"), QStringLiteral("baud:1")}));
        QVERIFY2(rig_->tip(QStringLiteral("k"), 0).contains(QStringLiteral("777")), qPrintable(rig_->tip(QStringLiteral("k"), 0)));

        QVERIFY(rig_->readAll()); // the marks of the comparison go
        QVERIFY(rig_->marked(Mark::Differs).isEmpty());
        QVERIFY2(rig_->w()->openFile(other), qPrintable(rig_->w()->messageText()));
        QCOMPARE(rig_->marked(Mark::Edited), (QStringList{QStringLiteral("offset:5"), QStringLiteral("k:1"),
                                                          QStringLiteral("relay-low:6")}));
        QCOMPARE(rig_->text(QStringLiteral("relay-low"), 5), QStringLiteral("-2.0"));
        QVERIFY(rig_->write());
        QCOMPARE(rig_->marked(Mark::Written).size(), 3);
        QVERIFY(rig_->disconnect());
        diff = Cli(rig_->path(), {QStringLiteral("diff"), other});
        // Equal but for the baud rate, which was not asked for.
        QVERIFY2(diff.exitCode == 1 && diff.out.contains(QStringLiteral("baud")) && !diff.out.contains(QStringLiteral("k:1")),
                 qPrintable(Dump(diff)));
        QFile::remove(other);
        values.insert(QStringLiteral("baud"), QJsonObject{{QStringLiteral("text"), QStringLiteral("9600")}, {QStringLiteral("raw"), 5}});
        root.insert(QStringLiteral("values"), values);
        QVERIFY(o.open(QIODevice::WriteOnly));
        QVERIFY(o.write(QJsonDocument(root).toJson()) > 0);
        o.close();
        diff = Cli(rig_->path(), {QStringLiteral("diff"), other});
        QVERIFY2(diff.exitCode == 0, qPrintable(Dump(diff)));
    }

    // Communication settings go last, after a confirmation; then the module
    // restarts and the window reconnects at its new settings. Declined, they
    // stay as edits and the rest is written.
    void communicationSettingsRestartAndReconnect()
    {
        QVERIFY(startRig());
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        grid::GridModel *module = rig_->w()->moduleGrid();
        QVERIFY(module->setData(rig_->at(QStringLiteral("baud"), 0), QStringLiteral("19200")));
        QVERIFY(module->setData(rig_->at(QStringLiteral("address"), 0), QStringLiteral("7")));
        QVERIFY(rig_->w()->channels()->setData(rig_->at(QStringLiteral("b"), 8), QStringLiteral("4444")));

        rig_->answer(false);
        qsizetype from = rig_->log().size();
        QVERIFY(rig_->write());
        QCOMPARE(rig_->questions().size(), 1);
        QVERIFY2(rig_->questions().first().contains(QStringLiteral("重启")), qPrintable(rig_->questions().first()));
        QCOMPARE(settingstest::WritesIn(rig_->log().mid(from)).size(), 1); // b only
        QCOMPARE(rig_->marked(Mark::Written), QStringList{QStringLiteral("b:9")});
        QCOMPARE(rig_->marked(Mark::Edited), (QStringList{QStringLiteral("address:1"), QStringLiteral("baud:1")}));

        rig_->answer(true);
        from = rig_->log().size();
        QVERIFY(rig_->write());
        const QString log = rig_->log().mid(from);
        const auto writes = settingstest::WritesIn(log);
        QVERIFY2(writes.size() == 3 && writes.last().address == module::reg::Restart, qPrintable(log));
        QTRY_VERIFY_WITH_TIMEOUT(rig_->w()->linkConnected() && !rig_->w()->busy(), kWaitMs);
        QVERIFY2(rig_->w()->messageText().contains(QStringLiteral("重新连接")), qPrintable(rig_->w()->messageText()));
        // The window wrote its edits: its report speaks of no file.
        QVERIFY2(rig_->w()->reportText().contains(QStringLiteral("并保存了写入的值")),
                 qPrintable(rig_->w()->reportText()));
        QVERIFY2(!rig_->w()->reportText().contains(QStringLiteral("文件")), qPrintable(rig_->w()->reportText()));
        const widgets::LinkSettings now = rig_->w()->connectionBar()->settings();
        QCOMPARE(now.baud, 19200);
        QCOMPARE(now.station, 7);
        QVERIFY(!rig_->w()->hasEdits());
        // The module answers at its new settings.
        QVERIFY(rig_->readAll());
        QVERIFY(rig_->marked(Mark::ReadFailed).isEmpty());
        QCOMPARE(rig_->text(QStringLiteral("address"), 0), QStringLiteral("7"));
        QCOMPARE(rig_->text(QStringLiteral("baud"), 0), QStringLiteral("19200"));
    }

    // Values the module's rules refuse: refused in the model and in the editor
    // with the rule, and nothing is sent.
    void refusedValuesSendNothing_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rule");
        QTest::newRow("k 70000") << "k" << 2 << "70000" << "1 至 65535 的整数";
        QTest::newRow("b with a fraction") << "b" << 3 << "3950.5" << "1 至 65535 的整数";
        QTest::newRow("conv-high 10000.5") << "conv-high" << 0 << "10000.5" << "-3276.8 至 3276.7";
        QTest::newRow("offset not a number") << "offset" << 1 << "abc" << "-3276.8 至 3276.7";
        QTest::newRow("address 0") << "address" << 0 << "0" << "1 至 247";
        QTest::newRow("enable not an entry") << "enable" << 0 << "7HZ" << "1000HZ";
    }
    void refusedValuesSendNothing()
    {
        QFETCH(QString, item);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, rule);
        QVERIFY(startRig());
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        const QString before = rig_->text(item, index);
        const qsizetype from = rig_->log().size();

        QVERIFY(!rig_->gridOf(item)->setData(rig_->at(item, index), text));
        QCOMPARE(rig_->text(item, index), before);

        // Typed into the cell's editor and committed with Enter.
        grid::GridView *view = item == QLatin1String("address") ? rig_->w()->moduleView() : rig_->w()->channelView();
        view->setCurrentIndex(rig_->at(item, index));
        view->edit(rig_->at(item, index));
        auto *line = view->findChild<QLineEdit *>(QStringLiteral("cellLine"));
        if (line) {
            line->setText(text);
            QTest::keyClick(line, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(rig_->w()->messageText().contains(rule), kWaitMs);
            QVERIFY2(rig_->w()->messageText().contains(text), qPrintable(rig_->w()->messageText()));
        } else {
            // A list's editor offers only the module's entries.
            auto *list = view->findChild<QComboBox *>(QStringLiteral("cellList"));
            QVERIFY(list);
            QCOMPARE(list->findText(text), -1);
            QVERIFY(list->findText(QStringLiteral("1000HZ")) >= 0);
            QTest::keyClick(list, Qt::Key_Escape);
        }
        QCOMPARE(rig_->text(item, index), before);
        QVERIFY(!rig_->w()->hasEdits());
        rig_->w()->writeEdits();
        QVERIFY(!rig_->w()->busy());
        QVERIFY2(settingstest::WritesIn(rig_->log().mid(from)).isEmpty(), qPrintable(rig_->log().mid(from)));
    }

    // The module goes silent after the restore's own read and two writes: the
    // report and the cells tell what was sent, what was not confirmed and what
    // was not sent.
    void moduleThatStopsAnsweringHalfway()
    {
        const int windowRead = int(items::PlanRuns(items::RegistersFor(items::AllReadable())).size());
        const int answered = windowRead + whole::ReadModuleRequests() + 2;
        QVERIFY(startRig({QStringLiteral("--no-reply"), QStringLiteral("--fault-after"), QString::number(answered)}));
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        QVERIFY(rig_->marked(Mark::ReadFailed).isEmpty());
        // In restore order: offset, conv-high, k, b (each its own setting).
        QVERIFY(rig_->w()->channels()->setData(rig_->at(QStringLiteral("offset"), 0), QStringLiteral("2.5")));
        QVERIFY(rig_->w()->channels()->setData(rig_->at(QStringLiteral("conv-high"), 0), QStringLiteral("321.5")));
        QVERIFY(rig_->w()->channels()->setData(rig_->at(QStringLiteral("k"), 0), QStringLiteral("2222")));
        QVERIFY(rig_->w()->channels()->setData(rig_->at(QStringLiteral("b"), 0), QStringLiteral("3333")));
        QVERIFY(rig_->write());

        QCOMPARE(rig_->marked(Mark::Unverified), (QStringList{QStringLiteral("offset:1"), QStringLiteral("conv-high:1")}));
        QCOMPARE(rig_->marked(Mark::Failed), QStringList{QStringLiteral("k:1")});
        QCOMPARE(rig_->marked(Mark::NotWritten), QStringList{QStringLiteral("b:1")});
        QVERIFY(rig_->marked(Mark::Written).isEmpty());
        QVERIFY2(rig_->tip(QStringLiteral("b"), 0).startsWith(QStringLiteral("未写入")), qPrintable(rig_->tip(QStringLiteral("b"), 0)));
        // Unconfirmed and unsent edits stay, to be written again.
        QCOMPARE(rig_->w()->channels()->edits().size(), 4);
        // The report names the items as the grid does, the command-line name in the line's tooltip.
        QVERIFY2(rig_->w()->reportText().contains(QStringLiteral("未写入（1 项）：")), qPrintable(rig_->w()->reportText()));
        QVERIFY2(rig_->w()->reportText().contains(QStringLiteral("  B值 CH1：")), qPrintable(rig_->w()->reportText()));
        const auto *tips = rig_->w()->findChild<settingswindow::LineTips *>();
        QVERIFY(tips);
        const QStringList lines = rig_->w()->reportText().split(QLatin1Char('\n'));
        const int bLine = int(lines.indexOf(QRegularExpression(QStringLiteral("^ +B值 CH1：.*"))));
        QVERIFY(bLine > 0);
        QCOMPARE(tips->tipAt(bLine), QStringLiteral("b:1"));
        // Counted as corvane-cli restore counts it: sent but not read back apart from not confirmed.
        QVERIFY2(rig_->w()->messageText().contains(
                     QStringLiteral("写入 4 项：0 项已写入并读回一致，2 项已写入、未读回，1 项写入未确认，1 项未写入")),
                 qPrintable(rig_->w()->messageText()));
    }

    // A silent module: the window goes on handling events while the read
    // waits on the line, and no cell shows a value, each saying why.
    void silentModuleLeavesTheWindowResponsive()
    {
        QVERIFY(startRig({QStringLiteral("--no-reply")}));
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QSignalSpy done(rig_->w(), &settingswindow::SettingsWindow::readFinished);
        rig_->w()->readAll();
        QVERIFY(rig_->w()->busy());
        bool ticked = false;
        QTimer::singleShot(0, rig_->w(), [&ticked] { ticked = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ticked, kWaitMs);
        QVERIFY2(done.isEmpty(), "the read is still waiting on the line, the window is not");
        QVERIFY(done.wait(kWaitMs));
        QVERIFY(rig_->marked(Mark::None).isEmpty());
        QVERIFY(rig_->marked(Mark::Unread).isEmpty());
        QVERIFY(rig_->text(QStringLiteral("k"), 0).isEmpty());
        QVERIFY2(rig_->tip(QStringLiteral("k"), 0).contains(QStringLiteral("读取失败")), qPrintable(rig_->tip(QStringLiteral("k"), 0)));
    }

    // Cancel: the runs not read yet are not sent, and their cells say so.
    void readAllCancels()
    {
        QVERIFY(startRig());
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QSignalSpy done(rig_->w(), &settingswindow::SettingsWindow::readFinished);
        rig_->w()->readAll();
        rig_->w()->cancelRead();
        QVERIFY(done.wait(kWaitMs));
        QVERIFY2(rig_->w()->messageText().contains(QStringLiteral("取消")), qPrintable(rig_->w()->messageText()));
        const int runs = int(items::PlanRuns(items::RegistersFor(items::AllReadable())).size());
        QVERIFY2(settingstest::ReadsIn(rig_->log()).size() < runs, qPrintable(rig_->log()));
        const QStringList failed = rig_->marked(Mark::ReadFailed);
        QVERIFY(!failed.isEmpty());
        QVERIFY2(rig_->tip(QStringLiteral("resistance"), 11).contains(QStringLiteral("已取消")),
                 qPrintable(rig_->tip(QStringLiteral("resistance"), 11)));
    }

    // A cancelled read after a good one: the cells it did not reach keep
    // their values, marked older; the progress bar stays where it stopped;
    // the save name carries the hardware ID and the station.
    void cancelledReadKeepsOlderValues()
    {
        QVERIFY(startRig());
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        const QString before = rig_->text(QStringLiteral("resistance"), 11);
        QVERIFY(!before.isEmpty());
        QSignalSpy done(rig_->w(), &settingswindow::SettingsWindow::readFinished);
        rig_->w()->readAll();
        rig_->w()->cancelRead();
        QVERIFY(done.wait(kWaitMs));
        QCOMPARE(rig_->text(QStringLiteral("resistance"), 11), before);
        QCOMPARE(rig_->cell(QStringLiteral("resistance"), 11).mark, Mark::Older);
        QVERIFY2(rig_->tip(QStringLiteral("resistance"), 11).contains(QStringLiteral("读到的值")),
                 qPrintable(rig_->tip(QStringLiteral("resistance"), 11)));
        QVERIFY(rig_->marked(Mark::ReadFailed).isEmpty());
        QVERIFY2(rig_->w()->messageText().contains(QStringLiteral("较旧")), qPrintable(rig_->w()->messageText()));
        auto *bar = rig_->w()->findChild<QProgressBar *>(QStringLiteral("prgReadAll"));
        QVERIFY(bar);
        QVERIFY2(bar->value() < bar->maximum(), qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
        // Every value is still known: it saves.
        QVERIFY(rig_->w()->saveTo(rig_->file(QStringLiteral("after-cancel.json"))));
        const QString id = rig_->text(QStringLiteral("id"), 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^corvane-%1-station1-\\d{8}-\\d{6}\\.json$").arg(id))
                     .match(rig_->w()->defaultFileName(false))
                     .hasMatch(),
                 qPrintable(rig_->w()->defaultFileName(false)));
    }

    // The program itself: --port opens connected (the live row's reads reach
    // the module); a value it would not take ends it with a message.
    void commandLineOpensConnected()
    {
        QVERIFY(startRig());
        rig_->closeWindow();
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("CORVANE_PORTS"), rig_->path());

        const e2e::ProgramRun bad = e2e::RunProgram(QStringLiteral(CORVANE_SETTINGS),
                                                    {QStringLiteral("--port"), QStringLiteral("COM1"),
                                                     QStringLiteral("--baud"), QStringLiteral("12345")},
                                                    kWaitMs, env);
        QVERIFY2(bad.finished && bad.exitCode == 1 && bad.err.contains(QStringLiteral("--baud")), qPrintable(Dump(bad)));

        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(CORVANE_SETTINGS), {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--baud"),
                                                   QStringLiteral("9600"), QStringLiteral("--station"), QStringLiteral("1")});
        QVERIFY(p.waitForStarted(kWaitMs));
        const bool read = QTest::qWaitFor([this] { return rig_->log().contains(QStringLiteral("RX 01 03 00 28 00 0C")); }, kWaitMs);
        p.terminate();
        if (!p.waitForFinished(5000))
            p.kill();
        p.waitForFinished(5000);
        QVERIFY2(read, qPrintable(rig_->log()));
    }

    // The port lock: while the main window holds the port, connecting is
    // refused with the holder as its lock file names it, and nothing is sent;
    // once the main window lets go, the port opens.
    void portHeldByTheMainWindowIsRefused()
    {
        QVERIFY(startRig());
        auto holder = std::make_unique<e2e::WindowHarness>(QStringList{rig_->path()});
        QVERIFY(holder->open(1, 9600));
        const qsizetype from = rig_->log().size();
        QSignalSpy changed(rig_->w(), &settingswindow::SettingsWindow::connectionChanged);
        widgets::LinkSettings s;
        s.port = 1;
        rig_->w()->setLink(s);
        rig_->w()->connectLink();
        QVERIFY(changed.count() > 0 || changed.wait(kWaitMs));
        QVERIFY(!rig_->w()->linkConnected());
        const QString said = rig_->w()->messageText();
        QVERIFY2(said.contains(QStringLiteral("串口被其他程序占用")), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("%1，进程 %2").arg(QCoreApplication::applicationName()).arg(QCoreApplication::applicationPid())),
                 qPrintable(said));
        QVERIFY(!rig_->w()->connectionBar()->connected()); // the bar can be edited again
        QCOMPARE(rig_->log().mid(from).count(QStringLiteral(" RX ")), 0);

        holder.reset();
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        QVERIFY(rig_->marked(Mark::ReadFailed).isEmpty());
    }

    // The live temperature row refreshes on its own while connected.
    void liveRowRefreshes()
    {
        QVERIFY(startRig());
        QVERIFY(rig_->connectCom1());
        QSignalSpy live(rig_->w(), &settingswindow::SettingsWindow::liveRefreshed);
        QVERIFY(live.wait(kWaitMs));
        QVERIFY(rig_->cell(QStringLiteral("temp"), 0).known);
        QVERIFY(!rig_->cell(QStringLiteral("k"), 0).known); // only the live row
    }

    // Copy a block as tab-separated text; paste a block: edits, a refused value
    // marked with its rule; Ctrl+Z takes the paste back.
    void copyAndPaste()
    {
        QVERIFY(startRig());
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        grid::GridView *view = rig_->w()->channelView();
        const QModelIndex k1 = rig_->at(QStringLiteral("k"), 0), b2 = rig_->at(QStringLiteral("b"), 1);
        view->selectionModel()->select(QItemSelection(k1, b2), QItemSelectionModel::ClearAndSelect);
        const QString expected = QStringLiteral("%1\t%2\n%3\t%4\n")
                                     .arg(rig_->text(QStringLiteral("k"), 0), rig_->text(QStringLiteral("k"), 1),
                                          rig_->text(QStringLiteral("b"), 0), rig_->text(QStringLiteral("b"), 1));
        QCOMPARE(view->copySelection(), expected);

        const QModelIndex k3 = rig_->at(QStringLiteral("k"), 2);
        view->selectionModel()->select(k3, QItemSelectionModel::ClearAndSelect);
        view->setCurrentIndex(k3);
        const grid::PasteResult r = view->paste(QStringLiteral("100\t200\r\n70000\t5\n"));
        QCOMPARE(r.taken, 3);
        QCOMPARE(r.refused, 1);
        QCOMPARE(rig_->marked(Mark::Edited),
                 (QStringList{QStringLiteral("k:3"), QStringLiteral("k:4"), QStringLiteral("b:4")}));
        QCOMPARE(rig_->marked(Mark::Refused), QStringList{QStringLiteral("b:3")});
        QVERIFY2(rig_->tip(QStringLiteral("b"), 2).contains(QStringLiteral("70000")), qPrintable(rig_->tip(QStringLiteral("b"), 2)));
        QCOMPARE(rig_->text(QStringLiteral("k"), 3), QStringLiteral("200"));

        QTest::keySequence(rig_->w(), QKeySequence::Undo);
        QVERIFY(!rig_->w()->hasEdits());
    }

    // Unwritten edits are never lost silently: disconnecting and closing ask.
    void unwrittenEditsAsk()
    {
        QVERIFY(startRig());
        rig_->pauseLive(true);
        QVERIFY(rig_->connectCom1());
        QVERIFY(rig_->readAll());
        QVERIFY(rig_->w()->channels()->setData(rig_->at(QStringLiteral("k"), 5), QStringLiteral("999")));
        rig_->answer(false);
        QVERIFY(!rig_->w()->disconnectLink());
        QVERIFY(rig_->w()->linkConnected());
        QVERIFY(!rig_->w()->close());
        QVERIFY(rig_->w()->isVisible());
        QCOMPARE(rig_->questions().size(), 2);
        QVERIFY(rig_->questions().at(1).contains(QStringLiteral("1 个未写入")));
        QVERIFY(rig_->w()->hasEdits());
        rig_->answer(true);
        QVERIFY(rig_->w()->close());
        QVERIFY(!rig_->w()->linkConnected());
        QVERIFY(!rig_->w()->hasEdits());

        // The last connection comes back in a new window, not connected.
        rig_->closeWindow();
        rig_->openWindow();
        QVERIFY(!rig_->w()->linkConnected());
        QCOMPARE(rig_->w()->connectionBar()->settings().port, 1);
        QVERIFY(rig_->w()->connectionBar()->settings().device.isEmpty());
    }
};

QTEST_MAIN(TestSettingsE2e)
#include "test_settings_e2e.moc"
