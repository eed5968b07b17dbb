// The run report's JSON, the release log and the backend choice.
#include "platform/backend.h"
#include "platform/headless/headless.h"
#include "platform/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace headless_report_test {

// A small strict JSON reader: enough to prove the report parses and to read
// its values back.
struct Json {
    // Only the member that matches kind is meaningful: b, number, str, items or fields.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double number = 0;
    std::string str;
    std::vector<Json> items;
    // Fields are kept in document order with duplicates. Lookup returns the first match.
    std::vector<std::pair<std::string, Json>> fields;
    const Json &operator[](const char *key) const
    {
        // A missing key returns a shared Null value. Chained lookups on absent keys then give Null
        // kind and an empty str instead of failing.
        static Json none;
        for (const auto &f : fields)
            if (f.first == key)
                return f.second;
        return none;
    }
};

struct JsonReader {
    // Holds a reference to the text, so the reader must not outlive the string it was given.
    const std::string &s;
    size_t i = 0;
    // Cleared at the first error and never set back. Every loop stops once it is false.
    bool ok = true;
    explicit JsonReader(const std::string &text) : s(text) {}
    void Space()
    {
        // Skips only the four JSON whitespace characters.
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t'))
            i++;
    }
    bool Eat(char c)
    {
        Space();
        if (i < s.size() && s[i] == c) {
            i++;
            return true;
        }
        return false;
    }
    // Encodes a code point below 0x10000 as one to three UTF-8 bytes. Example: 0xE9 gives 0xC0|3 =
    // C3, then 0x80|0x29 = A9.
    static void PutUtf8(std::string *out, unsigned cp)
    {
        if (cp < 0x80)
            out->push_back((char)cp);
        else if (cp < 0x800) {
            out->push_back((char)(0xC0 | cp >> 6));
            out->push_back((char)(0x80 | (cp & 0x3F)));
        } else {
            out->push_back((char)(0xE0 | cp >> 12));
            out->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back((char)(0x80 | (cp & 0x3F)));
        }
    }
    std::string Str()
    {
        std::string out;
        // Eat also skips whitespace before the opening quote.
        if (!Eat('"')) {
            ok = false;
            return out;
        }
        while (ok && i < s.size() && s[i] != '"') {
            unsigned char c = (unsigned char)s[i++];
            if (c < 0x20) {
                ok = false;
                break;
            }  // raw control characters are not JSON
            if (c != '\\') {
                out.push_back((char)c);
                continue;
            }
            if (i >= s.size()) {
                ok = false;
                break;
            }
            char e = s[i++];
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'u': {
                if (i + 4 > s.size()) {
                    ok = false;
                    break;
                }
                PutUtf8(&out, (unsigned)strtoul(s.substr(i, 4).c_str(), nullptr, 16));
                i += 4;
                break;
            }
            default: ok = false;
            }
        }
        // Running out of text before the closing quote fails. Otherwise the cursor steps past that
        // quote.
        if (i >= s.size())
            ok = false;
        else
            i++;
        return out;
    }
    Json Value()
    {
        Json v;
        Space();
        if (i >= s.size()) {
            ok = false;
            return v;
        }
        char c = s[i];
        if (c == '{') {
            i++;
            v.kind = Json::Object;
            // Handles the empty object before looking for keys.
            if (Eat('}'))
                return v;
            do {
                std::string key = Str();
                if (!Eat(':')) {
                    ok = false;
                    return v;
                }
                // Recursive. An error inside the value clears ok, which ends the loop.
                v.fields.emplace_back(key, Value());
            } while (ok && Eat(','));
            if (!Eat('}'))
                ok = false;
        } else if (c == '[') {
            i++;
            v.kind = Json::Array;
            if (Eat(']'))
                return v;
            do
                v.items.push_back(Value());
            while (ok && Eat(','));
            if (!Eat(']'))
                ok = false;
        } else if (c == '"') {
            v.kind = Json::String;
            v.str = Str();
        } else if (s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0) {
            v.kind = Json::Bool;
            v.b = s[i] == 't';
            i += v.b ? 4 : 5;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            v.kind = Json::Number;
            size_t start = i;
            // Takes only digits, minus signs and points. An exponent or plus sign is left behind
            // as unread text, which then fails the parse.
            while (i < s.size() && (s[i] == '-' || (s[i] >= '0' && s[i] <= '9') || s[i] == '.'))
                i++;
            v.number = strtod(s.substr(start, i - start).c_str(), nullptr);
        } else {
            ok = false;
        }
        return v;
    }
};

