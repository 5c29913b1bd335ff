#include <labels.h>

#include <gtest/gtest.h>

TEST(Translate, StoredLabelsComeOutCapitalisedOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"query", "Ip"},
        {"countryCode", "Country code"},
        {"referral_url", "Referral url"},
        {"org", "Organisation"},
        {"regionName", "Region name"},
        {"lat", "Latitude"},
        {"name_servers", "Name servers"},
        {"zipcode", "Zipcode"},
        {"as", "As"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(label, tools::translate(key)) << key;
}

TEST(Translate, KeysAreCaseSensitiveAndUnknownKeysAreRefused) {
    EXPECT_THROW(tools::translate("Query"), std::invalid_argument);
    EXPECT_THROW(tools::translate("isp "), std::invalid_argument);
    EXPECT_THROW(tools::translate(""), std::invalid_argument);
}
