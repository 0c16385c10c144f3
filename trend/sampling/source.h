// Where the sampler's reads go: a module on a line. The sampler owns one
// Source in its thread and reopens it after a failed read, so a link that
// went away (an adapter pulled, a simulator restarted) comes back by itself.
#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace sampling {

enum class Failure {
    None,
    Busy,      // another program holds the port
    Open,      // the port cannot be opened for another reason
    NoReply,   // no answer, or a broken one; the link stays open
    Lost,      // the link failed while open
    Exception, // the module refused the read
};

class Source {
public:
    virtual ~Source() = default;
    virtual bool open(Failure *failure, QString *message) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // One function-03 read of count registers from address.
    virtual bool read(quint16 address, int count, QVector<quint16> *values, Failure *failure, QString *message) = 0;
    // How an open source reaches the module when not as asked (through the
    // gateway of the program that holds the port): the line that says so.
    virtual QString route() const { return {}; }
};

// Called in the sampler's thread, so that the source lives there.
using SourceFactory = std::function<std::unique_ptr<Source>()>;

} // namespace sampling
