// A set message from the broker: which module and item, the value as
// corvane-cli write takes it, checked by the module's number rules before it
// goes near the line, and the result message that answers it.
#pragma once

#include "bridge/config.h"
#include "items/writes.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVector>
#include <string>

namespace bridge {

// The longest set payload taken; a longer one is refused unread.
constexpr size_t kMaxSetPayload = 4096;

struct SetRequest {
    QString module;
    QString selector; // "k:3", "relay-high:2"
    QString value;
    QJsonValue id{QJsonValue::Undefined}; // from a JSON payload {"value": …, "id": …}
    std::string correlation;              // MQTT 5 correlation data
    QString responseTopic;                // MQTT 5 response topic: where the result goes, if given
    items::WritePlan plan;
};

// Checks the request against the writes allowed and the item's rules and
// plans it: false with *reason when nothing may be written.
// payloadSize is the whole payload's length, of which payload may hold the
// first kMaxSetPayload + 1 bytes only.
bool CheckSet(const WritesConfig &writes, const QString &module, const QString &selector, const QByteArray &payload,
              SetRequest *request, QString *reason, size_t payloadSize = size_t(-1));

// A value from outside as a result or a log line echoes it: the first 64
// characters, with "…" and the length for a longer one.
QString Shortened(const QString &text);

// {"item", "value", "ok", "written", "verified", "reason" when not ok, "id" when
// given}; item and value shortened (Shortened).
QByteArray ResultMessage(const SetRequest &request, const QVector<items::WriteRow> &rows, const QString &reason);

} // namespace bridge
