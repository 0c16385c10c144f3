// Several modules on one shared line: each with its own state, each
// answering its own station, and all of them answering station 00 at once.
#pragma once

#include "sim/modulemodel.h"

#include <QVector>
#include <memory>
#include <optional>

namespace sim {

// Replies sent at the same time on a shared line arrive as one garbled take:
// their bytes interleaved, first byte of each, then the second of each, and
// so on. A single reply comes through unchanged.
QByteArray Collide(const QVector<QByteArray> &replies);

// Parses "1" or "1,5,9": station addresses 1..254, no repeats. nullopt with
// a message in *error otherwise.
std::optional<QVector<quint8>> ParseAddressList(const QString &text, QString *error);

class ModuleLine {
public:
    // One module at first's settings, and one more for each further address,
    // at the same line settings, with hardware IDs first.hardwareId + 1, + 2, ...
    ModuleLine(const ModuleConfig &first, const QVector<quint8> &moreAddresses, const ModuleModel::Clock &clock);

    int Count() const { return int(modules_.size()); }
    ModuleModel &Module(int i) { return *modules_[i]; }

    // What the line carries back for one received frame: the reply of the
    // module addressed, or the collision of every module that answers.
    ModuleModel::Outcome Handle(const QByteArray &frame, const std::optional<ObservedLine> &seen = std::nullopt);
    bool Addressed(const QByteArray &frame, const std::optional<ObservedLine> &seen, QString *note = nullptr) const;
    // The exception code from every module that the frame addresses, colliding.
    QByteArray ExceptionReply(const QByteArray &frame, quint8 code,
                              const std::optional<ObservedLine> &seen = std::nullopt) const;

    void PowerCycle();
    void Tick();
    QStringList TakeEvents();

    // The line is paced and (on a real port) set by the first module.
    LineSettings ActiveLine() const { return modules_.front()->ActiveLine(); }
    LineSettings ListeningLine() const { return modules_.front()->ListeningLine(); }
    quint8 ActiveAddress() const { return modules_.front()->ActiveAddress(); }
    bool CommResetWindowOpen() const { return modules_.front()->CommResetWindowOpen(); }
    // "1" or "1, 5".
    QString Stations() const;

private:
    std::vector<std::unique_ptr<ModuleModel>> modules_;
};

} // namespace sim
