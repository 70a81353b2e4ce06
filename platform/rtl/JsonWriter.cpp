#include "platform/rtl/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace rtl {

namespace {

// Writes UTF-8 into one growing buffer: runs of characters that need no escape go in whole, and the
// strings of the document are read as the UTF-8 they are, without a detour through QString.
class Writer {
public:
    Writer(const JsonWriterOptions& options, std::string& out) : fOptions(options), fOut(out) {
        for (char16_t u = 0; u < 128; ++u) {
            fEscaped[u] = Escape(u) != nullptr;
        }
    }

    void Value(const nlohmann::ordered_json& v) {
        using T = nlohmann::ordered_json::value_t;
        switch (v.type()) {
        case T::null:
            fOut += "null";
            break;
        case T::boolean:
            fOut += v.get<bool>() ? "true" : "false";
            break;
        case T::number_integer:
            Number(v.get<int64_t>());
            break;
        case T::number_unsigned:
            Number(v.get<uint64_t>());
            break;
        case T::number_float:
            Float(v.get<double>());
            break;
        case T::string:
            String(v.get_ref<const std::string&>());
            break;
        case T::array: {
            fOut += '[';
            bool first = true;
            for (const auto& element : v.get_ref<const nlohmann::ordered_json::array_t&>()) {
                if (!first) {
                    fOut += ',';
                }
                first = false;
                Value(element);
            }
            fOut += ']';
            break;
        }
        case T::object: {
            fOut += '{';
            bool first = true;
            for (const auto& [name, member] : v.get_ref<const nlohmann::ordered_json::object_t&>()) {
                if (!first) {
                    fOut += ',';
                }
                first = false;
                String(name);
                fOut += ':';
                Value(member);
            }
            fOut += '}';
            break;
        }
        case T::binary:
        case T::discarded:
            throw EConvertError(QStringLiteral("JSON value cannot be written as text"));
        }
    }

private:
    template <class N> void Number(N n) {
        char buf[24];
        const auto result = std::to_chars(buf, buf + sizeof buf, n);
        fOut.append(buf, result.ptr);
    }

    void Float(double d) {
        if (fOptions.floatWriter) {
            const QString text = fOptions.floatWriter(d);
            for (QChar c : text) {
                if (c.unicode() >= 128) {
                    fOut += text.mid(&c - text.constData()).toStdString();
                    return;
                }
                fOut += static_cast<char>(c.unicode());
            }
            return;
        }
        if (!std::isfinite(d)) {
            fOut += "null";
            return;
        }
        char buf[64];
        const auto result = std::to_chars(buf, buf + sizeof buf, d);
        const std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
        fOut += text;
        if (text.find_first_of(".e") == std::string_view::npos) {
            fOut += ".0";
        }
    }

    void Unicode(char16_t unit) {
        static const char hex[] = "0123456789ABCDEF";
        const char escape[6] = {
            '\\',           'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
            hex[unit & 0xF]};
        fOut.append(escape, sizeof escape);
    }

    // The escape of an ASCII character, or nullptr when it is written as it is.
    const char* Escape(char16_t u) const {
        switch (u) {
        case u'"':
            return "\\\"";
        case u'\\':
            return "\\\\";
        case u'/':
            return "\\/";
        default:
            break;
        }
        if (u >= 32 || !fOptions.escapeControlChars) {
            return nullptr;
        }
        switch (u) {
        case u'\b':
            return "\\b";
        case u'\t':
            return "\\t";
        case u'\n':
            return "\\n";
        case u'\f':
            return "\\f";
        case u'\r':
            return "\\r";
        default:
            return "";
        }
    }

    void String(const std::string& utf8) {
        fOut += '"';
        if (fOptions.escapeNonAscii && !IsAscii(utf8)) {
            // Escapes count UTF-16 code units, so a text with other characters is read as Qt reads it.
            for (QChar c : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))) {
                const char16_t u = c.unicode();
                if (u >= 128) {
                    Unicode(u);
                } else {
                    Ascii(u);
                }
            }
        } else {
            size_t run = 0;
            for (size_t i = 0; i < utf8.size(); ++i) {
                const auto u = static_cast<unsigned char>(utf8[i]);
                if (u >= 128 || !fEscaped[u]) {
                    continue; // without the option, other characters go as they are, in their UTF-8
                }
                fOut.append(utf8, run, i - run);
                Ascii(u);
                run = i + 1;
            }
            fOut.append(utf8, run, std::string::npos);
        }
        fOut += '"';
    }

    void Ascii(char16_t u) {
        const char* escape = Escape(u);
        if (escape == nullptr) {
            fOut += static_cast<char>(u);
        } else if (*escape == '\0') {
            Unicode(u);
        } else {
            fOut += escape;
        }
    }

    static bool IsAscii(const std::string& s) {
        for (const char c : s) {
            if (static_cast<unsigned char>(c) >= 128) {
                return false;
            }
        }
        return true;
    }

    const JsonWriterOptions& fOptions;
    std::string& fOut;
    bool fEscaped[128];
};

} // namespace

QString JsonText(const nlohmann::ordered_json& value, const JsonWriterOptions& options) {
    std::string out;
    Writer(options, out).Value(value);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace rtl
