// A read-only view of one RTU frame (CRC included or not): its fields by name,
// each checked against the frame's length, so no caller counts byte offsets.
#pragma once

#include "modbus/codes.h"

#include <QByteArray>
#include <QtGlobal>
#include <optional>
#include <utility>

namespace modbus {

class FrameView {
public:
    explicit FrameView(QByteArray frame) : m_frame(std::move(frame)) { }

    int size() const { return int(m_frame.size()); }

    std::optional<quint8> station() const { return byteAt(0); }
    // The function byte as sent, the exception flag included.
    std::optional<quint8> functionByte() const { return byteAt(1); }
    // The function without the exception flag.
    std::optional<quint8> function() const;
    bool is(Function f) const { return function() == code(f) && !isException(); }
    bool isException() const;
    // The exception code of an exception reply (byte 2).
    std::optional<quint8> exceptionCode() const;

    // Byte count of a function-03 reply (byte 2).
    std::optional<quint8> byteCount() const { return byteAt(2); }
    // Register i of a function-03 reply, high byte first, from byte 3 on.
    std::optional<quint16> registerAt(int i) const;

    // Address and value (or quantity) of a request, or of the echo of a
    // function-06 or -16 write: bytes 2-3 and 4-5.
    std::optional<quint16> address() const { return wordAt(2); }
    std::optional<quint16> value() const { return wordAt(4); }

    std::optional<quint8> byteAt(int i) const;
    std::optional<quint16> wordAt(int i) const; // high byte first

private:
    QByteArray m_frame; // shared, not copied
};

} // namespace modbus
