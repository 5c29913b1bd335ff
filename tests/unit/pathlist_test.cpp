/*
 * Checks the editing of a Windows PATH held as text: adding a folder, removing it, recognising one
 * already there, refusing names an entry cannot hold, and telling whether a folder lies inside
 * another. with and without give an empty result when there is nothing to change, so the tests
 * check for that before they read the text. Adding and removing are also tested as a pair, since
 * the second has to undo the first exactly.
 */
#include <pathlist.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The tables below spell this folder out by hand, so a change here has to be made there as well.
const std::wstring dir = L"C:\\Program Files\\Tessivo";

// Cuts each wide character down to one char, which garbles letters such as "Ü". That is good
// enough for failure messages, its only use here.
std::string narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Every PATH the installer may meet gives back exactly itself once the folder is added and removed again.
TEST(PathList, AddingThenRemovingGivesTheSamePathBack) {
    const std::wstring long_path = [] {
        // Grows past 5000 characters. The current length goes into each folder name (the first is
        // "folder30"), so no two added entries are alike.
        std::wstring p = L"C:\\Windows\\system32;C:\\Windows";
        while (p.size() < 5000) p += L";C:\\Tools\\folder" + std::to_wstring(p.size());
        return p;
    }();
    // Empty entries count as well: "C:\Windows" and "C:\Windows;" must each come back as they
    // were, with or without the last ";".
    for (const std::wstring& before : {std::wstring(L""), std::wstring(L"C:\\Windows"), std::wstring(L"C:\\Windows;"),
                                       std::wstring(L";"), std::wstring(L"C:\\A;;C:\\B"), std::wstring(L"%SystemRoot%;C:\\Ünï"),
                                       long_path}) {
        const auto added = pathlist::with(before, dir);
        ASSERT_TRUE(added) << narrow(before);
        EXPECT_NE(std::wstring::npos, added->find(dir));
        const auto removed = pathlist::without(*added, dir);
        ASSERT_TRUE(removed) << narrow(*added);
        EXPECT_EQ(before, *removed) << narrow(*added);
    }
}

// The PATH grows after the install: the uninstall takes out the one entry added, all else stays.
TEST(PathList, RemovalTakesOutOneWholeEntryAndLeavesTheRestByteForByte) {
    const struct {
        const wchar_t* path;
        const wchar_t* left;  // nullptr: nothing to remove
    } cases[] = {
        {L"C:\\A;C:\\Program Files\\Tessivo;D:\\Later", L"C:\\A;D:\\Later"},
        {L"C:\\Program Files\\Tessivo;C:\\A", L"C:\\A"},
        {L"c:\\program files\\tessivo\\;C:\\A", L"C:\\A"},                   // another case, a trailing "\"
        {L"C:\\A;C:\\Program Files\\Tessivo;C:\\Program Files\\Tessivo", L"C:\\A;C:\\Program Files\\Tessivo"},
        {L"C:\\A;C:\\Program Files\\Tessivo2;C:\\Program Files", nullptr},  // no entry is the folder: untouched
        {L"C:\\A;C:\\Program Files\\Tessivo\\bin", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = pathlist::without(c.path, dir);
        // No result at all means that no entry matched, which is not the same as a result holding
        // an empty PATH.
        if (!c.left) {
            EXPECT_FALSE(got) << narrow(c.path);
        } else {
            ASSERT_TRUE(got) << narrow(c.path);
            EXPECT_EQ(std::wstring(c.left), *got) << narrow(c.path);
        }
    }
}

// A folder already there, in any spelling of it, is not added again (and so is never the installer's to remove).
TEST(PathList, AFolderAlreadyThereIsNotAddedAgain) {
    // Expands one exact entry and returns the others unchanged, so the last path in the list can
    // match only through this function.
    const auto expand = [](const std::wstring& s) {
        return s == L"%ProgramFiles%\\Tessivo" ? std::wstring(L"C:\\Program Files\\Tessivo") : s;
    };
    // The spellings differ in case, in quotes and blanks around the entry, in the direction and
    // number of slashes, and in the use of a variable.
    for (const wchar_t* path : {L"C:\\A;C:\\Program Files\\Tessivo", L"C:\\PROGRAM FILES\\TESSIVO;C:\\A",
                                L"C:\\A; \"C:\\Program Files\\Tessivo\\\" ", L"C:/Program Files/Tessivo/;C:\\A",
                                L"C:\\A;%ProgramFiles%\\Tessivo"})
        EXPECT_FALSE(pathlist::with(path, dir, expand)) << narrow(path);
    // An entry that merely begins with the folder's name is another folder, so the new one is
    // appended after a ";".
    EXPECT_EQ(L"C:\\A;C:\\Program Files\\Tessivo2;" + dir, pathlist::with(L"C:\\A;C:\\Program Files\\Tessivo2", dir));
}

TEST(PathList, FolderNamesThePathCannotHoldAreRefused) {
    // A ";" would split the entry in two, and quotes and %...% have a meaning of their own in a
    // PATH; an empty or blank name is no folder. An accepted name gives an empty text.
    for (const wchar_t* folder : {L"C:\\Tools;X\\Tessivo", L"C:\\\"Tessivo\"", L"C:\\%windir%\\Tessivo", L"", L"  "})
        EXPECT_NE(L"", pathlist::refusal(folder)) << narrow(folder);
    for (const wchar_t* folder : {L"C:\\Program Files\\Tessivo", L"D:\\Programs (x86)\\Tëssivo", L"C:\\Tools,X\\Tessivo"})
        EXPECT_EQ(L"", pathlist::refusal(folder)) << narrow(folder);
}

TEST(PathList, InsideTakesWholeFolderNames) {
    const std::wstring root = L"C:\\Program Files";
    // A comparison of prefixes would get several rows wrong: "C:\Program Files2" begins like the
    // root, and "C:\Program Files\..\Users" leads back out to "C:\Users". The root does not count
    // as inside itself.
    const struct {
        const wchar_t* folder;
        bool inside;
    } cases[] = {
        {L"C:\\Program Files\\Tessivo", true},    {L"c:\\program files\\Tessivo\\", true},
        {L"C:\\Program Files\\A\\B", true},       {L"C:\\Program Files", false},
        {L"C:\\Program Files2\\Tessivo", false},  {L"C:\\Tessivo", false},
        {L"C:\\Program Files\\..\\Users", false}, {L"C:\\Program Files\\.\\..\\Users\\x", false},
        {L"D:\\Program Files\\Tessivo", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.inside, pathlist::inside(c.folder, root)) << narrow(c.folder);
}

}  // namespace
