/*
 * Reads an INI file once, when the object is made, into a list of sections in file order, each
 * with its key/value pairs in order; every later query is answered from that list. The bytes are
 * decoded as UTF-8, or as Latin-1 when they are not valid UTF-8, and a leading byte-order mark is
 * dropped. Find and FindKey trim the wanted name, compare it with SameText and return the first
 * match, which ReadString, SectionExists and ValueExists turn into a value or a yes or no.
 */
#include "platform/rtl/IniFile.h"

#include "platform/rtl/StrUtils.h"

#include <QFile>
#include <QStringDecoder>

namespace rtl {

TIniFile::TIniFile(const QString& fileName) : fFileName(fileName) {
    QFile file(fileName);
    // No name reads as no file, without the file engine's warning.
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return;
    }
    QByteArray bytes = file.readAll();
    QString text;
    auto utf8 = QStringDecoder(QStringDecoder::Utf8);
    text = utf8.decode(bytes);
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes);
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    Section* current = nullptr;
    // Splitting on LF alone still handles CR LF files, because Trim removes the CR left at the end
    // of each line.
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = Trim(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            const auto close = line.indexOf(QLatin1Char(']'));
            // With no "]" the rest of the line is the name, so "[abc" gives "abc"; "[ab]" has
            // close 3 and gives mid(1, 2) = "ab".
            const QString name = Trim(line.mid(1, close < 0 ? -1 : close - 1));
            fSections.push_back(Section{name, {}});
            current = &fSections.back();
            continue;
        }
        const auto eq = line.indexOf(QLatin1Char('='));
        // Key lines before the first section and lines without "=" are dropped.
        if (current == nullptr || eq < 0) {
            continue;
        }
        // The split is at the first "=", so "a=b=c" gives the key "a" and the value "b=c".
        current->values.push_back({Trim(line.left(eq)), Trim(line.mid(eq + 1))});
    }
}

const TIniFile::Section* TIniFile::Find(const QString& section) const {
    const QString wanted = Trim(section);
    for (const auto& s : fSections) {
        if (SameText(s.name, wanted)) {
            return &s;
        }
    }
    return nullptr;
}

const std::pair<QString, QString>* TIniFile::FindKey(const QString& section, const QString& key) const {
    const Section* s = Find(section);
    if (s == nullptr) {
        return nullptr;
    }
    const QString wanted = Trim(key);
    for (const auto& kv : s->values) {
        if (SameText(kv.first, wanted)) {
            return &kv;
        }
    }
    return nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const auto* kv = FindKey(section, key);
    return kv ? kv->second : defaultValue;
}

bool TIniFile::SectionExists(const QString& section) const {
    return Find(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return FindKey(section, key) != nullptr;
}

} // namespace rtl