static bool Parse(const std::string &text, Json *out)
{
    JsonReader r(text);
    *out = r.Value();
    r.Space();
    // The text must hold exactly one value plus whitespace. Any trailing byte fails.
    return r.ok && r.i == text.size();
}

struct HeadlessReportTest : ::testing::Test {
    void SetUp() override
    {
        PlatHeadlessReset();
        // Clears the recorded report lists, frames and exit code as well as the headless state.
        PlatReportReset();
    }
    void TearDown() override
    {
        PlatHeadlessReset();
        PlatReportReset();
    }
};

TEST_F(HeadlessReportTest, EmptyReportIsValidJsonWithEveryKey)
{
    Json j;
    // On failure the JSON itself is printed.
    ASSERT_TRUE(Parse(PlatReportJson(), &j)) << PlatReportJson();
    // Each list key must be an array even when nothing was recorded.
    const char *lists[] = {"windows", "messageBoxes", "errors", "placeholderSteps", "releaseLog"};
    for (const char *k : lists)
        EXPECT_EQ(j[k].kind, Json::Array) << k;
    EXPECT_EQ(j["frames"].kind, Json::Number);
    EXPECT_EQ(j["exitCode"].kind, Json::Number);
    EXPECT_EQ(j["openFonts"].kind, Json::Number);
}

TEST_F(HeadlessReportTest, TextsAreEscapedAndReadBackUnchanged)
{
    // Quotes, backslashes (also as a code page 932 trail byte: "表" is 95 5C),
    // every control character and DEL.
    std::string controls;
    // Covers every control character except NUL, which would end the C string early.
    for (int c = 1; c < 0x20; c++)
        controls.push_back((char)c);
    controls.push_back('\x7F');
    // The caption ends in a backslash and then raw controls, so every one of them must be escaped.
    std::string tricky = std::string("say \"hi\" C:\\dir\\") + controls;
    PlatReportMessageBox(tricky.c_str(), "\xE8\xA1\xA8");
    // The error text is converted from code page 932. Its two-byte character comes back as the
    // same three UTF-8 bytes given to the message box above, and the literal backslash and x that
    // follow stay as they are.
    PlatReportError(100010, 1, "\x95\x5C\\x \"q\"\n");
    // An empty, non-fatal error must still be written as a valid entry.
    PlatReportError(101140, 0, "");
    PlatReportAddPlaceholderStep(17, "fonts \"later\"");
    PlatReportSetFrames(1234);
    PlatReportSetExitCode(3);
    PlatReleaseLogAdd("workers");
    PlatReleaseLogAdd("sound\tdevice");
    std::string text = PlatReportJson();
    Json j;
    ASSERT_TRUE(Parse(text, &j)) << text;
    ASSERT_EQ(j["messageBoxes"].items.size(), 1u);
    EXPECT_EQ(j["messageBoxes"].items[0]["caption"].str, tricky);
    EXPECT_EQ(j["messageBoxes"].items[0]["text"].str, "\xE8\xA1\xA8");
    ASSERT_EQ(j["errors"].items.size(), 2u);
    // The fatal flag 1 is read back as true.
    EXPECT_EQ(j["errors"].items[0]["code"].number, 100010);
    EXPECT_TRUE(j["errors"].items[0]["fatal"].b);
    EXPECT_EQ(j["errors"].items[0]["text"].str, "\xE8\xA1\xA8\\x \"q\"\n");
    EXPECT_FALSE(j["errors"].items[1]["fatal"].b);
    ASSERT_EQ(j["placeholderSteps"].items.size(), 1u);
    EXPECT_EQ(j["placeholderSteps"].items[0]["step"].number, 17);
    EXPECT_EQ(j["placeholderSteps"].items[0]["name"].str, "fonts \"later\"");
    EXPECT_EQ(j["frames"].number, 1234);
    EXPECT_EQ(j["exitCode"].number, 3);
    ASSERT_EQ(j["releaseLog"].items.size(), 2u);
    EXPECT_EQ(j["releaseLog"].items[1].str, "sound\tdevice");
}

