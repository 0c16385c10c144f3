// The settings window through an unplug: the simulator on a pty link is
// killed and a new one comes up on the same link; the window reconnects by
// itself and keeps its unwritten edits for the same module (asks for another
// one), and the edits can be saved to a file that Open and corvane-cli read.
#include "settingsrig.h"

#include "support/ptyhold.h"
#include "support/simprocess.h"

#include <QFile>
#include <csignal>

using settingstest::Cli;
using settingstest::Dump;
using settingstest::kWaitMs;

class TestSettingsUnplug : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<e2e::SimProcess> sim_;
    std::unique_ptr<settingswindow::SettingsWindow> w_;
    QStringList questions_;
    bool answer_ = true;

    QString link() const { return dir_->filePath(QStringLiteral("module")); }
    QString simLog() const
    {
        QFile f(dir_->filePath(QStringLiteral("sim.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    bool startSim(int hardwareId)
    {
        sim_ = std::make_unique<e2e::SimProcess>(
            e2e::SimulatorProgram(),
            QStringList{QStringLiteral("--link"), link(), QStringLiteral("--log"),
                        dir_->filePath(QStringLiteral("sim.log")), QStringLiteral("--hardware-id"),
                        QString::number(hardwareId)});
        return sim_->start();
    }

    void killSim()
    {
        ::kill(pid_t(sim_->pid()), SIGKILL);
        sim_->stop();
    }

    const grid::Cell &k(int index) const
    {
        const QModelIndex i = w_->channels()->find(QStringLiteral("k"), index);
        return w_->channels()->cell(i.row(), i.column());
    }

    // Connected to COM1 (the link), read all, K of CH1 edited to 4321.
    bool connectedWithEdit()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        if (!startSim(23100))
            return false;
        qputenv("CORVANE_PORTS", link().toLocal8Bit());
        ReloadPortTable();
        w_ = std::make_unique<settingswindow::SettingsWindow>([this] {
            return std::make_unique<QSettings>(dir_->filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        });
        w_->setConfirm([this](const QString &q) {
            questions_ << q;
            return answer_;
        });
        w_->show();
        widgets::LinkSettings s;
        s.port = 1;
        w_->setLink(s);
        w_->connectLink();
        if (!QTest::qWaitFor([this] { return w_->linkConnected(); }, kWaitMs))
            return false;
        QSignalSpy read(w_.get(), &settingswindow::SettingsWindow::readFinished);
        w_->readAll();
        if (!read.wait(kWaitMs))
            return false;
        return w_->channels()->setData(w_->channels()->find(QStringLiteral("k"), 0), QStringLiteral("4321"));
    }

    // The simulator goes and a new one (with this hardware ID) comes up on
    // the link; the window reconnects without a click and checks the module.
    bool unplugAndReplug(int hardwareId)
    {
        QSignalSpy lost(w_.get(), &settingswindow::SettingsWindow::linkLost);
        // The dead pty keeps its number until the new one is on the link: a
        // retry meanwhile never reaches another test's port by the old target.
        const e2e::PtyNumberHold old(sim_->path());
        if (!old.held())
            return false;
        killSim();
        if (!lost.wait(kWaitMs) && lost.isEmpty())
            return false;
        if (!w_->reconnecting())
            return false;
        if (!startSim(hardwareId))
            return false;
        return QTest::qWaitFor(
            [this] { return w_->linkConnected() && !w_->busy() && w_->messageText().contains(QStringLiteral("重新连接到")); },
            kWaitMs);
    }

private slots:
    void cleanup()
    {
        if (QTest::currentTestFailed() && w_)
            qWarning().noquote() << "message:" << w_->messageText() << "\nreport:" << w_->reportText()
                                 << "\nsimulator log (end):\n"
                                 << simLog().right(2000);
        if (w_)
            w_->discardChanges();
        w_.reset();
        sim_.reset();
        dir_.reset();
    }

    // The same module back: the edit stays and Ctrl+Return writes it to the new simulator.
    void sameModuleKeepsEditsAndWrites()
    {
        QVERIFY(connectedWithEdit());
        QVERIFY(unplugAndReplug(23100));
        QVERIFY2(w_->messageText().contains(QStringLiteral("同一模块")), qPrintable(w_->messageText()));
        QVERIFY(questions_.isEmpty());
        QCOMPARE(k(0).editText, QStringLiteral("4321"));

        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        w_->channelView()->setFocus();
        QSignalSpy written(w_.get(), &settingswindow::SettingsWindow::writeFinished);
        QTest::keyClick(w_->channelView(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(written.wait(kWaitMs));
        QCOMPARE(k(0).mark, grid::Mark::Written);
        QCOMPARE(settingstest::WritesIn(simLog()).size(), 1);
    }

    // Another module answers: the window asks; no drops the edits.
    void anotherModuleAsks()
    {
        QVERIFY(connectedWithEdit());
        answer_ = false;
        QVERIFY(unplugAndReplug(4242));
        QCOMPARE(questions_.size(), 1);
        QVERIFY2(questions_.first().contains(QStringLiteral("4242")) && questions_.first().contains(QStringLiteral("23100")),
                 qPrintable(questions_.first()));
        QVERIFY(!w_->hasEdits());
    }

    // Unwritten edits saved to a file: marked so, Open brings them back as
    // edits, corvane-cli diff reads it as a backup.
    void unwrittenEditsSaveToAFile()
    {
        QVERIFY(connectedWithEdit());
        QString path = dir_->filePath(QStringLiteral("edits.json"));
        w_->setChooseEdits([&](const QString &) { return settingswindow::SettingsWindow::EditsChoice::Save; });
        w_->setEditsPath([&] { return path; });
        QVERIFY(w_->disconnectLink());
        QVERIFY(QTest::qWaitFor([this] { return !w_->busy(); }, kWaitMs));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        QCOMPARE(doc.value(QStringLiteral("unwritten-edits")).toBool(), true);
        QCOMPARE(doc.value(QStringLiteral("values")).toObject().value(QStringLiteral("k")).toArray().at(0).toObject().value(QStringLiteral("raw")).toInt(),
                 4321);

        const e2e::ProgramRun diff = Cli(link(), {QStringLiteral("diff"), path});
        QVERIFY2(diff.finished && diff.out.contains(QStringLiteral("4321")), qPrintable(Dump(diff)));

        w_->connectLink();
        QVERIFY(QTest::qWaitFor([this] { return w_->linkConnected(); }, kWaitMs));
        QSignalSpy read(w_.get(), &settingswindow::SettingsWindow::readFinished);
        w_->readAll();
        QVERIFY(read.wait(kWaitMs));
        QVERIFY(!w_->hasEdits());
        QVERIFY(w_->openFile(path));
        QCOMPARE(k(0).editText, QStringLiteral("4321"));
        QCOMPARE(w_->channels()->edits().size() + w_->relays()->edits().size() + w_->moduleGrid()->edits().size(), 1);

        // corvane-cli restore writes the file's one difference, as from a backup.
        w_->setChooseEdits([](const QString &) { return settingswindow::SettingsWindow::EditsChoice::Discard; });
        QVERIFY(w_->disconnectLink());
        QVERIFY(QTest::qWaitFor([this] { return !w_->busy(); }, kWaitMs));
        const qsizetype from = simLog().size();
        const e2e::ProgramRun restore = Cli(link(), {QStringLiteral("restore"), path});
        QVERIFY2(restore.finished && restore.exitCode == 0, qPrintable(Dump(restore)));
        QCOMPARE(settingstest::WritesIn(simLog().mid(from)).size(), 1);
        const e2e::ProgramRun readBack = Cli(link(), {QStringLiteral("read"), QStringLiteral("k:1")});
        QVERIFY2(readBack.out.contains(QStringLiteral("4321")), qPrintable(Dump(readBack)));
    }
};

QTEST_MAIN(TestSettingsUnplug)
#include "test_settings_unplug.moc"
