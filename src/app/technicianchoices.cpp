/*
 * Keeps the colours, text size and gloves choices in one group of an INI file. load and save share
 * the key names below, so renaming one makes choices already on a device read as normal.
 */
#include "app/technicianchoices.h"

#include "core/log.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace ardevo {

namespace {
const QString group = QStringLiteral("ajustes");
const QString sunKey = QStringLiteral("modoSol");
const QString textKey = QStringLiteral("texto");
const QString glovesKey = QStringLiteral("guantes");
} // namespace

QString TechnicianChoices::defaultFile()
{
    return fileIn(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

QString TechnicianChoices::fileIn(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("ajustes.ini"));
}

Scheme TechnicianChoices::load() const
{
    Scheme scheme;
    // A file not yet written gives the default scheme, with no warning in the log.
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return scheme;
    QSettings ini(m_file, QSettings::IniFormat);
    ini.beginGroup(group);
    // Only what this file is written with counts: any other word is the normal choice.
    const auto yes = [&ini](const QString &key) { return ini.value(key).toString() == QLatin1String("true"); };
    // save stores a bool, which the INI file holds as the word true; a hand-written 1 reads as
    // normal colours.
    scheme.colours = yes(sunKey) ? Scheme::Colours::Sun : Scheme::Colours::Normal;
    scheme.text = Scheme::textNamed(ini.value(textKey).toString()).value_or(Scheme::TextSize::Normal);
    scheme.gloves = yes(glovesKey);
    if (ini.status() != QSettings::NoError)
        qCWarning(diag) << "ajustes: cannot read" << m_file << "; the guide starts as it comes";
    return scheme;
}

bool TechnicianChoices::save(const Scheme &scheme) const
{
    if (m_file.isEmpty())
        return true;
    // The INI file may be the first thing in its folder; a failure here shows up in the status
    // below.
    QDir().mkpath(QFileInfo(m_file).absolutePath());
    QSettings ini(m_file, QSettings::IniFormat);
    ini.beginGroup(group);
    ini.setValue(sunKey, scheme.sun());
    ini.setValue(textKey, Scheme::nameOf(scheme.text));
    ini.setValue(glovesKey, scheme.gloves);
    ini.endGroup();
    // Writes now: left to the destructor, a failed write would come after the status check.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        qCWarning(diag) << "ajustes: cannot write" << m_file << "; the choice holds until the guide closes";
        return false;
    }
    return true;
}

} // namespace ardevo
