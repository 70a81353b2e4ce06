/*
 * TakeText returns the same text as Text and empties the list. Lines are joined by CRLF with none
 * after the last, so an empty entry becomes an empty line, and a line holding its own CRLF is kept
 * as it is.
 */
#include "platform/rtl/StringList.h"

#include <gtest/gtest.h>

TEST(StringList, TakeTextGivesTheTextAndEmptiesTheList) {
    rtl::TStringList list;
    EXPECT_EQ(list.TakeText(), QString());
    list.Add(QStringLiteral("UPDATE a ;"));
    list.Add(QString());
    list.Add(QStringLiteral("UPDATE 'x\r\ny' ;"));
    const QString text = list.Text();
    EXPECT_EQ(list.TakeText(), text);
    EXPECT_EQ(text, QStringLiteral("UPDATE a ;\r\n\r\nUPDATE 'x\r\ny' ;"));
    EXPECT_EQ(list.Count(), 0);
    list.Add(text);
    EXPECT_EQ(list.TakeText(), text);
    EXPECT_EQ(list.Count(), 0);
}
