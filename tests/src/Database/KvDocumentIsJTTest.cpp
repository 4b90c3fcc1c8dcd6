/*
 * Checks that kvDocumentIsJT judges a file name by its last extension, whatever the case, and that
 * its return value says only whether there was a name to judge. The verdict itself comes back
 * through the bool argument.
 */
#include <kestrelmodel/Database/KvDocumentIsJT.h>

#include <gtest/gtest.h>

namespace {

ApiDocumentRef named(const char* name) {
  ApiDocumentRef ref;
  ref.setDocument(ApiFullPathDocument(name));
  return ref;
}

TEST(KvDocumentIsJTTest, TellsByTheExtensionOfTheFileName) {
  struct Case {
    const char* name;
    bool isJT;
  };
  const Case cases[] = {
      {"model.jt", true},
      {"model.JT", true},
      {"assembly.CoJt", true},
      {"/data/a.b/part.cojt", true},
      {".jt", true},
      {"model.jt2", false},
      {"model.", false},
      {"model", false},
      {"parts.jt/model", false},  // the last dot is in the folder's name
      {"model.jt ", false},
      {"model.xjt", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected answer, so a call that never sets it fails the check
    // below.
    bool isJT = !c.isJT;
    EXPECT_TRUE(kvDocumentIsJT(named(c.name), isJT)) << "the name could be had";
    EXPECT_EQ(isJT, c.isJT);
  }
}

TEST(KvDocumentIsJTTest, NoFileNameToBeHad) {
  bool isJT = true;
  EXPECT_FALSE(kvDocumentIsJT(ApiDocumentRef(), isJT)) << "no document";
  EXPECT_FALSE(isJT);
  ApiDocumentRef memory;
  memory.setDocument(DbMemoryDocument());
  isJT = true;
  EXPECT_FALSE(kvDocumentIsJT(memory, isJT)) << "no access of file type 28";
  EXPECT_FALSE(isJT);
}

}  // namespace
