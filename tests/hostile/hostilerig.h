// The hostile slave as a process of a test, its behaviours by name, and the
// values a module whose every register holds its own address must show.
// Header only; link corvane_e2e_support.
#pragma once

#include "support/simprocess.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVector>

namespace hostile {

inline QString SlaveProgram() { return QStringLiteral(CORVANE_HOSTILE_SLAVE); }

// The program under test: the build's own, or another build of it named in
// the environment variable (to run the tables against an older tool).
inline QString ProgramUnderTest(const char *variable, const QString &built)
{
    const QString other = qEnvironmentVariable(variable);
    return other.isEmpty() ? built : other;
}

// What a program under test must make of a behaviour.
enum class Expect {
    Right,      // exit 0, every value right
    TwoAnswers, // exit 3 and "station 1 answered twice: ...", no value kept
    NoReply,    // no value at all (exit 3; a watch marks every reading missed)
    NoWrong,    // any exit, but no value shown is wrong
};

inline const char *kTwoAnswers = "station 1 answered twice: two modules may share the address";

struct Behaviour {
    const char *name;
    QStringList args; // the slave's options
    Expect expect;
};

// The slave's misbehaviours, at 9600 baud like the tool's default line.
inline QVector<Behaviour> Behaviours()
{
    using L = QStringList;
    return {
        {"polite", {}, Expect::Right},
        {"twice, paced", L{"--pace", "--twice", "0"}, Expect::TwoAnswers},
        {"twice, 5 ms later", L{"--twice", "5"}, Expect::TwoAnswers},
        // A turnaround of 10 ms keeps a command of a dozen requests on the
        // line well past 50 ms: on a pty it could end before the first copy.
        {"twice, 50 ms later", L{"--twice", "50", "--turnaround", "10"}, Expect::TwoAnswers},
        // Two modules set to one address: the second one's values differ.
        {"two modules at one address", L{"--twice", "5", "--second-module"}, Expect::TwoAnswers},
        {"echo, module behind", L{"--echo"}, Expect::Right},
        // As on a real line: the echo at line speed, then the module's reply.
        {"echo paced, module behind", L{"--echo", "--pace", "--turnaround", "2"}, Expect::Right},
        {"echo, no module", L{"--echo", "--mute"}, Expect::NoReply},
        {"echo, and twice 5 ms later", L{"--echo", "--twice", "5"}, Expect::TwoAnswers},
        // The second request's reply: in read all and a watch the first run
        // of twelve, whose late reply has the shape of the runs after it.
        {"a reply 6 s late", L{"--late", "6000", "--late-at", "2"}, Expect::Right},
        {"a reply 10 s late", L{"--late", "10000", "--late-at", "2"}, Expect::Right},
        // Another station's reply is noise to this request: discarded, and
        // the right one after it taken.
        {"another station first", L{"--other-first", "2"}, Expect::Right},
        // Every run of one length gets the same reply: a take equal to an
        // earlier one for another request is asked again, and believed when
        // the second asking says the same. Never a second answer.
        {"the same value everywhere", L{"--fill", "0"}, Expect::Right},
    };
}

// The items over the register map, as the test's own record: the base
// register and how many there are (1 module, 12 channels, 6 relays).
struct Item {
    const char *name;
    int base;
    int count;
};

inline const QVector<Item> &Items()
{
    static const QVector<Item> items = {
        {"address", 0x001E, 1},      {"baud", 0x001F, 1},          {"device-temp", 0x0020, 1},
        {"id", 0x0021, 1},           {"stop", 0x0022, 1},          {"parity", 0x0023, 1},
        {"temp", 0x0028, 12},        {"conv-high", 0x003C, 12},    {"conv-low", 0x0050, 12},
        {"input-type", 0x00DC, 12},  {"raw", 0x0190, 12},          {"enable", 0x0258, 12},
        {"offset", 0x02F8, 12},      {"error-output", 0x05DC, 12}, {"b", 0x05F0, 12},
        {"k", 0x0604, 12},           {"resistance", 0x0668, 12},   {"relay-mode", 0x0384, 6},
        {"relay-source", 0x0398, 6}, {"relay-high", 0x03AC, 6},    {"relay-low", 0x03C0, 6},
    };
    return items;
}

inline const Item *FindItem(const QString &name)
{
    for (const Item &i : Items()) {
        if (name == QLatin1String(i.name))
            return &i;
    }
    return nullptr;
}

// The register of "k:3", "address" or of an item and its 1-based index; -1
// for a name the table does not hold.
inline int RegisterOf(const QString &name, int index = 1)
{
    const QString base = name.section(QLatin1Char(':'), 0, 0);
    if (name.contains(QLatin1Char(':')))
        index = name.section(QLatin1Char(':'), 1).toInt();
    const Item *i = FindItem(base);
    if (!i || index < 1 || index > i->count)
        return -1;
    return i->base + index - 1;
}

// The module's registers: each its own address (or the slave's --fill
// value), but for the ones set.
class Image {
public:
    Image() = default;
    // The image of a slave started with these options (--fill).
    static Image Of(const QStringList &slaveArgs)
    {
        Image i;
        const qsizetype at = slaveArgs.indexOf(QLatin1String("--fill"));
        if (at >= 0 && at + 1 < slaveArgs.size())
            i.m_fill = slaveArgs.at(at + 1).toInt(nullptr, 0);
        return i;
    }
    int at(int reg) const { return m_set.value(reg, m_fill >= 0 ? m_fill : reg); }
    void set(int reg, int value) { m_set[reg] = value; }
    QStringList slaveArgs() const
    {
        QStringList a;
        for (auto it = m_set.cbegin(); it != m_set.cend(); ++it)
            a << QStringLiteral("--reg") << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        return a;
    }
    // Applies the slave's "stored 0xAAAA = 0xVVVV" log lines; the registers written.
    QHash<int, int> applyLog(const QString &log)
    {
        static const QRegularExpression rx(QStringLiteral("^stored 0x([0-9A-F]{4}) = 0x([0-9A-F]{4})$"),
                                           QRegularExpression::MultilineOption);
        QHash<int, int> written;
        for (auto it = rx.globalMatch(log); it.hasNext();) {
            const auto m = it.next();
            const int reg = m.captured(1).toInt(nullptr, 16), value = m.captured(2).toInt(nullptr, 16);
            m_set[reg] = value;
            written[reg] = value;
        }
        return written;
    }

private:
    QHash<int, int> m_set;
    int m_fill = -1;
};

// The list settings at codes that decode (a module's registers that a
// restore or a scan takes as they are), all else at its own address.
inline Image ValidListsImage(const QStringList &slaveArgs = {})
{
    // Device codes of twelve input types (PT100 three-wire, PT1000, K, J, R,
    // S, T, E, B, N, RES, NTC).
    static const int kInputCodes[12] = {0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 30, 31};
    Image image = Image::Of(slaveArgs);
    image.set(0x001E, 1); // station 1
    image.set(0x001F, 5); // 9600
    image.set(0x0022, 0); // 1.0
    image.set(0x0023, 0); // NONE
    for (int ch = 0; ch < 12; ++ch) {
        image.set(0x00DC + ch, kInputCodes[ch]);
        image.set(0x0258 + ch, ch % 8);
    }
    for (int r = 0; r < 6; ++r) {
        image.set(0x0384 + r, r % 2);
        image.set(0x0398 + r, r + 1);
    }
    return image;
}

// How many lines of text say word (any letter case).
inline int LinesWith(const QString &text, const char *word)
{
    int n = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        n += line.contains(QLatin1String(word), Qt::CaseInsensitive) ? 1 : 0;
    return n;
}

// What a run made of the values it should have shown.
struct Verdict {
    int right = 0;
    int wrong = 0;  // a value shown that the module does not hold there
    int absent = 0; // a value not shown (failed, missed)
    QStringList samples;
    void see(bool ok, const QString &what)
    {
        if (ok) {
            ++right;
            return;
        }
        ++wrong;
        if (samples.size() < 6)
            samples << what;
    }
    QString text() const
    {
        return QStringLiteral("%1 right, %2 wrong, %3 absent%4")
            .arg(right)
            .arg(wrong)
            .arg(absent)
            .arg(samples.isEmpty() ? QString() : QStringLiteral(" (") + samples.join(QStringLiteral("; ")) + QLatin1Char(')'));
    }
};

} // namespace hostile
