#pragma once
#include <QString>

namespace ardevo {

// Where something was written: document and line, for every message about it.
struct SourceLine {
    QString document;
    int line = 0;
    bool isSet() const { return !document.isEmpty(); }
    QString text() const { return QStringLiteral("%1:%2").arg(document).arg(line); }
};

} // namespace ardevo
