/*
 * Checks the reading of gettext .mo catalogues, the choice of languages, and the process-wide
 * translation built on both. Bytes from msgfmt or from a builder here go through i18n::read_mo,
 * which gives a catalogue or refuses the file whole. Environment values or system tags become an
 * ordered list of names, and i18n::init matches that list against folders to pick the catalogue
 * i18n::tr answers from. That choice belongs to the whole process, so the tests that call init
 * share a fixture that resets it. Several tests need catalogues which the build has to make first.
 */
#include <i18n.h>
#include <testca.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, which the offsets in a .mo file depend on. A file that
// cannot be opened gives an empty string and no error, so the tests notice it by its size or by a
// parse that fails.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is a temporary that closes at the end of its statement, so the bytes are in the file
// before the caller goes on.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// What msgfmt made of unit/i18n/sample.po, in either byte order (the build makes them).
const fs::path built = TESSIVO_I18N_BUILT;

// sample.po's messages as a reader must give them: nullptr where msgfmt leaves
// the message out (fuzzy, untranslated) or the key is no message of its own.
const std::pair<const char*, const char*> sample[] = {
    {"Error.", "Fehler."},
    {"Exit.", "Beenden."},
    {"Download speed: %s Mbps.", "Übertragung herunter: %s Mbit/s."},
    {"Two\nlines", "Zwei\nZeilen"},
    {"%d server", "%d Rechner"},
    {"%d servers", nullptr},
    {"menu\4Open", "Öffnen"},
    {"Open", nullptr},
    {"Cancelled.", nullptr},
    {"Warning.", nullptr},
    {"", nullptr},
    {"Error", nullptr},
};

TEST(MoReader, ReadsWhatMsgfmtWritesInEitherByteOrder) {
    for (const char* name : {"sample-le.mo", "sample-be.mo"}) {
        const std::string bytes = read_file(built / name);
        // A .mo header is seven 32-bit words, 28 bytes. A file the build did not make reads as
        // empty and stops the test here.
        ASSERT_GT(bytes.size(), 28u) << name;
        const auto catalogue = i18n::read_mo(bytes);
        ASSERT_TRUE(catalogue) << name;
        // Six of the sample's twelve keys have a text. The size catches an entry that the lookups
        // below would not ask for.
        EXPECT_EQ(6u, catalogue->size()) << name;
        // A plural message is found by its singular and gives its first form. One with a context
        // needs context, byte 4 and text as a single key, so "Open" alone finds nothing.
        for (const auto& [id, text] : sample) {
            const char* got = catalogue->find(id);
            if (!text)
                EXPECT_EQ(nullptr, got) << name << ": " << id;
            else
                EXPECT_STREQ(text, got) << name << ": " << id;
        }
    }
}

// A .mo file made here byte by byte: the header, the two tables, then the
// strings, each where the tables say, one byte apart so none is aligned.
struct Mo {
    bool big = false;
    std::string bytes;

    // Overwrites four bytes that must already exist. For 2 << 16 the big-endian bytes are 00 02 00
    // 00, the little-endian ones 00 00 02 00.
    void put(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i));
    }
    void append(uint32_t v) {
        bytes.append(4, '\0');
        put(bytes.size() - 4, v);
    }

    // A table entry is a length without the NUL and an offset from the start of the file. For the
    // five messages below the strings start at 28 + 16 * 5 = 108. The first byte there is filler,
    // so the empty header id lies at 109 and "Error." at 111, after a NUL and another filler byte.
    // Entries keep the order given and are not sorted.
    static Mo make(const std::vector<std::pair<std::string, std::string>>& messages, bool big,
                   uint32_t revision = 0) {
        Mo mo{big, {}};
        const auto n = static_cast<uint32_t>(messages.size());
        // In order: magic, revision, message count, offsets of the originals' and the
        // translations' tables, then a hash table of size 0 and its offset, which is also where
        // the strings begin.
        for (uint32_t v : {0x950412deu, revision, n, 28u, 28 + 8 * n, 0u, 28 + 16 * n}) mo.append(v);
        std::string strings = "\x01";
        std::vector<std::pair<uint32_t, uint32_t>> originals, translations;
        const uint32_t base = 28 + 16 * n;
        for (const auto& [id, text] : messages) {
            originals.emplace_back(static_cast<uint32_t>(id.size()), base + static_cast<uint32_t>(strings.size()));
            strings += id + '\0' + '\x02';
        }
        for (const auto& [id, text] : messages) {
            translations.emplace_back(static_cast<uint32_t>(text.size()), base + static_cast<uint32_t>(strings.size()));
            strings += text + '\0';
        }
        // The originals must go first, as the header has already placed them at 28 and the
        // translations at 28 + 8 * n.
        for (const auto* table : {&originals, &translations})
            for (const auto& [length, offset] : *table) {
                mo.append(length);
                mo.append(offset);
            }
        mo.bytes += strings;
        return mo;
    }
};

