/*
 * Checks how a script command is read from one text line, written back and held in a list.
 * FromLine splits a line into a key, which gives the name, and semicolon-separated fields; ToLine
 * writes the fields without the key, so tests that compare lines look at the name separately. The
 * parameters sit in fixed arrays of strings, integers, flags and reals, and the tests pin down
 * when these take memory. Further tests cover the text form of reals, the names of the command
 * kinds, the structs that give a kind its own view of the arrays, and the list's copying and index
 * rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "script/command_table.h"
#include "script/float_text.h"
#include "script/prikaz.h"
#include "support/expect_error.h"
#include "support/recording_ui.h"
#include "util/text.h"

namespace {

using ::testing::_;
using ::testing::HasSubstr;
using testing_support::ErrorText;
using testing_support::ExpectError;

// A command with every header field set and mostly non-default parameters, so that a reset, copy
// or overwrite has something to lose. The strings all differ and the flags alternate, which makes
// a shift by one field visible.
TPrikaz Filled() {
  TPrikaz c;
  c.Kind = 11;
  c.Description = "Zápis do INI";
  c.Enabled = true;
  c.Name = "Zapis";
  c.Strings = {"a.ini", "Sekce", "Klic", "Hodnota", "b.txt"};
  // The last two values are the ends of the 32-bit range. The lowest is written as a subtraction
  // because 2147483648 does not fit an int before the minus sign is applied.
  c.Ints = {-7, 3, 0, 2147483647, -2147483647 - 1};
  c.Flags = {true, false, true, false, true};
  c.Floats = {1.5L, -0.25L, 0, 1e20L, 2.5e-7L};
  return c;
}

// Name is the one field that outlives Clear, so a command reused for another purpose still answers
// to its old name until that is replaced.
TEST(TPrikaz, ClearResetsEverythingButTheName) {
  TPrikaz c = Filled();
  c.Clear();
  EXPECT_EQ(c.Name, "Zapis");
  EXPECT_EQ(c.Kind, 0);
  EXPECT_EQ(c.Description, "");
  EXPECT_TRUE(c.Enabled);
  for (int i = 0; i < TPrikaz::kParams; ++i) {
    EXPECT_EQ(c.Strings[i], "");
    EXPECT_EQ(c.Ints[i], 0);
    EXPECT_FALSE(c.Flags[i]);
    EXPECT_EQ(c.Floats[i], 0);
  }
}

// Equal lines would not prove that the name was copied, since ToLine leaves it out; hence the
// separate check.
TEST(TPrikaz, AssignCopiesTheNameToo) {
  TPrikaz c;
  c.Assign(Filled());
  EXPECT_EQ(c.Name, "Zapis");
  EXPECT_EQ(c.ToLine(), Filled().ToLine());
}

TEST(TPrikaz, ToLineWritesTwentyThreeFieldsAndReadsBack) {
  // The expected line has decimal points, so the test fixes the locale instead of taking the one
  // of the machine.
  ScopedEnv locale("LC_ALL", "C");
  const TPrikaz c = Filled();
  const std::string line = c.ToLine();
  EXPECT_EQ(line,
            "11;Zápis do INI;1;a.ini;Sekce;Klic;Hodnota;b.txt;-7;3;0;2147483647;-2147483648;"
            "1;0;1;0;1;1.5;-0.25;0;1E20;2.5E-7");
  TPrikaz back;
  // ToLine gives only the value part, so the key is put in front here; what follows the word
  // Prikaz, here 4, becomes the name. The 23 fields are kind, description, enabled and then five
  // each of strings, integers, flags and reals.
  back.FromLine("Prikaz4=" + line);
  EXPECT_EQ(back.ToLine(), line);
  EXPECT_EQ(back.Name, "4");
  EXPECT_EQ(back.Floats[0], 1.5L);
}

// One input line and what must come out of it. Only the first string, the first integer and the
// first two flags are compared, so a case has to put what it wants to show there. The label
// becomes part of the test name and must be unique and made of letters, digits or underscores.
struct LineCase {
  const char* label;
  const char* line;
  const char* name;
  int kind;
  const char* description;
  bool enabled;
  const char* strings0;
  int ints0;
  bool flags0;
  bool flags1;
};

// Parameterized test names show the case label.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.label;
}

class FromLineCases : public testing::TestWithParam<LineCase> {};

TEST_P(FromLineCases, ReadsFields) {
  const LineCase& t = GetParam();
  // A new command for each case: a short line such as 0;x;1 leaves the parameters alone, so the
  // expected empty values come from construction.
  TPrikaz c;
  c.FromLine(t.line);
  EXPECT_EQ(c.Name, t.name);
  EXPECT_EQ(c.Kind, t.kind);
  EXPECT_EQ(c.Description, t.description);
  EXPECT_EQ(c.Enabled, t.enabled);
  EXPECT_EQ(c.Strings[0], t.strings0);
  EXPECT_EQ(c.Ints[0], t.ints0);
  EXPECT_EQ(c.Flags[0], t.flags0);
  EXPECT_EQ(c.Flags[1], t.flags1);
}

// To place a value, count fields from the left: three header fields, strings from the 4th,
// integers from the 9th, flags from the 14th and reals from the 19th. In NamedUpload the lone 1 is
// the 14th field and so sets Flags[0].
INSTANTIATE_TEST_SUITE_P(
    Lines, FromLineCases,
    testing::Values(
        LineCase{"PauseByPosition", "Prikaz12=4;Pauza;1;;;;;;10;0;0;0;0;0;0;0;0;0;0;0;0;0;0", "12",
                 4, "Pauza", true, "", 10, false, false},
        LineCase{"NamedUpload",
                 "PRIKAZ_Odeslani=2;Up;0;a.txt;b.txt;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0", "Odeslani",
                 2, "Up", false, "a.txt", 0, true, false},
        // Any key starting with the word makes a command; one "_" and blanks are dropped.
        LineCase{"PrikazY", "PRIKAZY=0;x;1", "Y", 0, "x", true, "", 0, false, false},
        LineCase{"BlanksAroundName", "prikaz_ Konec =0;x;1", "Konec", 0, "x", true, "", 0, false,
                 false},
        LineCase{"OnlyOneUnderscoreDropped", "Prikaz__dva=0;x;1", "_dva", 0, "x", true, "", 0,
                 false, false},
        // Only exactly "1" enables; flags also take TRUE in any case.
        LineCase{"TrueSpellings", "Prikaz0=1;d;TRUE;s;;;;;0;0;0;0;0;true;TrUe;0;0;0;0;0;0;0;0", "0",
                 1, "d", false, "s", 0, true, true},
        LineCase{"OtherTruthsAreFalse", "Prikaz0=1;d;2;s;;;;;0;0;0;0;0;2;yes;0;0;0;0;0;0;0;0", "0",
                 1, "d", false, "s", 0, false, false},
        // A ";" in the description shifts every later field.
        LineCase{"SemicolonInDescription",
                 "Prikaz0=4;Pauza; dlouhá;1;;;;;;10;0;0;0;0;0;0;0;0;0;0;0;0;0;0", "0", 4, "Pauza",
                 false, "1", 0, false, false},
        // Bad numbers in the parameter fields read as 0.
        LineCase{"BadIntIsZero", "Prikaz0=4;p;1;;;;;;12x;0;0;0;0;0;0;0;0;0;0;0;0;0;0", "0", 4, "p",
                 true, "", 0, false, false},
        LineCase{"HexInt", "Prikaz0=4;p;1;;;;;;$1F;0;0;0;0;0;0;0;0;0;0;0;0;0;0", "0", 4, "p", true,
                 "", 31, false, false},
        // No "=": the whole line is the value and there is no name.
        LineCase{"NoKey", "7;Cyklus;1;;;;;;3", "", 7, "Cyklus", true, "", 3, false, false},
        // The value may itself contain "=".
        LineCase{"EqualsInValue", "Prikaz3=3;Odkaz;1;page.asp?a=b;x=1&y=2", "3", 3, "Odkaz", true,
                 "page.asp?a=b", 0, false, false},
        LineCase{"UnknownKind", "Prikaz9=99;Neznámý;1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0", "9", 99,
                 "Neznámý", true, "", 0, false, false}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

TEST(TPrikaz, FromLineDescriptionShiftMovesLaterFields) {
  TPrikaz c;
  // The extra semicolon makes 24 fields out of 23. The text " dlouhá" is taken as the enabled
  // field, and the surplus field at the end raises no error.
  c.FromLine("Prikaz0=4;Pauza; dlouhá;1;;;;;;10;0;0;0;0;0;0;0;0;0;0;0;0;0;0");
  EXPECT_EQ(c.Strings[0], "1");
  EXPECT_EQ(c.Ints[0], 0);   // "" where 10 was expected
  EXPECT_EQ(c.Ints[1], 10);  // the 10 lands one field later
}

TEST(TPrikaz, ShortLineKeepsTheRemainingParameters) {
  TPrikaz c = Filled();
  // The line ends at its 4th field, so reading stops after Strings[0] and the rest keeps what
  // Filled() put there. A command reused for a short line therefore needs Clear first if old
  // parameters must not remain.
  c.FromLine("Prikaz0=4;Pauza;1;x");
  EXPECT_EQ(c.Kind, 4);
  EXPECT_EQ(c.Strings[0], "x");
  EXPECT_EQ(c.Strings[1], "Sekce");
  EXPECT_EQ(c.Ints[0], -7);
  EXPECT_TRUE(c.Flags[0]);

  TPrikaz fresh;
  fresh.FromLine("Prikaz0=4;Pauza;1");
  EXPECT_EQ(fresh.Strings[0], "");
  EXPECT_EQ(fresh.Ints[0], 0);
  EXPECT_FALSE(fresh.Flags[0]);
}

// A script may hold hundreds of thousands of commands: parameters a command leaves empty or
// zero hold no memory, and reading them makes none.
TEST(TPrikaz, ParametersLeftEmptyTakeNoMemory) {
  TPrikaz note;
  note.FromLine("Prikaz1=0;Poznamka;1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0");
  // The reads go through a const reference and come before the Allocated checks, so a read that
  // created storage would be caught.
  const TPrikaz& read = note;
  EXPECT_EQ(read.Strings[4], "");
  EXPECT_EQ(read.Floats[4], 0);
  EXPECT_FALSE(note.Strings.Allocated());
  EXPECT_FALSE(note.Ints.Allocated());
  EXPECT_FALSE(note.Floats.Allocated());
  EXPECT_EQ(note.ToLine(), "0;Poznamka;1;;;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0");

  TPrikaz upload;
  upload.FromLine("Prikaz2=2;Up;1;a.txt;b.txt;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0");
  // Strings, integers and reals take memory independently: two file names allocate the strings
  // alone, and the set flag allocates neither of the other two.
  EXPECT_TRUE(upload.Strings.Allocated());
  EXPECT_FALSE(upload.Ints.Allocated());
  EXPECT_FALSE(upload.Floats.Allocated());
  TPrikaz pause;
  pause.FromLine("Prikaz3=4;Pauza;1;;;;;;10;0;0;0;0;0;0;0;0;0;0;0;0;0;0");
  EXPECT_FALSE(pause.Strings.Allocated());
  EXPECT_EQ(pause.Ints[0], 10);

  // Copies are whole copies, and Clear gives the memory back.
  TPrikaz copy = upload;
  copy.Strings[0] = "c.txt";
  EXPECT_EQ(upload.Strings[0], "a.txt");
  copy.Clear();
  EXPECT_FALSE(copy.Strings.Allocated());
  // The editor writes every field it shows, empty ones too: the list's copy holds none of them.
  TPrikaz edited;
  edited.Strings[0] = "";
  edited.Ints[0] = 0;
  TPrikazList list;
  // Add is where the empty values are dropped, so the checks look at the list's copy and not at
  // the command that was edited.
  list.Add(edited);
  EXPECT_FALSE(list[0].Strings.Allocated());
  EXPECT_FALSE(list[0].Ints.Allocated());
  EXPECT_EQ(upload.ToLine(), "2;Up;1;a.txt;b.txt;;;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0");
}

// An empty field read over a command that held a value empties it.
TEST(TPrikaz, EmptyFieldsOverwriteHeldValues) {
  // Unlike a field missing from a short line, a field that is present but empty does overwrite:
  // Strings[4] goes from b.txt to empty.
  TPrikaz c = Filled();
  c.FromLine("Prikaz0=4;Pauza;1;;y;;;;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0");
  EXPECT_EQ(c.Strings[0], "");
  EXPECT_EQ(c.Strings[1], "y");
  EXPECT_EQ(c.Strings[4], "");
  EXPECT_EQ(c.Ints[0], 0);
  EXPECT_EQ(c.Floats[0], 0);
  EXPECT_EQ(c.Floats[4], 0);
}

// The kind is read strictly, while a bad number in a parameter field becomes 0. An empty kind or
// 4.5 raises the error too; the message is compared only for abc, where it must quote the text.
TEST(TPrikaz, BadKindRaisesAConversionErrorNamingTheText) {
  const std::pair<const char*, ErrorText> cases[] = {
      {"Prikaz0=abc;x;1", HasSubstr("abc")},
      {"Prikaz0=", _},
      {"Prikaz0=;x;1", _},
      {"Prikaz0=4.5;x;1", _},
  };
  for (const auto& [line, text] : cases) {
    SCOPED_TRACE(line);
    TPrikaz c;
    // The init capture is needed because a structured binding cannot be captured by plain name
    // before C++20.
    ExpectError<EConvertError>([&c, line = line] { c.FromLine(line); }, text);
  }
}

TEST(TPrikaz, BadRealFieldsReadAsZero) {
  // Starting from held values shows that a bad real is written as 0 and not skipped: Floats[0] was
  // 1.5 before abc was read. Comma and point are both accepted as the decimal separator within one
  // line.
  TPrikaz c = Filled();
  c.FromLine("Prikaz0=0;x;1;;;;;;0;0;0;0;0;0;0;0;0;0;abc;1,5;2.5;1e3;1.2.3");
  EXPECT_EQ(c.Floats[0], 0);
  EXPECT_EQ(c.Floats[1], 1.5L);
  EXPECT_EQ(c.Floats[2], 2.5L);
  EXPECT_EQ(c.Floats[3], 1000);
  EXPECT_EQ(c.Floats[4], 0);
}

// At most 15 significant digits are written. 123456789012345 just fits and stays plain, while 1e15
// needs 16 and turns to exponent form, with no plus sign or padding zeros. On the small side
// 0.00001 is still plain and 2.5e-7 is not.
TEST(FloatText, WritesTheShortestGeneralForm) {
  const struct {
    long double value;
    char separator;
    const char* text;
  } cases[] = {
      {0, '.', "0"},
      {1.5L, '.', "1.5"},
      {1.5L, ',', "1,5"},
      {-2.25L, '.', "-2.25"},
      {100, '.', "100"},
      {123456789012345.0L, '.', "123456789012345"},
      {1e15L, '.', "1E15"},
      {1e20L, '.', "1E20"},
      {0.0001L, '.', "0.0001"},
      {0.00001L, '.', "0.00001"},
      {2.5e-7L, ',', "2,5E-7"},
      {1.0L / 3, '.', "0.333333333333333"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.value, c.separator), c.text) << c.text;
}

// The two names are separate texts and either may be empty for a kind in use: 0 has only a log
// name, 9 only an editor name. An empty name alone thus does not mean that the kind is unknown.
TEST(KindTable, EditorAndLogNames) {
  EXPECT_EQ(KindEditorName(0), "");
  EXPECT_EQ(KindLogName(0), "Poznámka");
  EXPECT_EQ(KindEditorName(1), "Kopírovat soubor ze serveru");
  EXPECT_EQ(KindLogName(2), "Upload souboru");
  EXPECT_EQ(KindEditorName(5), "Podmínka");
  EXPECT_EQ(KindLogName(5), "Při podmínce");
  EXPECT_EQ(KindEditorName(9), "Připojit modemem");
  EXPECT_EQ(KindLogName(9), "");
  EXPECT_EQ(KindLogName(12), "Vymazat soubor");
  EXPECT_EQ(KindEditorName(13), "Kopírovat na server soubory podle seznamu");
  EXPECT_EQ(KindLogName(13), "Upload souborů podle seznamu");
  for (int kind : {14, 15, 16, -1, 1000}) {
    EXPECT_EQ(KindEditorName(kind), "") << kind;
    EXPECT_EQ(KindLogName(kind), "") << kind;
  }
}

// What the editor stores through a kind's struct is what the kind reads back, in the fields the
// kind reads and in no other.
TEST(KindTable, StoreInWritesBackTheFieldsFromReads) {
  // For each kind, the parameter indexes its struct must carry over; every index not listed must
  // stay at its default. The lambdas capture nothing, which lets them convert to the plain
  // function pointer.
  struct Case {
    int kind;
    void (*copy)(const TPrikaz& from, TPrikaz& to);
    std::vector<int> strings, flags, ints;
  } cases[] = {
      {pk_Download,
       [](const TPrikaz& f, TPrikaz& t) { TFileParams::From(f).StoreIn(t); },
       {0, 1},
       {0},
       {}},
      {pk_Link,
       [](const TPrikaz& f, TPrikaz& t) { TLinkParams::From(f).StoreIn(t); },
       {0, 1, 2},
       {},
       {}},
      {pk_Condition,
       [](const TPrikaz& f, TPrikaz& t) { TConditionParams::From(f).StoreIn(t); },
       {0},
       {0},
       {1}},
      {pk_Loop,
       [](const TPrikaz& f, TPrikaz& t) { TConditionParams::From(f).StoreIn(t); },
       {1},
       {0},
       {0, 1}},
      {pk_Dial,
       [](const TPrikaz& f, TPrikaz& t) { TDialParams::From(f).StoreIn(t); },
       {0},
       {},
       {0}},
      {pk_IniWrite,
       [](const TPrikaz& f, TPrikaz& t) { TIniWriteParams::From(f).StoreIn(t); },
       {0, 1, 2, 3, 4},
       {0, 1, 2},
       {1}},
      {pk_DeleteFile,
       [](const TPrikaz& f, TPrikaz& t) { TDeleteFileParams::From(f).StoreIn(t); },
       {0},
       {},
       {}},
      {pk_BatchUpload,
       [](const TPrikaz& f, TPrikaz& t) { TListParams::From(f).StoreIn(t); },
       {0, 1},
       {0, 1},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TPrikaz filled = Filled();
    filled.Kind = c.kind;
    // Filled() has 0 at index 2, where a value carried over by mistake would look like one left
    // out. Five different non-zero numbers make such a slip show.
    filled.Ints = {7, 3, 5, 9, 11};  // counts are read as their size
    TPrikaz stored;
    // Both commands get their kind before the copy. Condition and loop share one struct but use
    // different fields, string 0 against string 1 for example, so the kind is all that tells them
    // apart.
    stored.Kind = c.kind;
    c.copy(filled, stored);
    for (int i = 0; i < TPrikaz::kParams; ++i) {
      const bool s = std::find(c.strings.begin(), c.strings.end(), i) != c.strings.end();
      const bool f = std::find(c.flags.begin(), c.flags.end(), i) != c.flags.end();
      const bool n = std::find(c.ints.begin(), c.ints.end(), i) != c.ints.end();
      EXPECT_EQ(stored.Strings[i], s ? filled.Strings[i] : "") << "string " << i;
      EXPECT_EQ(stored.Flags[i], f && filled.Flags[i]) << "flag " << i;
      EXPECT_EQ(stored.Ints[i], n ? filled.Ints[i] : 0) << "int " << i;
    }
  }
}

// Items answers a bad index with null, KindAt with 0. As 0 is also the kind of a note, a caller
// who must tell the two apart has to use Items or Count.
TEST(TPrikazList, IndexesOutsideTheListGiveNothing) {
  TPrikazList list;
  EXPECT_EQ(list.Items(0), nullptr);
  TPrikaz c = Filled();
  list.Add(c);
  EXPECT_NE(list.Items(0), nullptr);
  EXPECT_EQ(list.Items(1), nullptr);
  EXPECT_EQ(list.Items(-1), nullptr);
  EXPECT_EQ(list.KindAt(0), 11);
  EXPECT_EQ(list.KindAt(1), 0);
  EXPECT_EQ(list.KindAt(-1), 0);
}

TEST(TPrikazList, AddInsertOverwriteDeleteKeepCopies) {
  TPrikazList list;
  TPrikaz c;
  for (int kind : {5, 6, 8}) {
    c.Kind = kind;
    c.Name = "k" + IntToStr(kind);
    list.Add(c);
  }
  c.Kind = 7;
  c.Name = "k7";
  // Insert puts the command before the one now at that index: kinds 5, 6, 8 become 5, 6, 7, 8,
  // which the four checks below read as two opened and closed blocks.
  list.Insert(2, c);
  c.Kind = 1;  // the list holds copies
  EXPECT_EQ(list.KindAt(2), 7);
  EXPECT_TRUE(list.IsCondition(0));
  EXPECT_TRUE(list.IsEndCondition(1));
  EXPECT_TRUE(list.IsLoop(2));
  EXPECT_TRUE(list.IsEndLoop(3));

  // The pointer is taken before the deletion to show that removing another command does not
  // invalidate it.
  TPrikaz* first = list.Items(0);
  list.Delete(1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Items(0), first);  // commands keep their address
  EXPECT_EQ(list.KindAt(1), 7);

  c.Kind = 12;
  c.Name = "nove";
  list.Overwrite(0, c);
  EXPECT_EQ(list[0].Name, "nove");
  EXPECT_EQ(list.IndexOfName("nove"), 0);
  EXPECT_EQ(list.IndexOfName("NOVE"), -1);  // names of the range words match exactly
  // The search gives the current position, or -1 if there is none: k8 stood at 3 and moved to 2
  // when the command at 1 was deleted.
  EXPECT_EQ(list.IndexOfName("k8"), 2);

  list.Delete(5);  // outside: nothing happens
  list.Overwrite(5, c);
  EXPECT_EQ(list.Count(), 3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
