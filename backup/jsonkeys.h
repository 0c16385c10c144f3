// Keys that a JSON object holds twice, which a JSON reader silently resolves
// (the last one wins).
#pragma once

#include <QByteArray>
#include <QString>

namespace backup {

// The first key that one object of the document holds twice, as its path
// ("values.k"); empty when there is none. json must be valid JSON (check it
// with a JSON reader first); anything else gives empty or a partial answer.
QString FirstDuplicateKey(const QByteArray &json);

} // namespace backup
