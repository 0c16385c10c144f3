// Module names as every consumer takes them: a topic level for the broker, a
// label for Prometheus, a display name for Home Assistant, whose ids allow
// only [a-zA-Z0-9_-]. The name stays as the plant wrote it (any language,
// blanks too); the ids are derived from it, stable and unique.
#pragma once

#include <QString>

namespace bridge {

// Why name cannot name a module (it says which character is wrong), or an
// empty string when it can.
QString ModuleNameFault(const QString &name);

// The name's id for Home Assistant, within [a-zA-Z0-9_-]: the name itself when
// it is already made of those characters, else its letters and digits with
// "_" for the others and the first 8 hex digits of the name's SHA-256, so two
// names never share an id and a name keeps its id across runs.
QString ModuleId(const QString &name);

// An object id as Home Assistant makes its entity ids: lower case, [a-z0-9_]
// ("corvane_boiler_1_ch1").
QString EntitySlug(const QString &text);

// Whether a result may be published on topic: 1 to 65535 bytes, no wildcard
// (+ #), no control character.
bool IsPublishTopic(const QString &topic);

} // namespace bridge
