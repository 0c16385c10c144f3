// corvane-cli's exit statuses from every kind of failure it meets: the
// master's, the items' and its own (docs/cli.md lists the numbers).
#include "cli/output/exitstatus.h"

#include <QTest>

using connection::Failure;

// Checks output::ExitStatus row by row, then the numbering behind it. Kinds from items and output
// are passed as the same Failure type as the connection layer's, so one function can map them all
// as long as no two share a value.
class TestCliExitStatus : public QObject {
    Q_OBJECT

private slots:
    void exitStatus_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        const auto row = [](const char *name, Failure kind, int status) {
            // The kind is streamed as an int because the value must match the type declared for
            // its column; exitStatus() casts it back.
            QTest::newRow(name) << int(kind) << status;
        };
        row("none", Failure::None, 0);
        row("bad settings", Failure::BadSettings, 1);
        row("refused value", items::Refused, 1);
        row("cancelled", items::Cancelled, 1);
        row("usage", output::Usage, 1);
        row("cannot open", Failure::CannotOpen, 2);
        row("port busy", Failure::PortBusy, 2);
        row("closed", Failure::Closed, 2);
        row("no reply", Failure::NoReply, 3);
        row("bad CRC", Failure::BadCrc, 3);
        row("garbled", Failure::Garbled, 3);
        row("echo only", Failure::Echo, 3);
        row("two answers", Failure::TwoAnswers, 3);
        row("exception", Failure::Exception, 4);
        row("mismatch", items::Mismatch, 5);
        row("file", output::FileFailed, 6);
        // Pins the fallback: a value without a status of its own gives 2, so a failure added later
        // does not pass for success.
        row("a kind nobody named", Failure{200}, 2);
    }
    void exitStatus()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QCOMPARE(output::ExitStatus(Failure(kind)), status);
    }

    // Each layer's kinds are its own: none takes another's value.
    void kindsAreDistinct()
    {
        const QList<Failure> above{items::Refused, items::Mismatch, items::Cancelled, output::Usage,
                                   output::FileFailed};
        for (int i = 0; i < above.size(); ++i) {
            QVERIFY(quint8(above.at(i)) >= connection::kFirstAbove);
            // Starting at i + 1 compares each pair once: five kinds make ten comparisons.
            for (int j = i + 1; j < above.size(); ++j)
                QVERIFY(above.at(i) != above.at(j));
        }
        QVERIFY(quint8(Failure::Exception) < connection::kFirstAbove);
    }
};

QTEST_GUILESS_MAIN(TestCliExitStatus)
#include "test_cli_exitstatus.moc"
