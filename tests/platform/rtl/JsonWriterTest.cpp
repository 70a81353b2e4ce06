/*
 * Tests rtl::JsonText, which writes an nlohmann ordered_json as compact text, and rtl::JsonString,
 * which turns a QString into UTF-8. Quote, backslash and '/' are always escaped. Control
 * characters and non-ASCII are escaped only when escapeControlChars and escapeNonAscii are set,
 * and DEL never is. Object members keep insertion order. Floats go through floatWriter when one is
 * set, while integers never do.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/JsonWriter.h"

using nlohmann::ordered_json;

namespace {

// Both escaping options on; floatWriter is left at its default.
rtl::JsonWriterOptions Escaping() {
    rtl::JsonWriterOptions o;
    o.escapeControlChars = true;
    o.escapeNonAscii = true;
    return o;
}

} // namespace

TEST(JsonWriter, EscapesEveryStringByItsRule) {
    struct Case {
        const char* utf8;
        const char* expected;
    };
    const Case cases[] = {
        {"plain text", R"("plain text")"},
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a/b", R"("a\/b")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x01\x1f", R"("\u0001\u001F")"},
        {"del\x7f", "\"del\x7f\""},
        {"caf\xc3\xa9", R"("caf\u00E9")"},
        {"\xc2\x80", R"("\u0080")"},
        {"\xe2\x82\xac 5", R"("\u20AC 5")"},
        {"\xef\xbf\xbf", R"("\uFFFF")"},
        {"\xf0\x9f\x98\x80", R"("\uD83D\uDE00")"}, // outside the basic plane: one escape per surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rtl::JsonText(ordered_json(c.utf8), Escaping()), QString::fromLatin1(c.expected)) << c.utf8;
    }
}

TEST(JsonWriter, AnEscapeIsFoundAtEveryPlaceInAString) {
    struct Case {
        const char* utf8;
        const char* escaped;
        // The plain column shows that with both options off only quote, backslash and '/' are
        // escaped.
        const char* plain; // with both options off
    };
    const Case cases[] = {
        {"\"", R"(\")", R"(\")"},
        {"\\", R"(\\)", R"(\\)"},
        {"/", R"(\/)", R"(\/)"},
        {"\t", R"(\t)", "\t"},
        {"\x1f", R"(\u001F)", "\x1f"},
        {"\xc3\xa9", R"(\u00E9)", "\xc3\xa9"},
        {"\x7f", "\x7f", "\x7f"},
        {" ", " ", " "},
        {"0", "0", "0"},
        {"~", "~", "~"},
    };
    for (const Case& c : cases) {
        // Padding of 0 to 17 'a's before and 0, 1, 7, 8 or 9 'z's after moves each special
        // character through many offsets, and each result must match.
        for (int before = 0; before <= 17; ++before) {
            for (int after : {0, 1, 7, 8, 9}) {
                const std::string pad1(size_t(before), 'a');
                const std::string pad2(size_t(after), 'z');
                const ordered_json v(pad1 + c.utf8 + pad2);
                EXPECT_EQ(rtl::JsonText(v, Escaping()).toStdString(), '"' + pad1 + c.escaped + pad2 + '"')
                    << before << " " << c.utf8;
                EXPECT_EQ(rtl::JsonText(v).toStdString(), '"' + pad1 + c.plain + pad2 + '"')
                    << before << " " << c.utf8;
            }
        }
    }
}

TEST(JsonWriter, LongStringsAreWrittenAsTheirPiecesAre) {
    struct Case {
        const char* utf8;
        const char* expected;
        int repeat;
    };
    // Long enough to cross the writer's pieces at every offset of the pattern, a run of non-ASCII
    // characters among them.
    const Case cases[] = {
        {"a\xc3\xa9/\"\t", R"(a\u00E9\/\"\t)", 3001},
        {"\xe2\x82\xac", R"(\u20AC)", 5000},
        {"\x01x", R"(\u0001x)", 4099},
        {"plain", "plain", 2000},
    };
    for (const Case& c : cases) {
        std::string text;
        QString expected = QStringLiteral("\"");
        for (int i = 0; i < c.repeat; ++i) {
            text += c.utf8;
            expected += QLatin1String(c.expected);
        }
        expected += QLatin1Char('"');
        EXPECT_EQ(rtl::JsonText(ordered_json(text), Escaping()), expected) << c.utf8;
        // With options off, the expected text escapes only '/' and '"', and the tab stays raw. The
        // 1.5 after the string checks that writing goes on correctly after a long string.
        EXPECT_EQ(rtl::JsonText(ordered_json::array({text, 1.5})),
                  QLatin1String("[\"") +
                      QString::fromUtf8(text)
                          .replace(QLatin1Char('/'), QLatin1String("\\/"))
                          .replace(QLatin1Char('"'), QLatin1String("\\\"")) +
                      QLatin1String("\",1.5]"))
            << c.utf8;
    }
}

// Members stay in the order they were set, not sorted. The key "näme/" is escaped like any string,
// and the largest unsigned 64-bit value is written exactly.
TEST(JsonWriter, CompactInInsertionOrderWithNamesEscaped) {
    ordered_json v;
    v["zeta"] = 1;
    v["alpha"] = ordered_json::array({-2, 0, true, nullptr, "x"});
    v["n\xc3\xa4me/"] = ordered_json::object();
    v["mid"]["z"] = ordered_json::array();
    v["mid"]["a"] = 18446744073709551615ULL;
    EXPECT_EQ(rtl::JsonText(v, Escaping()),
              QStringLiteral(R"({"zeta":1,"alpha":[-2,0,true,null,"x"],"n\u00E4me\/":{},)"
                             R"("mid":{"z":[],"a":18446744073709551615}})"));
}

TEST(JsonWriter, OptionsOffWriteCharactersAsTheyAre) {
    const ordered_json v = ordered_json::array({"caf\xc3\xa9\t/", "\xf0\x9f\x98\x80"});
    EXPECT_EQ(rtl::JsonText(v), QStringLiteral("[\"caf\u00E9\t\\/\",\"") +
                                    QString::fromUtf8("\xf0\x9f\x98\x80") + QStringLiteral("\"]"));
}

TEST(JsonWriter, FloatsGoThroughTheWriterIntegersDoNot) {
    const ordered_json v = ordered_json::array({1.5, 150.0, 2, -7});
    // The default float output keeps ".0" on whole values, as in "150.0", while the integers 2 and
    // -7 carry no fraction.
    EXPECT_EQ(rtl::JsonText(v), QStringLiteral("[1.5,150.0,2,-7]"));
    rtl::JsonWriterOptions o;
    // The custom writer appends its own text for doubles only. QString::arg(150.0) gives "150",
    // and its 'é' passes through as written.
    o.floatWriter = [](double d, std::string& out) {
        out += QStringLiteral("<%1\u00E9>").arg(d).toStdString();
    };
    EXPECT_EQ(rtl::JsonText(v, o), QStringLiteral("[<1.5\u00E9>,<150\u00E9>,2,-7]"));
}

TEST(JsonWriter, AFloatWriterMayWriteATextOfItsOwn) {
    rtl::JsonWriterOptions o;
    o.floatWriter = [](double d, std::string& out) {
        // The float writer may itself call JsonText, and whatever it appends is placed in the
        // output as is.
        out += rtl::JsonText(ordered_json::array({std::to_string(int(d))})).toStdString();
    };
    EXPECT_EQ(rtl::JsonText(ordered_json::array({1.0, "a", 2.0}), o), QStringLiteral(R"([["1"],"a",["2"]])"));
}

TEST(JsonWriter, StringValuesAreTheUtf8OfTheirText) {
    // JsonString must match QString::toStdString for null, empty, NUL, control characters, a
    // surrogate pair, a lone surrogate and a 100000-character string.
    const QString cases[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("plain ASCII 0123 ~"),
        QStringLiteral("quote \" back \\ slash /"),
        QString(QChar(0)) + QString::fromUtf16(u"\u0001\t\r\n\u001f\u007f"),
        QStringLiteral("caf\u00E9"),
        QStringLiteral("\u00E9 first"),
        QStringLiteral("last \u0080"),
        QStringLiteral("\u20AC \uFFFF"),
        QString::fromUtf16(u"\U0001F600 pair"),
        QString::fromUtf16(u"lone \xD83D surrogate"),
        QString(100000, QLatin1Char('x')),
        QString(100000, QLatin1Char('x')) + QStringLiteral("\u00E9"),
    };
    for (const QString& text : cases) {
        EXPECT_EQ(rtl::JsonString(text), text.toStdString()) << text.left(40).toStdString();
    }
}

TEST(JsonWriter, BinaryCannotBeWritten) {
    // A binary value has no JSON form, so writing one throws EConvertError.
    EXPECT_THROW(rtl::JsonText(ordered_json::binary({1, 2})), rtl::EConvertError);
}
