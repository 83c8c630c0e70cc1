// A numeric field reads typed text with the desktop's decimal separator: the
// application takes the desktop's locale at start-up, as Qt does here. The
// program runs these once in the C locale and once under de_DE.UTF-8
// (SFP_TEST_DECIMAL_COMMA_LOCALE names it; they fail when it is not in force).
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "controls/numeric_field.h"
#include "platform/dialog.h"

namespace {

enum { kField = 1072 };
const DlgItem kItems[] = {{kField, DlgKind::Edit, "", 10, 10, 50, 12}};
const DlgTemplate kTemplate{9003, "", 80, 40, true, kItems};

TEST(NumericFieldText, TypedTextReadsWithTheDesktopsDecimalSeparator) {
  const bool comma = std::getenv("SFP_TEST_DECIMAL_COMMA_LOCALE") != nullptr;
  ASSERT_STREQ(std::localeconv()->decimal_point, comma ? "," : ".") << "the desktop's locale is not in force";
  CDialog dlg(kTemplate, nullptr);
  dlg.Create();
  CNumericField field(&dlg, kField, RGB(255, 255, 0), 0, "S");
  struct Case {
    const char* typed;
    double comma, point;
  } cases[] = {{"2,5u", 2.5e-6, 2}, {"1.234,5", 1234.5, 1.234}, {",", 0, 0}, {"1.5 mS", 1.5e-3, 1.5e-3}};
  for (const Case& c : cases) {
    dlg.SetDlgItemText(kField, c.typed);
    EXPECT_DOUBLE_EQ(field.ReadValue(), comma ? c.comma : c.point) << c.typed;
  }
  field.ShowValue(2.5e-6);
  EXPECT_EQ(dlg.GetDlgItemText(kField), "2.5 uS") << "shown with a point on every desktop";
  EXPECT_DOUBLE_EQ(field.ReadValue(), 2.5e-6) << "and read back as shown";
}

}  // namespace
