#include "platform/rtl/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace rtl {

namespace {

class Writer {
public:
    Writer(const JsonWriterOptions& options, QString& out) : fOptions(options), fOut(out) {}

    void Value(const nlohmann::ordered_json& v) {
        using T = nlohmann::ordered_json::value_t;
        switch (v.type()) {
        case T::null:
            fOut += QLatin1String("null");
            break;
        case T::boolean:
            fOut += v.get<bool>() ? QLatin1String("true") : QLatin1String("false");
            break;
        case T::number_integer:
            fOut += QString::number(v.get<int64_t>());
            break;
        case T::number_unsigned:
            fOut += QString::number(v.get<uint64_t>());
            break;
        case T::number_float:
            Float(v.get<double>());
            break;
        case T::string:
            String(v.get_ref<const std::string&>());
            break;
        case T::array: {
            fOut += QLatin1Char('[');
            bool first = true;
            for (const auto& element : v) {
                if (!first) {
                    fOut += QLatin1Char(',');
                }
                first = false;
                Value(element);
            }
            fOut += QLatin1Char(']');
            break;
        }
        case T::object: {
            fOut += QLatin1Char('{');
            bool first = true;
            for (const auto& [name, member] : v.items()) {
                if (!first) {
                    fOut += QLatin1Char(',');
                }
                first = false;
                String(name);
                fOut += QLatin1Char(':');
                Value(member);
            }
            fOut += QLatin1Char('}');
            break;
        }
        case T::binary:
        case T::discarded:
            throw EConvertError(QStringLiteral("JSON value cannot be written as text"));
        }
    }

private:
    void Float(double d) {
        if (fOptions.floatWriter) {
            fOut += fOptions.floatWriter(d);
            return;
        }
        if (!std::isfinite(d)) {
            fOut += QLatin1String("null");
            return;
        }
        char buf[64];
        const auto result = std::to_chars(buf, buf + sizeof buf, d);
        const QLatin1String text(buf, result.ptr - buf);
        fOut += text;
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) {
            fOut += QLatin1String(".0");
        }
    }

    void Unicode(char16_t unit) {
        static const char hex[] = "0123456789ABCDEF";
        fOut += QLatin1String("\\u");
        for (int shift = 12; shift >= 0; shift -= 4) {
            fOut += QLatin1Char(hex[(unit >> shift) & 0xF]);
        }
    }

    void String(const std::string& utf8) {
        const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        fOut += QLatin1Char('"');
        for (QChar c : s) {
            const char16_t u = c.unicode();
            switch (u) {
            case u'"':
                fOut += QLatin1String("\\\"");
                continue;
            case u'\\':
                fOut += QLatin1String("\\\\");
                continue;
            case u'/':
                fOut += QLatin1String("\\/");
                continue;
            default:
                break;
            }
            if (u < 32 && fOptions.escapeControlChars) {
                switch (u) {
                case u'\b':
                    fOut += QLatin1String("\\b");
                    break;
                case u'\t':
                    fOut += QLatin1String("\\t");
                    break;
                case u'\n':
                    fOut += QLatin1String("\\n");
                    break;
                case u'\f':
                    fOut += QLatin1String("\\f");
                    break;
                case u'\r':
                    fOut += QLatin1String("\\r");
                    break;
                default:
                    Unicode(u);
                    break;
                }
            } else if (u >= 128 && fOptions.escapeNonAscii) {
                Unicode(u);
            } else {
                fOut += c;
            }
        }
        fOut += QLatin1Char('"');
    }

    const JsonWriterOptions& fOptions;
    QString& fOut;
};

} // namespace

QString JsonText(const nlohmann::ordered_json& value, const JsonWriterOptions& options) {
    QString out;
    Writer(options, out).Value(value);
    return out;
}

} // namespace rtl
