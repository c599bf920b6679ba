#pragma once
#include "render/scheme.h"

#include <QString>

namespace ardevo {

// What the technician chose in Ajustes, kept on the device in a settings
// file of its own: the operator's usage settings file is never written by
// the guide, and nothing here is part of the usage report.
class TechnicianChoices {
public:
    // No file: nothing is read and nothing is kept (tests, pictures).
    explicit TechnicianChoices(const QString &file = QString()) : m_file(file) {}

    // ~/.config/Ardevo/ajustes.ini, or DIR/ajustes.ini for a data folder of its own.
    static QString defaultFile();
    static QString fileIn(const QString &dataFolder);

    QString file() const { return m_file; }
    // The scheme as last chosen; an unknown or missing value is the normal one.
    Scheme load() const;
    // Keeps the choice; false (and a line in the log) when it could not be written.
    bool save(const Scheme &scheme) const;

private:
    QString m_file;
};

} // namespace ardevo
