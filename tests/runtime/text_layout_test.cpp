#include <gtest/gtest.h>

#include "runtime/display.h"
#include "runtime/text_layout.h"

namespace lark::rt {
namespace {

// Layouts are kept by font, text, wrap and alignment and reused at any size: a text set back
// and forth measures as a fresh one, and none of the four is confused with another.
TEST(TextLayoutReuse, AnEarlierLayoutServesOnlyTheSameFontTextWrapAndAlignment) {
    const char* words = "one two three four five six seven";
    Text narrow({words, 0, 0, 80, "Lato-Regular", 16});
    Text wide({words, 0, 0, 400, "Lato-Regular", 16});
    EXPECT_GT(narrow.lineCount(), wide.lineCount());
    // The same wrap in content units is another wrap in layout units at another size.
    Text narrowBig({words, 0, 0, 80, "Lato-Regular", 32});
    EXPECT_GT(narrowBig.lineCount(), narrow.lineCount());

    Text counter({"42", 0, 0, 0, "Lato-Bold", 20});
    const double w42 = counter.width();
    counter.setText("43");
    counter.setText("42");
    EXPECT_DOUBLE_EQ(counter.width(), w42);
    EXPECT_DOUBLE_EQ(Text({"42", 0, 0, 0, "Lato-Bold", 10}).width(), w42 / 2);
    // Lato's figures are as wide in every weight; its letters are not.
    const double bold = Text({"Arms Day", 0, 0, 0, "Lato-Bold", 20}).width();
    EXPECT_GT(Text({"Arms Day", 0, 0, 0, "Lato-Black", 20}).width(), bold);

    Text right({"hi", 0, 0, 80, "Lato-Regular", 16, TextAlign::Right});
    Text left({"hi", 0, 0, 80, "Lato-Regular", 16, TextAlign::Left});
    EXPECT_GT(right.layout().lines.at(0).dx, left.layout().lines.at(0).dx);
}

}  // namespace
}  // namespace lark::rt
