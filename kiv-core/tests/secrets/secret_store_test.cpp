#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kiv-core/src/secrets/secret_masking.h"
#include "kiv-core/src/secrets/secret_sources.h"
#include "kiv-core/src/secrets/secret_store.h"

namespace kiv {
namespace {

using Json = nlohmann::ordered_json;
using Env = SecretStore::Environment;

std::string masked(const SecretStore& store, std::string_view text) { return store.mask_text(text).str(); }

TEST(SecretStore, EnvironmentValuesLongerThanThreeCharacters) {
    SecretStore store(
        Env{{"KIV_SECRET_SHORT", "abc"},
            {"KIV_SECRET_FOUR", "abcd"},
            {"KIV_SECRET_UMLAUTS", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"},  // four characters, eight bytes
            {"KIV_SECRET_THREE_UMLAUTS", "\xc3\xa4\xc3\xb6\xc3\xbc"},
            {"KIV_SECRET_", "bare-prefix"},
            {"kiv_secret_lower", "lower-case"},
            {"OTHER", "not-a-secret"}});
    EXPECT_EQ(store.snapshot()->values,
              (std::vector<std::string>{"bare-prefix", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "abcd"}));
    EXPECT_EQ(masked(store, "abc abcd \xc3\xa4\xc3\xb6\xc3\xbc lower-case"),
              "abc ***** \xc3\xa4\xc3\xb6\xc3\xbc lower-case");
}

TEST(SecretStore, MaskingTable) {
    struct Case {
        std::vector<std::string> secrets;  // in the order they arrive
        std::string text;
        std::string result;
    };
    const Case cases[] = {
        // Equal length: the one that arrived first wins where they overlap.
        {{"abcdef", "defghi"}, "abcdefghi", "*****ghi"},
        {{"defghi", "abcdef"}, "abcdefghi", "abc*****"},
        // The longer value wins, and a value inside it goes with it.
        {{"word12", "password123"}, "[password123] word12", "[*****] *****"},
        {{"secret-one", "secret-two"}, "secret-one secret-two secret-one", "***** ***** *****"},
        // A value of asterisks also matches inside a mask already put in.
        {{"secretvalue", "****"}, "secretvalue", "******"},
        {{"abcd"}, "no secret here", "no secret here"},
    };
    for (const Case& c : cases) {
        SecretStore store(Env{});
        store.register_literal_values(c.secrets);
        EXPECT_EQ(masked(store, c.text), c.result) << c.text;
    }
}

TEST(SecretStore, CollapsedAndMarkdownForms) {
    SecretStore store(Env{{"KIV_SECRET_LINES", "multi\n  line\tsecret"}, {"KIV_SECRET_MARK", "my_se*cret"}});
    EXPECT_EQ(store.mask_text_with_pieces("title: multi line secret").str(), "title: *****");
    EXPECT_EQ(store.mask_text("title: multi line secret").str(), "title: multi line secret");
    EXPECT_EQ(store.mask_text("a multi\n  line\tsecret b").str(), "a ***** b");
    EXPECT_EQ(store.mask_markdown_text("body my\\_se\\*cret and my_se*cret").str(), "body ***** and *****");
    EXPECT_EQ(store.mask_text("body my\\_se\\*cret").str(), "body my\\_se\\*cret");
    const SecretLists lists = build_secret_lists({"a_bc", "x y", "abcd", "abcd"});
    EXPECT_EQ(lists.values, (std::vector<std::string>{"a_bc", "abcd"}));
    EXPECT_EQ(lists.markdown_values, (std::vector<std::string>{"a\\_bc", "a_bc", "abcd"}));
    EXPECT_EQ(build_secret_lists({"ab \t cd"}).collapsed_values,
              (std::vector<std::string>{"ab \t cd", "ab cd"}));
}

TEST(SecretStore, KeysThatMaskToTakenNamesAreNumbered) {
    SecretStore store(Env{{"KIV_SECRET_A", "s3cretB"}, {"KIV_SECRET_B", "s3cretA"}});
    Json value =
        Json::parse(R"({"s3cretB": 1, "*****": "s3cretA", "s3cretA": [{"x": "s3cretB"}], "plain": true})");
    store.mask_secrets_in_value(value);
    EXPECT_EQ(value.dump(), R"({"*****#3":1,"*****":"*****","*****#2":[{"x":"*****"}],"plain":true})");
    Json unchanged = Json::parse(R"({"a": [1, null, "b"]})");
    store.mask_secrets_in_value(unchanged);
    EXPECT_EQ(unchanged.dump(), R"({"a":[1,null,"b"]})");
}

TEST(SecretStore, SwitchOffMasksNothing) {
    SecretStore store(Env{{"KIV_SECRET_A", "hunter22"}});
    store.set_mask_secrets(false);
    EXPECT_EQ(masked(store, "hunter22"), "hunter22");
    EXPECT_FALSE(store.contains_secret("hunter22"));
    EXPECT_EQ(store.mask_source_error("failed: hunter22", true).str(), "failed: hunter22");
    Json value = {{"hunter22", "hunter22"}};
    store.mask_secrets_in_value(value);
    EXPECT_EQ(value.dump(), R"({"hunter22":"hunter22"})");
    store.set_mask_secrets(true);
    EXPECT_TRUE(store.contains_secret("x hunter22"));
    EXPECT_EQ(store.mask_source_error("failed: hunter22", true).str(), std::string(source_error_notice));
    EXPECT_EQ(store.mask_source_error("failed: hunter22", false).str(), "failed: *****");
}

TEST(SecretStore, TextsWithoutSecretsAreNotCopied) {
    SecretStore store(Env{{"KIV_SECRET_A", "hunter22"}});
    const std::string text = "nothing to hide in this fairly long line of text";
    for (MaskedText result : {store.mask_text(text), store.mask_markdown_text(text),
                              store.mask_text_with_pieces(text), store.mask_source_error(text, false)}) {
        EXPECT_FALSE(result.changed());
        EXPECT_EQ(result.view().data(), text.data());
    }
    EXPECT_TRUE(store.mask_text("hunter22").changed());
}

TEST(SecretStore, ProfileSettingsRegisterWhatTheirSecretKeysHold) {
    SecretStore store(Env{{"PG_PASS", "from-env-pass"},
                          {"HOST", "db.example.org"},
                          {"TOKEN_A", "token-value-a"},
                          {"TOKEN_B", "token-value-b"},
                          {"EMPTY_ISH", "abc"}});
    const Json settings = Json::parse(R"({
        "password": "{{ env_var('PG_PASS') }}",
        "host": "{{ env_var(\"HOST\") }}",
        "API_KEY": "literal-api-key",
        "tokens": ["{{ env_var('TOKEN_A') }} and {{ env_var( 'TOKEN_B', 'x') }}", "{{ env_var('UNSET') }}"],
        "monkey": "not-secret-1",
        "pass": "not-secret-2",
        "nested": {"client_secret": "nested-secret", "list": [{"password": "in-a-list"}]},
        "dsn": "postgres://user:url-password@host/db",
        "short": "{{ env_var('EMPTY_ISH') }}"
    })");
    store.register_profile_secrets(settings, {});
    // Longest first.
    EXPECT_EQ(store.snapshot()->values,
              (std::vector<std::string>{"literal-api-key", "from-env-pass", "token-value-a", "token-value-b",
                                        "nested-secret", "url-password"}));
    const std::string host[] = {"host"};
    store.register_profile_secrets(settings, host);
    EXPECT_EQ(masked(store, "db.example.org"), "*****");
    EXPECT_EQ(masked(store, "not-secret-1 not-secret-2 in-a-list"), "not-secret-1 not-secret-2 in-a-list");
}

TEST(SecretSources, SecretKeyNames) {
    for (const char* name : {"password", "DB_PASSWORD", "passphrase", "client_secret", "Token", "credentials",
                             "key", "KEY", "apikey", "ApiKey", "private_key", "AWS_ACCESS_KEY"})
        EXPECT_TRUE(is_secret_key_name(name)) << name;
    for (const char* name : {"monkey", "keys", "api-key", "pass", "passw", "host", "key_id", "_keyx", ""})
        EXPECT_FALSE(is_secret_key_name(name)) << name;
}

TEST(SecretSources, EnvironmentReferencesAndAddresses) {
    EXPECT_EQ(find_env_var_references("{{ env_var('A') }}{{env_var( \"B\", 'x')}} ENV_VAR('C') env_var('') "
                                      "env_var(D) env_var('E"),
              (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(
        url_user_info_passwords("a postgres://u:p%40ss@h/x b https://only-user@h c s3+x://k:s:ec@h?x@y"),
        (std::vector<std::string>{"p%40ss", "s:ec"}));
    EXPECT_EQ(url_user_info_passwords("mailto:a@b 1://u:p@h ://u:p@h"), std::vector<std::string>{});
    EXPECT_EQ(collect_string_leaves(Json::parse(R"({"k": ["a", {"x": "b"}, 1, null], "y": "c"})")),
              (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SecretMasking, AValueFoundNowhereLeavesTheTextAlone) {
    const std::vector<std::string> values = {"longer-value", "value"};
    EXPECT_EQ(mask_secret_text("a longer-value and a value", values).str(), "a ***** and a *****");
    EXPECT_FALSE(mask_secret_text("a valu", values).changed());
}

}  // namespace
}  // namespace kiv
