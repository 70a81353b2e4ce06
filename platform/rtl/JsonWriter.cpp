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
        for (int u = 0; u < 256; ++u) {
            fSpecial[u] = u < 128 ? Escape(char16_t(u)) != nullptr : fOptions.escapeNonAscii;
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
        // Runs of characters without an escape go in whole. With escapeNonAscii, each run of other
        // characters is read as Qt reads it, since the escapes count UTF-16 code units; without it they go
        // as they are, in their UTF-8.
        const size_t n = utf8.size();
        size_t run = 0;
        for (size_t i = 0; i < n; ++i) {
            const auto u = static_cast<unsigned char>(utf8[i]);
            if (!fSpecial[u]) {
                continue;
            }
            fOut.append(utf8, run, i - run);
            if (u < 128) {
                Ascii(u);
            } else {
                size_t end = i + 1;
                while (end < n && static_cast<unsigned char>(utf8[end]) >= 128) {
                    ++end;
                }
                for (QChar c : QString::fromUtf8(utf8.data() + i, static_cast<qsizetype>(end - i))) {
                    Unicode(c.unicode());
                }
                i = end - 1;
            }
            run = i + 1;
        }
        fOut.append(utf8, run, std::string::npos);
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

    const JsonWriterOptions& fOptions;
    std::string& fOut;
    // Bytes that end a run: ASCII characters with an escape, and with escapeNonAscii every other byte.
    bool fSpecial[256];
};

} // namespace

QString JsonText(const nlohmann::ordered_json& value, const JsonWriterOptions& options) {
    std::string out;
    out.reserve(4096);
    Writer(options, out).Value(value);
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace rtl