TEST_F(HeadlessReportTest, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    // The caption holds a stray byte and a sequence cut off at the end. The text holds an encoded
    // surrogate.
    PlatReportMessageBox("a\xFF"
                         "b\xC3",
                         "\xED\xA0\x80");  // stray, cut and surrogate
    Json j;
    std::string text = PlatReportJson();
    ASSERT_TRUE(Parse(text, &j)) << text;
    // Each stray or cut byte becomes one U+FFFD, written as EF BF BD.
    EXPECT_EQ(j["messageBoxes"].items[0]["caption"].str,
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // The surrogate's three bytes become three replacement characters, one per byte.
    EXPECT_EQ(j["messageBoxes"].items[0]["text"].str, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(HeadlessReportTest, WindowsAreListedAsLastSeen)
{
    // "テスト" in code page 932.
    PlatWindowDesc d{0, "\x83\x65\x83\x58\x83\x67", 640, 480, 0, 0, 0};
    ASSERT_EQ(PlatWindowCreate(&d), 0);
    ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_NORMAL), 0);
    ASSERT_EQ(PlatWindowShow(0, PLAT_SHOW_MINIMIZE), 0);  // an empty client area then
    HeadlessWindow hw;
    ASSERT_EQ(PlatHeadlessGetWindow(0, &hw), 0);
    // The window keeps its title as UTF-8, while PlatWindowGetTitle converts it back to code page
    // 932.
    EXPECT_EQ(hw.title, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    std::string cp932;
    ASSERT_EQ(PlatWindowGetTitle(0, &cp932), 0);
    EXPECT_EQ(cp932, "\x83\x65\x83\x58\x83\x67");
    PlatWindowDesc d2{2, "sub", 100, 50, 0, 0, 0};
    ASSERT_EQ(PlatWindowCreate(&d2), 0);
    // The destroyed window still appears in the report with its last values.
    ASSERT_EQ(PlatWindowDestroy(0), 0);  // shutdown destroys windows before the report
    Json j;
    std::string text = PlatReportJson();
    ASSERT_TRUE(Parse(text, &j)) << text;
    ASSERT_EQ(j["windows"].items.size(), 2u);
    const Json &w0 = j["windows"].items[0];
    EXPECT_EQ(w0["index"].number, 0);
    EXPECT_EQ(w0["title"].str, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    EXPECT_EQ(w0["width"].number, 640);
    EXPECT_EQ(w0["height"].number, 480);
    // Still shown, because it was shown and the later minimise does not clear that.
    EXPECT_TRUE(w0["shown"].b);
    EXPECT_EQ(j["windows"].items[1]["index"].number, 2);
    EXPECT_FALSE(j["windows"].items[1]["shown"].b);
}

TEST_F(HeadlessReportTest, ReportFileIsWrittenOnceWhenRequested)
{
    char tmpl[] = "/tmp/kotave-report-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so tmpl becomes the new directory's path.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string path = std::string(tmpl) + "/report.json";
    // The report path is taken from the environment.
    setenv("KOTAVE_REPORT", path.c_str(), 1);
    PlatReportSetFrames(5);
    // The first call writes the file while frames is 5.
    EXPECT_EQ(PlatReportWriteIfRequested(), 0);
    PlatReportSetFrames(6);
    // The second call returns 0 without writing, so the file keeps 5.
    EXPECT_EQ(PlatReportWriteIfRequested(), 0);  // already written
    unsetenv("KOTAVE_REPORT");
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    Json j;
    ASSERT_TRUE(Parse(text, &j)) << text;
    EXPECT_EQ(j["frames"].number, 5);
    // The folder is missing and is not created, so writing fails with -1.
    EXPECT_EQ(PlatReportWrite((std::string(tmpl) + "/missing/x.json").c_str()), -1);
    // The file goes first, because rmdir removes only empty directories.
    remove(path.c_str());
    rmdir(tmpl);
}

TEST_F(HeadlessReportTest, ReleaseLogKeepsTheOrder)
{
    const char *order[] = {"emote", "direct3d", "movies", "sound", "menus"};
    for (const char *s : order)
        PlatReleaseLogAdd(s);
    ASSERT_EQ(PlatReleaseLogCount(), 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(PlatReleaseLogAt(i), order[i]);
    // An index past the end gives an empty string.
    EXPECT_EQ(PlatReleaseLogAt(5), "");
    PlatReleaseLogClear();
    EXPECT_EQ(PlatReleaseLogCount(), 0);
}

TEST_F(HeadlessReportTest, HeadlessIsChosenOnRequest)
{
    // Shuts down first so that PlatInit chooses the backend again from the environment.
    PlatShutdown();
    const char *old = getenv("KOTAVE_PLATFORM");
    // Copies the value, because a later setenv may overwrite the string that getenv returned.
    std::string saved = old ? old : "";
    setenv("KOTAVE_PLATFORM", "headless", 1);
    ASSERT_EQ(PlatInit(), 0);
    EXPECT_STREQ(PlatBackendName(), "headless");
    // Restores the variable so later tests see the environment as it was.
    if (old)
        setenv("KOTAVE_PLATFORM", saved.c_str(), 1);
    else
        unsetenv("KOTAVE_PLATFORM");
}

}  // namespace headless_report_test