// The explicit lengths keep the NUL between singular and plural, where a plain literal would end:
// 9 + 1 + 10 = 20 bytes and 10 + 1 + 11 = 22. The header and the untranslated entry must stay out
// of the catalogue, which leaves three of five.
const std::vector<std::pair<std::string, std::string>> messages = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"Error.", "Fehler."},
    {std::string("%d server\0%d servers", 20), std::string("%d Rechner\0%d Rechnern", 22)},
    {"Untranslated.", ""},
    {"Exit.", "Beenden."},
};

TEST(MoReader, ReadsAHandBuiltCatalogueOfEitherByteOrderAndRevision) {
    for (const bool big : {false, true}) {
        // The upper 16 bits of a revision are its major number, the lower 16 its minor. Major 1
        // with minor 0xffff still reads, while major 2 is refused in the next test.
        for (const uint32_t revision : {0u, 1u, 0x1ffffu}) {
            const auto catalogue = i18n::read_mo(Mo::make(messages, big, revision).bytes);
            ASSERT_TRUE(catalogue) << big << " " << revision;
            EXPECT_EQ(3u, catalogue->size());
            EXPECT_STREQ("Fehler.", catalogue->find("Error."));
            EXPECT_STREQ("Beenden.", catalogue->find("Exit."));
            EXPECT_STREQ("%d Rechner", catalogue->find("%d server"));
            EXPECT_EQ(nullptr, catalogue->find("Untranslated."));
            EXPECT_EQ(nullptr, catalogue->find(""));
        }
    }
    // With no messages both tables are empty and start at 28. Such a file is valid and gives an
    // empty catalogue, not a refusal.
    const auto empty = i18n::read_mo(Mo::make({}, true).bytes);
    ASSERT_TRUE(empty);
    EXPECT_EQ(0u, empty->size());
}

