// Digits grouped by thousands, as the disk list and the RAID page show sizes.
#include "protocol/digits.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(GroupedDigits, ThreeDigitsAGroupWhateverTheSystemLocale)
{
    const struct {
        qint64 value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {999, "999"},
        {1'000, "1,000"},
        {12'345, "12,345"},
        {999'999, "999,999"},
        {1'000'000, "1,000,000"},
        {1'953'514'584, "1,953,514,584"},
        {std::numeric_limits<qint64>::max(), "9,223,372,036,854,775,807"},
    };
    // A system locale that groups otherwise (or not at all) changes nothing.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Hindi, QLocale::India));
    for (const auto& c : cases)
        EXPECT_EQ(proto::grouped_digits(c.value).toStdString(), c.text) << c.value;
    QLocale::setDefault(before);
}

}  // namespace
