#pragma once

#include <QString>
#include <QVector>
#include <utility>

namespace rtl {

// Read-only INI file: section and key names match without regard to letter case, values are trimmed
// at both ends, the first of two equal sections or keys wins, a ";" inside a value belongs to it.
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    const QString& FileName() const { return fFileName; }

    struct Section {
        QString name;
        QVector<std::pair<QString, QString>> values;
    };
    // The sections in the order of the file, repeated ones too, each with its keys and values.
    const QVector<Section>& Sections() const { return fSections; }

private:
    const Section* Find(const QString& section) const;
    const std::pair<QString, QString>* FindKey(const QString& section, const QString& key) const;

    QString fFileName;
    QVector<Section> fSections;
};

} // namespace rtl
