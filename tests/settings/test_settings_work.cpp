// The settings window's work without widgets (it links no widget library):
// its documents, saving them, and a write's outcome counted as corvane-cli
// restore counts it, part for part.
#include "settings/work/settingswork.h"

#include "backup/settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using whole::StepState;
using work::SettingsWork;

namespace {

// Every setting known, raw value 1 (k: 10000) and its text.
work::ModuleState FullModule()
{
    work::ModuleState m;
    for (const backup::Setting &s : backup::Settings()) {
        for (int i = 0; i < backup::Count(s); ++i) {
            quint16 raw = 0;
            QString why;
            const QString text = s.name() == QLatin1String("k") ? QStringLiteral("10000") : QStringLiteral("1");
            // Where a setting does not accept "1", raw comes from the setting's own text for 0
            // instead. Either way the entry below is added, so known covers every index of every
            // setting, which ModuleDocument needs to give a document.
            if (!backup::Parse(s, text, &raw, &why))
                backup::Parse(s, backup::Text(s, 0), &raw, &why);
            m.known.append({&s, i, backup::Text(s, raw), raw});
        }
    }
    m.moduleId = 23100;
    m.line.port = QStringLiteral("/dev/ttyUSB0");
    m.line.station = 3;
    return m;
}

// The result is dereferenced unchecked, so item must be a name that FindSetting knows.
const backup::Setting &Setting(const char *item) { return *backup::FindSetting(QLatin1String(item)); }

} // namespace

// Hands SettingsWork results and module states built in memory, so no module, link or window is
// needed. The outcome test compares its text with the restore job's own counts; the other two
// follow a module state into documents and one document into a file.
class TestSettingsWork : public QObject {
    Q_OBJECT
private slots:
    void outcomeCountsAsTheCommandLine_data()
    {
        // The state travels as an int and is cast back to StepState in the test.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("window"); // the window's part
        QTest::addColumn<QString>("cli");    // corvane-cli restore's part
        QTest::newRow("verified") << int(StepState::Verified) << "1 项已写入并读回一致" << "1 of 1 value written and verified";
        QTest::newRow("written, not read back") << int(StepState::Written) << "1 项已写入、未读回" << "1 written, not verified";
        QTest::newRow("reads back another value")
            << int(StepState::Mismatch) << "1 项已写入、读回为另一个值" << "1 written, reading back another value";
        QTest::newRow("refused") << int(StepState::Refused) << "1 项被模块拒绝" << "1 refused by the module";
        QTest::newRow("not confirmed") << int(StepState::Failed) << "1 项写入未确认" << "1 not confirmed";
        QTest::newRow("not written") << int(StepState::NotWritten) << "1 项未写入" << "1 not written";
    }
    void outcomeCountsAsTheCommandLine()
    {
        QFETCH(int, state);
        QFETCH(QString, window);
        QFETCH(QString, cli);
        whole::RestoreResult r;
        whole::RestoreStep step;
        // A step needs a setting to point to; k serves for every row, as only the state differs.
        step.change.setting = &Setting("k");
        step.state = StepState(state);
        r.steps << step;
        const QString text = SettingsWork::OutcomeText(r);
        QVERIFY2(text.startsWith(QStringLiteral("写入 1 项：")), qPrintable(text));
        QVERIFY2(text.contains(window), qPrintable(text));
        QVERIFY2(whole::IncompleteText(r).contains(cli), qPrintable(whole::IncompleteText(r)));
        // One part for each count the restore job gives, nothing merged.
        const whole::RestoreCounts n = whole::Counts(r);
        // The leading 1 is a part expected whatever these counts are. With only refused above
        // zero, parts is 1 + 1 = 2.
        const int parts = 1 + (n.written > 0) + (n.mismatched > 0) + (n.refused > 0) + (n.unconfirmed > 0)
                          + (n.notWritten > 0);
        // Each part holds 项 once and so does the heading "写入 1 项：", hence the minus 1: two parts
        // mean three 项 in the text.
        QCOMPARE(int(text.count(QStringLiteral("项")) - 1), parts);
    }

    void documents()
    {
        work::ModuleState m = FullModule();
        QString why;
        const std::optional<backup::Document> backupDoc = SettingsWork::ModuleDocument(m, &why);
        QVERIFY2(backupDoc, qPrintable(why));
        QCOMPARE(backupDoc->station, 3);
        QCOMPARE(backupDoc->moduleId, quint16(23100));
        QVERIFY(!backupDoc->unwrittenEdits);
        QVERIFY(backupDoc->tool.startsWith(QStringLiteral("corvane-settings ")));

        // Edits go beside the known values, not over them: known still holds 10000 for k at index
        // 4.
        m.edits.append({&Setting("k"), 4, QStringLiteral("4321"), 4321});
        m.edits.append({&Setting("address"), 0, QStringLiteral("9"), 9});
        const std::optional<backup::Document> edits = SettingsWork::EditsDocument(m, &why);
        QVERIFY(edits);
        QVERIFY(edits->unwrittenEdits);
        QCOMPARE(edits->find(Setting("k"), 4)->raw, quint16(4321));
        QCOMPARE(edits->find(Setting("k"), 3)->raw, backupDoc->find(Setting("k"), 3)->raw);
        // An edit takes the place of the known value at its index, so two edits leave the number
        // of values unchanged.
        QCOMPARE(edits->values.size(), backupDoc->values.size());

        // The write document holds edits alone, and the flag decides whether one or both of them
        // go in.
        QCOMPARE(SettingsWork::WriteDocument(m, false).values.size(), 1);
        QCOMPARE(SettingsWork::WriteDocument(m, true).values.size(), 2);
        QCOMPARE(SettingsWork::WriteDocument(m, true).moduleId, quint16(23100));

        // One value not known: no document, and the reason names it.
        m.known.removeLast();
        // The entry removed is the last one FullModule added, so the name expected below depends
        // on address being the last of backup::Settings(). The edit of address is still in m and
        // does not stand in for the missing known value.
        QVERIFY(!SettingsWork::ModuleDocument(m, &why));
        QVERIFY2(why.contains(QStringLiteral("address")), qPrintable(why));
    }

    void savingIsWholeOrNothing()
    {
        QTemporaryDir dir;
        QString why;
        const std::optional<backup::Document> doc = SettingsWork::ModuleDocument(FullModule(), &why);
        QVERIFY(doc);
        QString error;
        const QString path = dir.filePath(QStringLiteral("m.json"));
        QVERIFY2(SettingsWork::Save(*doc, path, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file must match ToJson byte for byte.
        QCOMPARE(f.readAll(), doc->ToJson());
        // The parent folders do not exist: Save has to report that through its result and error,
        // not create them.
        QVERIFY(!SettingsWork::Save(*doc, dir.filePath(QStringLiteral("no/such/folder/m.json")), &error));
        QVERIFY(!error.isEmpty());
    }
};

// There is no QApplication here, so a widget created by the tested code would abort the run.
QTEST_GUILESS_MAIN(TestSettingsWork)
#include "test_settings_work.moc"
