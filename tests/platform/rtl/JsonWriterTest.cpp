#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/JsonWriter.h"

using nlohmann::ordered_json;

namespace {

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
    EXPECT_EQ(rtl::JsonText(v), QStringLiteral("[1.5,150.0,2,-7]"));
    rtl::JsonWriterOptions o;
    o.floatWriter = [](double d) { return QStringLiteral("<%1>").arg(d); };
    EXPECT_EQ(rtl::JsonText(v, o), QStringLiteral("[<1.5>,<150>,2,-7]"));
}

TEST(JsonWriter, BinaryCannotBeWritten) {
    EXPECT_THROW(rtl::JsonText(ordered_json::binary({1, 2})), rtl::EConvertError);
}
