#include "platform/rtl/JsonWriter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace rtl {

namespace {

// Writes UTF-8 into one buffer, used as raw room from fPos on: each value makes room for the most it can
// write, then writes without a check per character. The strings of the document are read as the UTF-8
// they are, without a detour through QString.
class Writer {
public:
    Writer(const JsonWriterOptions& options, std::string& out) : fOptions(options), fOut(out) {
        for (int u = 0; u < 256; ++u) {
            fSpecial[u] = u < 128 ? Escape(char16_t(u)) != nullptr : fOptions.escapeNonAscii;
        }
    }

    // The length of the text written.
    size_t Length() const { return fPos; }

    void Value(const nlohmann::ordered_json& v) {
        using T = nlohmann::ordered_json::value_t;
        switch (v.type()) {
        case T::null:
            Put("null", 4);
            break;
        case T::boolean:
            if (v.get<bool>()) {
                Put("true", 4);
            } else {
                Put("false", 5);
            }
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
            Put('[');
            bool first = true;
            for (const auto& element : v.get_ref<const nlohmann::ordered_json::array_t&>()) {
                if (!first) {
                    Put(',');
                }
                first = false;
                Value(element);
            }
            Put(']');
            break;
        }
        case T::object: {
            Put('{');
            bool first = true;
            for (const auto& [name, member] : v.get_ref<const nlohmann::ordered_json::object_t&>()) {
                if (!first) {
                    Put(',');
                }
                first = false;
                String(name);
                Put(':');
                Value(member);
            }
            Put('}');
            break;
        }
        case T::binary:
        case T::discarded:
            throw EConvertError(QStringLiteral("JSON value cannot be written as text"));
        }
    }

private:
    // Room for n more characters at fPos.
    char* Room(size_t n) {
        if (fOut.size() - fPos < n) {
            Grow(n);
        }
        return fOut.data() + fPos;
    }

    [[gnu::noinline]] void Grow(size_t n) { fOut.resize(std::max(2 * fOut.size(), fPos + n)); }

    void Put(char c) {
        *Room(1) = c;
        ++fPos;
    }

    void Put(const char* text, size_t n) {
        std::memcpy(Room(n), text, n);
        fPos += n;
    }

    template <class N> void Number(N n) {
        constexpr size_t kMax = 24;
        char* p = Room(kMax);
        fPos = static_cast<size_t>(std::to_chars(p, p + kMax, n).ptr - fOut.data());
    }

    void Float(double d) {
        if (fOptions.floatWriter != nullptr) {
            fFloat.clear();
            fOptions.floatWriter(d, fFloat);
            Put(fFloat.data(), fFloat.size());
            return;
        }
        if (!std::isfinite(d)) {
            Put("null", 4);
            return;
        }
        char buf[64];
        const auto result = std::to_chars(buf, buf + sizeof buf, d);
        const std::string_view text(buf, static_cast<size_t>(result.ptr - buf));
        Put(text.data(), text.size());
        if (text.find_first_of(".e") == std::string_view::npos) {
            Put(".0", 2);
        }
    }

