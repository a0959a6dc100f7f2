// The wrapping layout of the category chips: one row while everything fits, more rows when not.
#include "widgets/flowlayout.h"

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace fq {
namespace {

TEST(FlowLayout, WrapsItemsIntoRows)
{
    QWidget box;
    auto *flow = new FlowLayout(&box, 6);
    QList<QPushButton *> chips;
    for (int i = 0; i < 4; ++i) {
        auto *chip = new QPushButton(QStringLiteral("Chip"), &box);
        chip->setFixedSize(100, 24);
        flow->addWidget(chip);
        chips << chip;
    }
    EXPECT_EQ(flow->sizeHint(), QSize(4 * 100 + 3 * 6, 24));
    EXPECT_EQ(flow->heightForWidth(418), 24);
    EXPECT_EQ(flow->heightForWidth(417), 24 + 6 + 24);
    EXPECT_EQ(flow->heightForWidth(100), 4 * 24 + 3 * 6);

    flow->setGeometry(QRect(0, 0, 250, 200));
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 100, 24));
    EXPECT_EQ(chips[1]->geometry(), QRect(106, 0, 100, 24));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 30, 100, 24));
    // A hidden chip takes no place.
    chips[1]->hide();
    flow->setGeometry(QRect(0, 0, 250, 200));
    EXPECT_EQ(chips[2]->geometry(), QRect(106, 0, 100, 24));
}

} // namespace
} // namespace fq
