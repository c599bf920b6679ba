#pragma once
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ardevo {

// The parts list of one drawing: entry N holds the rows of key N. Its bytes
// are read in the background by whoever shows it (a drawing view); the list
// is empty until they arrive, and for good when the file is broken.
class PartsList : public QObject {
    Q_OBJECT
public:
    enum class Layout { OneLine, TwoLines };

    explicit PartsList(QObject *parent = nullptr) : QObject(parent) {}

    // The file's bytes, or nothing when it could not be read.
    void take(const QString &path, const std::optional<QByteArray> &bytes);
    bool isLoaded() const { return m_loaded; }
    const QJsonArray &entries() const { return m_entries; }

    // Rows of key N (1-based); zero for a key the list does not hold.
    int rowCount(int key) const;
    // The info-text lines of key N, as the drawing shows them. A row that is
    // not four strings shows nothing.
    QString text(int key, Layout layout) const;

    // The key number of a hotspot name "bN", or 0.
    static int keyOf(const QString &hotspot);

signals:
    void loaded();

private:
    void parse(const QString &path, const QByteArray &bytes);

    QJsonArray m_entries;
    bool m_loaded = false;
};

} // namespace ardevo