    static char* Unicode(char* p, char16_t unit) {
        static const char hex[] = "0123456789ABCDEF";
        p[0] = '\\';
        p[1] = 'u';
        p[2] = hex[(unit >> 12) & 0xF];
        p[3] = hex[(unit >> 8) & 0xF];
        p[4] = hex[(unit >> 4) & 0xF];
        p[5] = hex[unit & 0xF];
        return p + 6;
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

    // A string of this many bytes goes in one piece; a longer one in pieces of about this size, so that
    // the room it needs stays small.
    static constexpr size_t kPiece = 4096;

    void String(const std::string& utf8) {
        const char* const in = utf8.data();
        const size_t n = utf8.size();
        if (n <= kPiece) {
            char* const start = Room(6 * n + 2 + 8);
            char* p = start;
            *p++ = '"';
            p = Escaped(p, in, n);
            *p++ = '"';
            fPos += static_cast<size_t>(p - start);
            return;
        }
        Put('"');
        for (size_t i = 0; i < n;) {
            size_t stop = std::min(n, i + kPiece);
            // A run of characters to escape is read whole.
            while (fOptions.escapeNonAscii && stop < n && static_cast<unsigned char>(in[stop]) >= 128) {
                ++stop;
            }
            char* const start = Room(6 * (stop - i) + 8);
            fPos += static_cast<size_t>(Escaped(start, in + i, stop - i) - start);
            i = stop;
        }
        Put('"');
    }

    // True when a byte of word is below 32, from 128 up, or one of " \ / (false only when none is).
    static bool MayNeedEscape(uint64_t word) {
        constexpr uint64_t kOnes = 0x0101010101010101ULL;
        constexpr uint64_t kHigh = 0x8080808080808080ULL;
        const auto hasZero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
        return ((word & kHigh) | ((word - 32 * kOnes) & ~word & kHigh) | hasZero(word ^ ('"' * kOnes)) |
                hasZero(word ^ ('\\' * kOnes)) | hasZero(word ^ ('/' * kOnes))) != 0;
    }

    // Writes n bytes of UTF-8 with their escapes at p, which has room for six characters a byte (an
    // escape is at most six, for one byte or for the UTF-16 unit of one byte or more) and eight more;
    // answers the end.
    [[gnu::always_inline]] char* Escaped(char* p, const char* in, size_t n) const {
        constexpr uint64_t kPlainWord = 0x6161616161616161ULL; // "aaaaaaaa"
        for (size_t i = 0; i < n;) {
            // Eight bytes at a time where none of them can need more than a copy, else byte by byte. The
            // last few go as one word too, padded with plain bytes: from the eight that end the string
            // where it has eight, and the word is written whole into the room.
            const size_t take = std::min<size_t>(n - i, 8);
            uint64_t word = kPlainWord;
            if (take == 8) {
                std::memcpy(&word, in + i, 8);
            } else if constexpr (std::endian::native == std::endian::little) {
                if (n >= 8) {
                    std::memcpy(&word, in + n - 8, 8);
                    word = (word >> (8 * (8 - take))) | (kPlainWord << (8 * take));
                } else {
                    std::memcpy(&word, in + i, take);
                }
            } else {
                word = ~uint64_t(0); // byte by byte
            }
            if (!MayNeedEscape(word)) {
                std::memcpy(p, &word, 8);
                p += take;
                i += take;
                continue;
            }
            for (const size_t stop = std::min(n, i + 8); i < stop; ++i) {
                const auto u = static_cast<unsigned char>(in[i]);
                if (!fSpecial[u]) {
                    *p++ = static_cast<char>(u);
                } else if (u < 128) {
                    p = Ascii(p, u);
                } else {
                    // With escapeNonAscii each run of other characters is read as Qt reads it, since the
                    // escapes count UTF-16 code units.
                    size_t end = i + 1;
                    while (end < n && static_cast<unsigned char>(in[end]) >= 128) {
                        ++end;
                    }
                    for (QChar c : QString::fromUtf8(in + i, static_cast<qsizetype>(end - i))) {
                        p = Unicode(p, c.unicode());
                    }
                    i = end - 1;
                }
            }
        }
        return p;
    }

    char* Ascii(char* p, char16_t u) const {
        const char* escape = Escape(u);
        if (escape == nullptr) {
            *p++ = static_cast<char>(u);
        } else if (*escape == '\0') {
            p = Unicode(p, u);
        } else {
            while (*escape != '\0') {
                *p++ = *escape++;
            }
        }
        return p;
    }

    const JsonWriterOptions& fOptions;
    std::string& fOut;
    size_t fPos = 0;
    std::string fFloat; // the text of the float writer, before it goes in
    // Bytes that need more than a copy: ASCII characters with an escape, and with escapeNonAscii every
    // other byte.
    bool fSpecial[256];
};

} // namespace

QString JsonText(const nlohmann::ordered_json& value, const JsonWriterOptions& options) {
    // One buffer per thread keeps the size of the texts written before, so that a text grows in it
    // without being moved; a very large one is not held. A float writer that writes a text of its own
    // gets a buffer of its own.
    constexpr size_t kKeptCapacity = size_t(1) << 20;
    thread_local std::string kept;
    thread_local bool inUse = false;
    std::string local;
    std::string& out = inUse ? local : kept;
    const bool owner = !inUse;
    inUse = true;
    struct Release {
        bool owner;
        ~Release() {
            if (owner) {
                inUse = false;
            }
        }
    } release{owner};
    // The buffer's whole size is room: what it held before is written over, not cleared.
    if (out.size() < 4096) {
        out.resize(4096);
    }
    Writer writer(options, out);
    writer.Value(value);
    QString text = QString::fromUtf8(out.data(), static_cast<qsizetype>(writer.Length()));
    if (out.size() > kKeptCapacity) {
        std::string().swap(out);
    }
    return text;
}

std::string JsonString(QStringView text) {
    const qsizetype n = text.size();
    std::string out(static_cast<size_t>(n), '\0');
    const char16_t* units = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (units[i] >= 0x80) {
            return text.toUtf8().toStdString();
        }
        out[static_cast<size_t>(i)] = static_cast<char>(units[i]);
    }
    return out;
}

} // namespace rtl
