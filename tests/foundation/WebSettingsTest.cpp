/*
 * Checks where web settings are taken from and how they are tidied when read. The test adds one
 * source after another, from none to registry to environment, and reads the settings again at each
 * stage, so nothing read earlier may stick.
 */
#include "foundation/UnitWebSettings.h"

#include "platform/Registry.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;

// Environment first, then the registry stand-in, then the built-in value.
TEST(WebSettings, EnvironmentThenRegistryThenDefault) {
    testsupport::IsolatedHome home;
    const QString key = "Software\\Morvi\\TarvisolConnect\\WebService";
    EXPECT_EQ(WebSettings::WebServiceBaseUrl(), "");
    EXPECT_EQ(WebSettings::ProxyCipherKey(), "TProxyUtils");
    EXPECT_EQ(WebSettings::ProxyCipherIV(), QByteArray::fromHex("5A3C96E10F7B24D8"));
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(key, true));
        registry.WriteString("BaseUrl", "https://registry.example:8443/");
        registry.WriteString("ProxyCipherIV", "0001020304050607");
        registry.WriteString("AnalyticsApiKey", "from-registry");
    }
    // Closing slashes are cut from the address, one here and two in the environment value below.
    EXPECT_EQ(WebSettings::WebServiceBaseUrl(), "https://registry.example:8443");
    EXPECT_EQ(WebSettings::ProxyCipherIV(), QByteArray::fromHex("0001020304050607"));
    EXPECT_EQ(WebSettings::AnalyticsApiKey(), "from-registry");
    {
        ScopedEnv base("TARVISOL_WEB_BASE_URL", "http://127.0.0.1:8080//");
        ScopedEnv iv("TARVISOL_PROXY_CIPHER_IV", "not hex at all!!");
        ScopedEnv ca("TARVISOL_CA_FILE", "/etc/test-ca.pem");
        EXPECT_EQ(WebSettings::WebServiceBaseUrl(), "http://127.0.0.1:8080");
        // A text that is not hex gives an empty IV; it does not fall back to the valid one in the
        // registry.
        EXPECT_EQ(WebSettings::ProxyCipherIV(), QByteArray());
        EXPECT_EQ(WebSettings::CaFile(), "/etc/test-ca.pem");
    }
}

} // namespace
