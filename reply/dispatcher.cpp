#include "reply/dispatcher.h"

namespace reply {

// Filled in as the dispatcher and decoders are built.
bool AnswersKind(int, const QByteArray &) { return false; }
DecodeResult Decode(int, const QByteArray &, int) { return {}; }
Dispatch ParseTake(int, const QByteArray &, int) { return {}; }

} // namespace reply
