// Tests of the policy table over a registry file.

#include <gtest/gtest.h>

#include <string>

#include "portable/formats/tav-policy.h"
#include "portable/formats/tav-registry.h"
#include "testsupport/temp-dir.h"

namespace {

using TAV::CStringT;

std::string Std(const CStringT<char>& s) { return std::string(s, s.GetLength()); }

// The policy table and the registry bindings are global state, so the steps run in a fixed order:
// look up with no table, switch to one, load it, change it, clear it and detach it.
TEST(Policies, LoadLookUpAndSet) {
  CStringT<char> sErr;
  EXPECT_EQ(GetPolicy("NoLocalElevation").m_eType, CQzOption::enOptionEnd);
  EXPECT_FALSE(GetPolicy("NoLocalElevation").m_bFlag);

  zemo::test::CTempDir dir;
  dir.Write("registry.json",
            "{\"HKEY_LOCAL_MACHINE\":{\"P\":{\"On\":5,\"Zero\":0,\"Text\":\"hello\"}}}\r\n");
  GfResetRegistryContext();
  ASSERT_TRUE(GfSetRegistryFile(dir.File("registry.json").c_str(), sErr, false)) << Std(sErr);

  // The enOptionEnd entry closes the list, and a lookup that finds no entry also reports that
  // type.
  CQzOption table[] = {
      {CQzOption::enOptionYesNo, "On", "", "no"},
      {CQzOption::enOptionYesNo, "Zero", "", "yes"},
      {CQzOption::enOptionYesNo, "Missing", "", "yes"},
      {CQzOption::enOptionText, "Text", "", ""},
      {CQzOption::enOptionText2, "NoText", "", "constructed"},
      {CQzOption::enOptionEnd, "", "", ""},
  };
  EXPECT_TRUE(table[1].m_bFlag);  // "yes" sets the flag at construction
  // Without loading, only the table switches.
  ASSERT_TRUE(LoadPolicies(false, u"P", table, sErr));
  EXPECT_EQ(Std(GetPolicy("NoText").m_sValue), "constructed");

  // Loading overwrites what construction set: Zero and Missing start as yes and end as no, and
  // NoText loses its text because the registry has no such value.
  ASSERT_TRUE(LoadPolicies(true, u"P", table, sErr));
  struct {
    const char* pszName;
    bool bFlag;
    const char* pszValue;
  } cases[] = {{"On", true, "yes"},      {"Zero", false, "no"}, {"Missing", false, "no"},
               {"Text", false, "hello"}, {"NoText", false, ""}, {"Unknown", false, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(GetPolicy(c.pszName).m_bFlag, c.bFlag);
    EXPECT_EQ(Std(GetPolicy(c.pszName).m_sValue), c.pszValue);
  }
  // Only yes/no entries can be switched. The call changes the flag and leaves m_sValue alone, so
  // Zero reads true with the text no.
  EXPECT_FALSE(SetPolicy("Text", true));
  EXPECT_FALSE(SetPolicy("Unknown", true));
  EXPECT_TRUE(SetPolicy("Zero", true));
  EXPECT_TRUE(GetPolicy("Zero").m_bFlag);
  EXPECT_EQ(Std(GetPolicy("Zero").m_sValue), "no");
  NullifyPolicies();
  EXPECT_FALSE(GetPolicy("On").m_bFlag);
  EXPECT_EQ(Std(GetPolicy("Text").m_sValue), "");
  GfResetRegistryContext();
  // Replaces the local table with none before the array goes out of scope.
  LoadPolicies(false, u"P", nullptr, sErr);
}

}  // namespace
