#include "app/exceptiontext.h"

#include "widgets/failuretext.h"

namespace app {

QString ExceptionMeaning(quint8 code) { return widgets::ExceptionMeaning(code); }

} // namespace app
