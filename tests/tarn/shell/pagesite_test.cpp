// The property-page site: its interfaces, its answers, and a count that
// never goes below 0 nor frees the site.
#include <gtest/gtest.h>

#include "platform/locale.h"
#include "shell/pagesite.h"

// Drives one site, a local on the stack, through its COM calls in sequence, so the reference
// counts expected later depend on the queries made before them.
TEST(ShellPageSite, AnswersOnlyItsInterfacesAndOutlivesItsReleases) {
  CKvPropertyPageSite site;
  void* got = nullptr;
  EXPECT_EQ(site.QueryInterface(IID_IPropertyPageSite, &got), S_OK);
  EXPECT_EQ(got, static_cast<IPropertyPageSite*>(&site));
  EXPECT_EQ(site.QueryInterface(IID_IUnknown, &got), S_OK);
  EXPECT_EQ(site.RefCount(), 2);
  EXPECT_EQ(site.QueryInterface(IID_IPropertyPage, &got), E_NOINTERFACE);
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(site.QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  // Two successful queries left the count at 2, so the third and fourth releases find it already
  // at 0; deleting the site there would free stack memory.
  for (int i = 0; i < 4; ++i) site.Release();
  EXPECT_EQ(site.RefCount(), 0) << "more releases than adds leave 0";
  EXPECT_EQ(site.AddRef(), 1u);

  LCID locale = 0;
  EXPECT_EQ(site.GetLocaleID(&locale), S_OK);
  EXPECT_EQ(locale, static_cast<LCID>(LOCALE_USER_DEFAULT));
  // Starts non-null so that the null check below shows GetPageContainer cleared it.
  IUnknown* container = reinterpret_cast<IUnknown*>(&site);
  EXPECT_EQ(site.GetPageContainer(&container), S_FALSE);
  EXPECT_EQ(container, nullptr);
  EXPECT_EQ(site.OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
  EXPECT_EQ(site.TranslateAccelerator(nullptr), S_FALSE);
}