TEST(MoReader, RefusesAMalformedFileWhole) {
    // Where the builder puts things, for messages' five entries.
    constexpr size_t originals = 28, translations = 28 + 8 * 5;
    // Positions count from the start of the file: originals + 8 is the length of "Error." and 4
    // further on is its offset. The wrapping cases are sums that turn small in 32 bits: 0x20000000
    // entries of 8 bytes come to 0, and 40 bytes of table at 0xfffffff8 end at 32. A length of 5
    // for "Error." finds its full stop where the NUL should be.
    const struct {
        const char* what;
        std::function<void(Mo&)> damage;
    } cases[] = {
        {"no bytes", [](Mo& m) { m.bytes.clear(); }},
        {"the magic alone", [](Mo& m) { m.bytes.resize(4); }},
        {"a wrong magic", [](Mo& m) { m.put(0, 0x950412df); }},
        {"a revision to come", [](Mo& m) { m.put(4, 2u << 16); }},
        {"more messages than the file holds", [](Mo& m) { m.put(8, 0x20000000); }},
        {"the most messages a count holds", [](Mo& m) { m.put(8, 0xffffffff); }},
        {"the originals' table past the end", [](Mo& m) { m.put(12, static_cast<uint32_t>(m.bytes.size() - 8)); }},
        {"the translations' table past the end", [](Mo& m) { m.put(16, static_cast<uint32_t>(m.bytes.size())); }},
        {"a table offset that would wrap", [](Mo& m) { m.put(12, 0xfffffff8); }},
        {"an original past the end", [](Mo& m) { m.put(originals + 8 + 4, static_cast<uint32_t>(m.bytes.size())); }},
        {"a translation's length past the end",
         [](Mo& m) { m.put(translations + 8, static_cast<uint32_t>(m.bytes.size())); }},
        {"a length that would wrap", [](Mo& m) { m.put(translations + 8, 0xffffffff); }},
        {"an offset that would wrap", [](Mo& m) { m.put(originals + 8 + 4, 0xffffffff); }},
        {"an original without its NUL", [](Mo& m) { m.put(originals + 8, 5); }},
        {"the header's translation without its NUL", [](Mo& m) { m.put(translations, 20); }},
    };
    for (const bool big : {false, true}) {
        // The undamaged bytes must read, or the refusals below would prove nothing.
        ASSERT_TRUE(i18n::read_mo(Mo::make(messages, big).bytes));
        for (const auto& c : cases) {
            Mo mo = Mo::make(messages, big);
            c.damage(mo);
            EXPECT_FALSE(i18n::read_mo(mo.bytes)) << c.what << (big ? ", big-endian" : "");
        }
        // Cut anywhere, the last string loses its NUL at least.
        const std::string whole = Mo::make(messages, big).bytes;
        for (size_t n = 0; n < whole.size(); ++n)
            EXPECT_FALSE(i18n::read_mo(std::string_view(whole.data(), n))) << n << " bytes";
    }
}

// The environment as a table of names; a name not in it is unset.
std::vector<std::string> from_environment(const std::map<std::string, std::string>& env) {
    // The lambda takes the place of getenv, so the real environment plays no part. Its pointers
    // lead into env, which outlives the call. An empty value comes out as "" and an unset name as
    // nullptr.
    return i18n::candidates(i18n::requested([&](const char* name) -> const char* {
        const auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    }));
}

using List = std::vector<std::string>;

