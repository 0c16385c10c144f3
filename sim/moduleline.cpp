/*
 * Lets several modules share one line and look like one to the caller. Handle passes a received
 * frame to each module and merges the outcomes: replies go through Collide, and notes are joined
 * with the station in front. A line with one module bypasses the merging, so its notes stay
 * unprefixed. The constructor puts the first module in place, which the getters that read the
 * front element rely on.
 */
#include "sim/moduleline.h"

#include "module/registers.h"

namespace sim {

QByteArray Collide(const QVector<QByteArray> &replies)
{
    if (replies.size() == 1)
        return replies.front();
    // "AB" and "xyz" come out as "AxByz": a reply that has run out simply drops out of the later
    // rounds. An empty list gives an empty result.
    QByteArray out;
    int longest = 0;
    for (const QByteArray &r : replies)
        longest = std::max(longest, int(r.size()));
    for (int i = 0; i < longest; ++i) {
        for (const QByteArray &r : replies) {
            if (i < r.size())
                out.append(r.at(i));
        }
    }
    return out;
}

std::optional<QVector<quint8>> ParseAddressList(const QString &text, QString *error)
{
    QVector<quint8> out;
    // The split keeps empty pieces, so "" and "1,,5" fail as numbers; the trimming allows "1, 5".
    for (const QString &piece : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int v = piece.trimmed().toInt(&ok, 10);
        if (!ok || v < 1 || v > 254) {
            *error =
                QStringLiteral("--address %1: expected station addresses from 1 to 254, separated by commas").arg(text);
            return std::nullopt;
        }
        if (out.contains(quint8(v))) {
            *error =
                QStringLiteral("--address %1: station %2 twice; every module on a line needs its own").arg(text).arg(v);
            return std::nullopt;
        }
        out.append(quint8(v));
    }
    return out;
}

ModuleLine::ModuleLine(const ModuleConfig &first, const QVector<quint8> &moreAddresses, const ModuleModel::Clock &clock)
{
    modules_.push_back(std::make_unique<ModuleModel>(first, clock));
    // The ID that the first module really ends up with, since an image value beats the configured
    // one. Counting goes on from it and wraps at 16 bits: after 65535 comes 0.
    const quint16 firstId = first.image.value(module::reg::HardwareId, first.hardwareId);
    for (int i = 0; i < moreAddresses.size(); ++i) {
        ModuleConfig c = first;
        c.address = moreAddresses[i];
        // Left in, the image's ID would override the counted one in the ModuleModel constructor
        // and all modules would share it.
        c.image.remove(module::reg::HardwareId);
        c.hardwareId = quint16(firstId + i + 1);
        modules_.push_back(std::make_unique<ModuleModel>(c, clock));
    }
}

QString ModuleLine::Stations() const
{
    QStringList s;
    for (const auto &m : modules_)
        s << QString::number(m->ActiveAddress());
    return s.join(QLatin1String(", "));
}

ModuleModel::Outcome ModuleLine::Handle(const QByteArray &frame, const std::optional<ObservedLine> &seen)
{
    if (modules_.size() == 1)
        return modules_.front()->Handle(frame, seen);
    ModuleModel::Outcome all;
    QVector<QByteArray> replies;
    QStringList notes;
    QString ignored;
    for (const auto &m : modules_) {
        // Read before Handle, because a restart or a communication reset in this frame can change
        // the address and the note should name the station that was spoken to.
        const quint8 station = m->ActiveAddress();
        const ModuleModel::Outcome o = m->Handle(frame, seen);
        if (o.heard) {
            all.heard = true;
            if (!o.note.isEmpty())
                notes << QStringLiteral("station %1: %2").arg(station).arg(o.note);
        } else if (ignored.isEmpty()) {
            ignored = o.note;
        }
        if (!o.reply.isEmpty())
            replies << o.reply;
    }
    // A single module's note would name just its own station, so a wrong address gets a text that
    // lists them all. The prefix compared here must match the note that ModuleModel::Addressed
    // writes.
    if (!all.heard) {
        // One reason is enough: a bad frame is bad for every module.
        all.note = ignored.startsWith(QLatin1String("ignored: for station"))
                       ? QStringLiteral("ignored: for station %1, the modules are stations %2")
                             .arg(frame.isEmpty() ? 0 : quint8(frame.at(0)))
                             .arg(Stations())
                       : ignored;
        return all;
    }
    if (replies.size() > 1)
        notes << QStringLiteral("%1 modules answer at once; their replies collide on the line").arg(replies.size());
    all.note = notes.join(QLatin1String("; "));
    if (!replies.isEmpty())
        all.reply = Collide(replies);
    return all;
}

bool ModuleLine::Addressed(const QByteArray &frame, const std::optional<ObservedLine> &seen, QString *note) const
{
    QString first;
    for (const auto &m : modules_) {
        QString why;
        if (m->Addressed(frame, seen, &why))
            return true;
        if (first.isEmpty())
            first = why;
    }
    // Set just for a refusal, with the first module's reason.
    if (note)
        *note = first;
    return false;
}

QByteArray ModuleLine::ExceptionReply(const QByteArray &frame, quint8 code,
                                      const std::optional<ObservedLine> &seen) const
{
    QVector<QByteArray> replies;
    for (const auto &m : modules_) {
        // A lone module answers without being asked whether the frame is for it; with several,
        // those not addressed stay out of the collision.
        if (modules_.size() == 1 || m->Addressed(frame, seen))
            replies << m->ExceptionReply(frame, code);
    }
    return replies.isEmpty() ? QByteArray() : Collide(replies);
}

void ModuleLine::PowerCycle()
{
    for (const auto &m : modules_)
        m->PowerCycle();
}

void ModuleLine::Tick()
{
    for (const auto &m : modules_)
        m->Tick();
}

QStringList ModuleLine::TakeEvents()
{
    if (modules_.size() == 1)
        return modules_.front()->TakeEvents();
    QStringList out;
    for (const auto &m : modules_) {
        // The address at collection time: events of a restart that changed the address carry the
        // new one.
        const QString station = QString::number(m->ActiveAddress());
        for (const QString &e : m->TakeEvents())
            out << QStringLiteral("station %1: %2").arg(station, e);
    }
    return out;
}

} // namespace sim
