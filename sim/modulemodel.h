// The module's side of the line: its registers, live values, relays and
// communication settings, answering one received frame at a time.
#pragma once

#include "modbus/codes.h"
#include "sim/image.h"
#include "sim/linesettings.h"

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

namespace sim {

// Modbus exception codes the module answers with.
namespace exc {
constexpr quint8 IllegalFunction = modbus::code(modbus::Exception::IllegalFunction);
constexpr quint8 IllegalAddress = modbus::code(modbus::Exception::IllegalDataAddress);
constexpr quint8 IllegalValue = modbus::code(modbus::Exception::IllegalDataValue); // wrong quantity, length or value
constexpr quint8 DeviceFailure =
    modbus::code(modbus::Exception::ServerDeviceFailure); // a command refused in the module's state
} // namespace exc

struct ModuleConfig {
    LineSettings line;             // stored and active at power-up
    quint8 address = 1;            // station address, 1..254
    quint16 hardwareId = 0x5A3C;   // the module's random number
    bool refuseBlockReads = false; // fault: exception 02 for a read of more than one register
    bool ignoreWrites = false;     // fault: writes are acknowledged but not stored
    // Raw values over the defaults, taken as they are (no write rule applies);
    // communication settings among them take effect at the first restart.
    RegisterImage image;
};

class ModuleModel {
public:
    // Milliseconds on a monotonic clock; drives drift and the power-up window.
    using Clock = std::function<qint64()>;

    struct Outcome {
        QByteArray reply;   // empty: the module stays silent
        QString note;       // why it stayed silent, or what it did
        bool heard = false; // addressed to the module and understood on its line
    };

    explicit ModuleModel(const ModuleConfig &config = ModuleConfig(), Clock clock = Clock());

    // One received frame (CRC included) as heard at the module's own line
    // settings; the reply with its CRC, or nothing.
    QByteArray HandleFrame(const QByteArray &frame);
    // The same for a frame sent with the settings seen.
    QByteArray HandleFrame(const QByteArray &frame, const ObservedLine &seen);
    Outcome Handle(const QByteArray &frame, const std::optional<ObservedLine> &seen = std::nullopt);

    // Whether the module would act on the frame at all (address, CRC, line);
    // note says why not.
    bool Addressed(const QByteArray &frame, const std::optional<ObservedLine> &seen, QString *note = nullptr) const;

    // An exception reply to frame's function, from the module's address.
    QByteArray ExceptionReply(const QByteArray &frame, quint8 code) const;

    // Power off and on: stored communication settings take effect, relays
    // drop, the communication reset window opens.
    void PowerCycle();
    bool CommResetWindowOpen() const;
    // The settings that the module's receiver listens at now: its own, or
    // 9600 8N1 during the power-up window (for the communication reset).
    LineSettings ListeningLine() const;

    LineSettings ActiveLine() const { return activeLine_; }
    quint8 ActiveAddress() const { return activeAddress_; }

    // The value that a read of address returns now; nullopt when it cannot be read.
    std::optional<quint16> ReadRegister(quint16 address);
    // The relay outputs, brought up to date.
    bool RelayOn(int relay);
    // Re-evaluates the relays; used by the server's periodic tick.
    void Tick();
    // Lines for the log: restarts, resets, relay changes. Emptied by the call.
    QStringList TakeEvents();

    // Physical value of a channel's process (for tests that check consistency).
    double ProcessTemperature(int ch) const;

private:
    struct Process {
        double base;      // °C for temperature types
        double amplitude; // °C
        double periodS;
        double phase;
        double fraction; // position in the range of a voltage or current type
        bool sensor;     // false: nothing connected
    };

    QByteArray reply(QByteArray pdu) const;
    QByteArray exception(quint8 function, quint8 code) const;
    Outcome read(const QByteArray &f);
    Outcome writeOne(const QByteArray &f, bool heardAtOwnLine);
    Outcome writeMany(const QByteArray &f);
    // nullopt when the value is acceptable, else the exception code.
    std::optional<quint8> checkWrite(quint16 address, quint16 value) const;
    void store(quint16 address, quint16 value);
    void restart(const QString &why);

    qint64 now() const;
    double seconds() const;
    double fraction(int ch) const;
    double noise(int ch) const;
    qint16 temperatureRegister(int ch) const;
    quint16 rawRegister(int ch) const;
    quint16 resistanceRegister(int ch) const;
    double resistanceOhm(int ch) const;
    qint16 moduleTemperature() const;
    qint16 stored16(quint16 address) const { return qint16(stored_.value(address)); }
    void updateRelays();

    Clock clock_;
    qint64 powerUpMs_ = 0;
    quint16 hardwareId_;
    bool refuseBlockReads_;
    bool ignoreWrites_;
    QHash<quint16, quint16> stored_; // every register that a write changes
    LineSettings activeLine_;
    quint8 activeAddress_;
    std::array<Process, 12> process_{};
    std::array<bool, 6> relay_{};
    std::array<bool, 6> switch_{};
    QStringList events_;
};

} // namespace sim