TEST(LanguageChoice, TheEnvironmentGivesTheCataloguesToTryInOrder) {
    // LANGUAGE goes before LC_ALL, then LC_MESSAGES, then LANG, and an empty value counts as
    // unset. Codeset and modifier are dropped, and each name is followed by its bare language
    // unless that is already listed: de_DE:de:de_AT gives de_DE, de, de_AT. C, POSIX or English
    // ends the list, so en_GB:de never reaches de. Entries that do not look like a language name,
    // such as ../../tmp or deutsch, are skipped, which also keeps them out of file paths.
    const struct {
        std::map<std::string, std::string> env;
        List expected;
    } cases[] = {
        {{}, {}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANG", "C"}}, {}},
        {{{"LANG", "POSIX"}}, {}},
        {{{"LANG", ""}}, {}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE", "de"}},
        {{{"LANG", "de_DE.UTF-8@euro"}}, {"de_DE", "de"}},
        {{{"LANG", "de_DE@euro"}}, {"de_DE", "de"}},
        {{{"LANG", "pt_BR.UTF-8"}}, {"pt_BR", "pt"}},
        {{{"LANG", "fr"}}, {"fr"}},
        {{{"LANG", "FR_fr"}}, {"fr_FR", "fr"}},
        {{{"LANG", "sr_RS@latin"}}, {"sr_RS", "sr"}},
        {{{"LANG", "en_US.UTF-8"}}, {"en_US", "en"}},
        {{{"LANG", "qps"}}, {"qps"}},
        {{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, {"fr_FR", "fr"}},
        {{{"LC_ALL", "es_ES.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "de"}}, {"es_ES", "es"}},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "de"}}, {"de"}},
        {{{"LC_ALL", "C"}, {"LANG", "de"}}, {}},
        {{{"LANGUAGE", "pt_BR:fr"}, {"LANG", "de_DE.UTF-8"}}, {"pt_BR", "pt", "fr"}},
        {{{"LANGUAGE", "fr:de"}, {"LANG", "C.UTF-8"}}, {"fr", "de"}},
        {{{"LANGUAGE", "fr:de"}, {"LC_ALL", "es"}}, {"fr", "de"}},
        {{{"LANGUAGE", ""}, {"LANG", "es"}}, {"es"}},
        {{{"LANGUAGE", ":"}, {"LANG", "es"}}, {"es"}},
        {{{"LANGUAGE", "fr::de:"}}, {"fr", "de"}},
        {{{"LANGUAGE", "de_DE:de:de_AT"}}, {"de_DE", "de", "de_AT"}},
        {{{"LANGUAGE", "en_GB:de"}}, {"en_GB", "en"}},
        {{{"LANGUAGE", "fr:C:de"}}, {"fr"}},
        {{{"LANGUAGE", "fr:POSIX:de"}}, {"fr"}},
        {{{"LANGUAGE", "../../tmp:de"}}, {"de"}},
        {{{"LANGUAGE", "d:1:deutsch:de"}}, {"de"}},
    };
    for (const auto& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
        EXPECT_EQ(c.expected, from_environment(c.env)) << described;
    }
}

// Windows' display languages come as BCP 47 tags.
TEST(LanguageChoice, TheSystemsTagsGiveTheSameNames) {
    // A script subtag is dropped, so zh-Hans-CN becomes zh_CN and then zh, while the numeric
    // region 419 stays. English ends this list too: fr-FR after en-US is not reached.
    const struct {
        List tags, expected;
    } cases[] = {
        {{"de-DE", "fr-FR"}, {"de_DE", "de", "fr_FR", "fr"}},
        {{"pt-BR"}, {"pt_BR", "pt"}},
        {{"zh-Hans-CN"}, {"zh_CN", "zh"}},
        {{"es-419"}, {"es_419", "es"}},
        {{"de-CH", "en-US", "fr-FR"}, {"de_CH", "de", "en_US", "en"}},
        {{"en-GB"}, {"en_GB", "en"}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, i18n::candidates(c.tags)) << c.tags.size();
}

TEST(CatalogueFolders, BesideTheProgramAndInTheBuildTree) {
    const fs::path root = fs::path(fakes::make_temp_dir("tessivo-folders"));
    const fs::path installed = root / "installed" / "bin" / "tessivo";
    const fs::path tree = root / "build";
    // Nothing else is created: the folders are worked out from program paths that do not exist.
    // This empty file alone marks a build tree, which adds the tree's own locale folder after the
    // usual one.
    write_file(tree / "CMakeCache.txt", "");
#ifdef _WIN32
    EXPECT_EQ((std::vector<fs::path>{installed.parent_path() / "locale"}), i18n::catalogue_folders(installed));
    EXPECT_EQ((std::vector<fs::path>{tree / "bin" / "locale", tree / "locale"}),
              i18n::catalogue_folders(tree / "bin" / "tessivo.exe"));
#else
    EXPECT_EQ((std::vector<fs::path>{root / "installed" / "share" / "locale"}), i18n::catalogue_folders(installed));
    EXPECT_EQ((std::vector<fs::path>{tree / "share" / "locale", tree / "locale"}),
              i18n::catalogue_folders(tree / "program" / "tessivo"));
    // This very program runs in the build tree, where the build's catalogues are.
    const auto own = i18n::catalogue_folders();
    ASSERT_FALSE(own.empty());
    std::error_code error;
    // equivalent() gives false with an error when a path does not exist, and the plain comparison
    // then decides. The build tree's folder is the last in the list.
    EXPECT_TRUE(fs::equivalent(fs::path(TESSIVO_BINARY_DIR) / "locale", own.back(), error) ||
                own.back() == fs::path(TESSIVO_BINARY_DIR) / "locale")
        << own.back();
#endif
    fs::remove_all(root);
}

// A folder of catalogues: <folder>/<language>/LC_MESSAGES/tessivo.mo for each given.
fs::path catalogues(const std::string& hint, const std::map<std::string, std::string>& by_language) {
    const fs::path folder = fakes::make_temp_dir(hint);
    for (const auto& [language, bytes] : by_language) write_file(folder / language / "LC_MESSAGES" / "tessivo.mo", bytes);
    return folder;
}

// Without folders init() finds no catalogue, so tr() gives originals again when the next test
// starts. TearDown also runs after an ASSERT has ended a test early, so a folder is deleted once
// it is in the list.
class Translations : public ::testing::Test {
protected:
    void TearDown() override {
        i18n::init({}, {});
        for (const auto& f : folders) fs::remove_all(f);
    }
    std::vector<fs::path> folders;
};

TEST_F(Translations, TrGivesTheCataloguesTextOrTheOriginalItself) {
    const char* error = "Error.";
    const char* unknown = "Not in any catalogue.";
    // EXPECT_EQ on char pointers compares addresses: an untranslated text comes back as the
    // caller's own pointer. The literals are kept in variables because two equal ones need not
    // share an address.
    i18n::init({}, {"de"});
    EXPECT_EQ("", i18n::language());
    EXPECT_EQ(error, i18n::tr(error));
    EXPECT_EQ(nullptr, i18n::tr(nullptr));

    folders.push_back(catalogues("tessivo-de", {{"de", read_file(built / "sample-le.mo")}}));
    i18n::init(folders, {"de"});
    EXPECT_EQ("de", i18n::language());
    EXPECT_STREQ("Fehler.", i18n::tr(error));
    EXPECT_STREQ("Übertragung herunter: %s Mbit/s.", i18n::tr("Download speed: %s Mbps."));
    EXPECT_EQ(unknown, i18n::tr(unknown));
    const char* cancelled = "Cancelled.";
    EXPECT_EQ(cancelled, i18n::tr(cancelled));

    // What tr() gave stays readable when another choice follows.
    const char* german = i18n::tr(error);
    i18n::init(folders, {"fr"});
    EXPECT_EQ("", i18n::language());
    EXPECT_EQ(error, i18n::tr(error));
    EXPECT_STREQ("Fehler.", german);
}

TEST_F(Translations, TheFirstLanguageWithACatalogueThatReadsWins) {
    const std::string german = read_file(built / "sample-le.mo");
    const std::string french = Mo::make({{"Error.", "Erreur."}}, false).bytes;
    std::string broken = german;
    broken.resize(broken.size() - 1);
    folders.push_back(catalogues("tessivo-a", {{"de", broken}, {"fr_CA", french}}));
    folders.push_back(catalogues("tessivo-b", {{"de", german}, {"fr", french}}));
    // Each language is tried in every folder before the next language. For fr then de, the first
    // folder has no fr, so the second one's fr wins before any de is considered.
    const struct {
        List languages;
        const char* language;
        const char* error;
    } cases[] = {
        {{"de"}, "de", "Fehler."},              // the first folder's is refused: the second's
        {{"fr", "de"}, "fr", "Erreur."},        // the language first, then the folder
        {{"fr_CA", "fr", "de"}, "fr_CA", "Erreur."},
        {{"es", "de"}, "de", "Fehler."},
        {{"es", "it"}, "", "Error."},
        {{}, "", "Error."},
    };
    for (const auto& c : cases) {
        i18n::init(folders, c.languages);
        EXPECT_EQ(c.language, i18n::language()) << c.languages.size();
        EXPECT_STREQ(c.error, i18n::tr("Error.")) << c.language;
    }
}

TEST_F(Translations, TheEnvironmentChoosesWhenNoLanguagesAreGiven) {
    folders.push_back(catalogues("tessivo-env", {{"de", read_file(built / "sample-le.mo")}}));
    const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, std::string> saved;
    // Copied into strings before set_env() runs, as a pointer from getenv may not survive a
    // change.
    for (const char* n : names)
        if (const char* v = std::getenv(n)) saved[n] = v;
    const struct {
        const char* language_variable;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"de", "C.UTF-8", "de"},
        {"", "de_DE.UTF-8", "de"},
        {"", "C.UTF-8", ""},
        {"fr", "", ""},
    };
    for (const auto& c : cases) {
        // Emptied first, so that an LC_ALL or LC_MESSAGES from the session running the tests
        // cannot outrank the case's LANG.
        for (const char* n : names) fakes::set_env(n, "");
        fakes::set_env("LANGUAGE", c.language_variable);
        fakes::set_env("LANG", c.lang);
        i18n::init(folders);
        EXPECT_EQ(c.expected, i18n::language()) << c.language_variable << " " << c.lang;
    }
    // A name that was unset ends up empty, which the language choice treats the same. The checks
    // above are EXPECTs, which carry on after a failure, so the values are put back even then.
    for (const char* n : names) fakes::set_env(n, saved.count(n) ? saved[n] : "");
}

TEST_F(Translations, TrIsSafeWhileAnotherThreadChoosesAgain) {
    folders.push_back(catalogues("tessivo-threads", {{"de", read_file(built / "sample-le.mo")}}));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            // The text is compared after tr() has returned, when init() may already have made
            // another choice, so this also tests that the text stays readable. Either text is
            // right.
            while (!stop) {
                const char* got = i18n::tr("Error.");
                if (std::strcmp(got, "Error.") != 0 && std::strcmp(got, "Fehler.") != 0) ++wrong;
            }
        });
    // Even rounds clear the choice and odd ones load German again.
    for (int i = 0; i < 200; ++i) i18n::init(folders, i % 2 ? List{"de"} : List{});
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(0, wrong.load());
}

// The pseudo-language's catalogue, made at build time from unit/i18n/pseudo.pot.
TEST_F(Translations, ThePseudoLanguageAccentsTheWordsAndKeepsWhatProgramsRead) {
    EXPECT_EQ(List{TESSIVO_PSEUDO_LANGUAGE}, i18n::candidates({TESSIVO_PSEUDO_LANGUAGE}));
    i18n::init({fs::path(built) / "locale"}, {TESSIVO_PSEUDO_LANGUAGE});
    ASSERT_EQ(TESSIVO_PSEUDO_LANGUAGE, i18n::language());
    // Letters change, while placeholders, addresses, quotes and line breaks stay. The brackets go
    // round the words, with outer blanks and closing punctuation left outside: "  Exit.\n" keeps
    // its two blanks before the bracket and its full stop and line end after it. A text without
    // letters gets no brackets, and a context does not show in the result.
    const std::pair<const char*, const char*> cases[] = {
        {"Download speed: %s Mbps.", "[Ðöŵñļöáð šþééð: %s Ṁƀþš]."},
        {"Reply from %1$s: time=%2$.1f ms, %3$d%% lost", "[Ŕéþļý ƒŕöɱ %1$s: ţíɱé=%2$.1f ɱš, %3$d%% ļöšţ]"},
        {"  Exit.\n", "  [Éẋíţ].\n"},
        {"Are you sure?!", "[Áŕé ýöü šüŕé]?!"},
        {"See https://example.invalid/help for {} more", "[Šéé https://example.invalid/help ƒöŕ {} ɱöŕé]"},
        {"First line \"quoted\"\nSecond\tline", "[Ƒíŕšţ ļíñé \"ǫüöţéð\"\nŠéçöñð\tļíñé]"},
        {"...", "..."},
        {"menu\4Open", "[Öþéñ]"},
        {"%d server", "[%d šéŕṽéŕ]"},
    };
    for (const auto& [id, text] : cases) EXPECT_STREQ(text, i18n::tr(id)) << id;
}

// The pseudo-language made from the program's own template translates all of it.
TEST(PseudoLanguage, CoversTheWholeTemplate) {
    const std::string pot = read_file(TESSIVO_POT);
    // A template that cannot be read is an empty string. Stopping here keeps the count from being
    // 0, where messages - 1 would wrap round.
    ASSERT_NE(std::string::npos, pot.find("msgid \"\"")) << TESSIVO_POT;
    size_t messages = 0;
    std::istringstream lines(pot);
    // The blank after msgid matters: msgid_plural lines do not match, so a plural message counts
    // once, as it does in the catalogue.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("msgid ", 0) == 0) ++messages;
    const auto catalogue =
        i18n::read_mo(read_file(fs::path(TESSIVO_TEST_LOCALE) / TESSIVO_PSEUDO_LANGUAGE / "LC_MESSAGES" / "tessivo.mo"));
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(messages - 1, catalogue->size());  // all but the header
}

}  // namespace
