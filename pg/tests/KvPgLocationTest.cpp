// Locations: which texts name a model at a server, what connection string
// and model they give, and that a password is refused and never repeated.
#include <gtest/gtest.h>

#include <kestrelmodel/pg/KvPgLocation.h>

namespace {

struct LocationCase {
  const char* text;
  bool ok;
  const char* connection;  // when ok
  const char* model;       // when ok
};

void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.text; }

class KvPgLocationParse : public ::testing::TestWithParam<LocationCase> {};

TEST_P(KvPgLocationParse, GivesConnectionAndModelOrRefuses) {
  const LocationCase& c = GetParam();
  KvPgLocation l;
  std::string why;
  bool ok = KvPgLocation::parse(c.text, l, why);
  ASSERT_EQ(ok, c.ok) << why;
  if (!ok) {
    EXPECT_FALSE(why.empty());
    return;
  }
  EXPECT_EQ(l.connection(), c.connection);
  EXPECT_EQ(l.model(), c.model);
  EXPECT_EQ(l.text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, KvPgLocationParse,
    ::testing::Values(
        LocationCase{"pg:#parts", true, "", "parts"},
        LocationCase{"pg:team#parts", true, "service=team", "parts"},
        LocationCase{"pg:host=/run/pg dbname=kv#parts", true, "host=/run/pg dbname=kv", "parts"},
        LocationCase{"postgresql://db.example/kv#parts", true, "postgresql://db.example/kv", "parts"},
        LocationCase{"postgres://db.example:5433/kv?sslmode=require#a b", true,
                     "postgres://db.example:5433/kv?sslmode=require", "a b"},
        // The model's name is everything after the first '#', as it stands.
        LocationCase{"pg:#it's; DROP TABLE x; --\\#2", true, "", "it's; DROP TABLE x; --\\#2"},
        LocationCase{"pg:#Grüße, 部品", true, "", "Grüße, 部品"},
        LocationCase{"pg:", false, "", ""},
        LocationCase{"pg:#", false, "", ""},
        LocationCase{"pg:team", false, "", ""},
        LocationCase{"postgresql://db/kv", false, "", ""},
        LocationCase{"pg:two words#m", false, "", ""},        // neither a service nor pairs
        LocationCase{"pg:host='unclosed#m", false, "", ""},   // libpq cannot read it
        LocationCase{"pg:bogus=1#m", false, "", ""},          // no such libpq keyword
        LocationCase{"pg:#\xff\xfe", false, "", ""},          // a name that is no UTF-8
        LocationCase{"parts.kvdb", false, "", ""}));

TEST(KvPgLocation, LocationsAreToldFromFilesByTheirBeginning) {
  EXPECT_TRUE(KvPgLocation::isLocation("pg:#m"));
  EXPECT_TRUE(KvPgLocation::isLocation("postgresql://h/d#m"));
  EXPECT_TRUE(KvPgLocation::isLocation("postgres://h/d#m"));
  EXPECT_FALSE(KvPgLocation::isLocation("./pg:#m"));
  EXPECT_FALSE(KvPgLocation::isLocation("parts.kvdb"));
  EXPECT_FALSE(KvPgLocation::isLocation("PG:#m"));
}

TEST(KvPgLocation, AModelNameLongerThanTheLimitIsRefused) {
  KvPgLocation l;
  std::string why;
  EXPECT_TRUE(KvPgLocation::parse("pg:#" + std::string(KvPgLocation::kMaxModelName, 'm'), l, why)) << why;
  EXPECT_FALSE(KvPgLocation::parse("pg:#" + std::string(KvPgLocation::kMaxModelName + 1, 'm'), l, why));
}

// A password in a location is refused, and neither the refusal nor the
// location as shown repeats it.
TEST(KvPgLocation, APasswordIsRefusedAndNeverShown) {
  const char* texts[] = {
      "pg:host=/run/pg password=s3cr3tPW dbname=kv#parts",
      "postgresql://alice:s3cr3tPW@db.example/kv#parts",
      "postgresql://db.example/kv?password=s3cr3tPW#parts",
      "pg:host=db.example sslkey=/k.pem sslpassword=s3cr3tPW#parts",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    KvPgLocation l;
    std::string why;
    EXPECT_FALSE(KvPgLocation::parse(text, l, why));
    EXPECT_NE(why.find("password"), std::string::npos);
    EXPECT_EQ(why.find("s3cr3tPW"), std::string::npos);
    std::string shown = KvPgLocation::shown(text);
    EXPECT_EQ(shown.find("s3cr3tPW"), std::string::npos) << shown;
    EXPECT_NE(shown.find("#parts"), std::string::npos) << shown;
  }
  EXPECT_EQ(KvPgLocation::shown("pg:host=/run/pg#m"), "pg:host=/run/pg#m");
}

}  // namespace
