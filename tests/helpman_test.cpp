// The manual page writer: roff from the layout of small texts, its
// refusals, and the built pages rendered back against the help texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testutil.h"

namespace {

const std::string rule = "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-";

// The smallest texts the writer takes: every part it looks for, once.
std::map<int, std::string> basetexts() {
  // Tests change one section, or one part of section 0, and keep the rest, so a refusal comes from
  // that change. Section 0 gives the version, the usage line, the options and the notes; the first
  // sentence of section 1 says what the program does.
  std::string body = "\nSome text.\n\n" + rule + "\n";
  return {
      {0,
       "\nProg -remove/modify strings; version 4.00\n~~~~\nTerms.\n\n"
       "Usage: prog [/a] [Old]\n\nWhat it does.\n\nOptions:\n  /a       do a\n\n"
       "Notes:\n- A note.\n"},
      {1, rule + "\n\nProg, version 4.00: copies bytes.  More.\n\n" + rule + "\n"},
      {2, rule + body},
      {3, rule + body},
      {4, rule + body},
      {5, rule + body},
      {6, rule + body},
  };
}

runresult writepage(const tempdir& dir, const std::map<int, std::string>& texts) {
  // The writer takes the page to write, the program's name, the name for SEE ALSO and then ID=file
  // pairs, which the map yields in ascending order of id.
  std::vector<std::string> args{dir.file("prog.1"), "prog", "other"};
  for (const auto& [id, text] : texts) {
    std::string name = dir.file(std::to_string(id) + ".txt");
    writefile(name, text);
    args.push_back(std::to_string(id) + "=" + name);
  }
  return runprog(HELPMAN_BIN, args);
}

std::vector<std::string> splitlines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final line feed gives no empty last line, but a blank line in between is kept: "a\n\nb\n"
  // gives a, an empty string and b.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct layoutcase {
  const char* name;
  int id;  // the section given text
  std::string text;
  std::string want;  // a run of page lines
};

TEST(Helpman, RoffFromLayout) {
  // The expected .TP width is the column where the description starts, less the two columns of
  // indent: "  /ifname  " is 11 wide and gives .TP 9, "  0   " gives .TP 4, "  PROG_X  " gives .TP
  // 8. Lines set deeper than the description go between .nf and .fi with the extra indent alone,
  // so 13 blanks under a description at column 11 leave two. Both environment cases use the same
  // text: one checks that the block is gone between options and notes, the other that it stands
  // before EXAMPLES.
  const layoutcase cases[] = {
      {"a line that begins with a dot or an apostrophe",
       6,
       "A line\n.TH is text here\n'quoted' too\n",
       ".PP\nA line\n\\&.TH is text here\n\\(aqquoted\\(aq too\n"},
      {"backslashes in a table kept as laid out",
       4,
       "Escapes:\n\n  \\a  07 bell      \\\\  5C backslash\n  \\'  27 quote\n",
       ".PP\n.nf\n  \\(rsa  07 bell      \\(rs\\(rs  5C backslash\n  \\(rs\\(aq  27 quote\n.fi\n"},
      {"hyphens and the other characters that roff turns into glyphs",
       6,
       "Write --help as \\x2d-help; `a` ^b ~c \"d\".\n",
       ".PP\nWrite \\-\\-help as \\(rsx2d\\-help; \\(gaa\\(ga \\(hab \\(tic \"d\".\n"},
      {"items and their further lines",
       5,
       "Version 4.00\n  - One item\n    goes on.\n  - Two.\n",
       ".PP\nVersion 4.00\n.IP \\(bu 2\nOne item\ngoes on.\n.IP \\(bu 2\nTwo.\n"},
      {"exit codes as a list of terms",
       2,
       "Codes:\n\n  0   none\n      at all\n 10   ten\n",
       ".PP\nCodes:\n.TP 4\n\\fB0\\fR\nnone\nat all\n.TP 4\n\\fB10\\fR\nten\n"},
      {"the options block: values in italics, deeper lines kept",
       0,
       "\nProg -x; version 4.00\n\nUsage: prog [/a]\n\nOptions:\n"
       "  /ifname  read fname\n           and more\n  /h[x]    help; x is:\n"
       "             C credits\n             E exit codes\n  /q       quiet\n\nNotes:\n- N.\n",
       ".SH OPTIONS\n.TP 9\n\\fB/i\\fR\\fIfname\\fR\nread fname\nand more\n.TP 9\n"
       "\\fB/h\\fR\\fI[x]\\fR\nhelp; x is:\n.nf\n  C credits\n  E exit codes\n.fi\n.TP 9\n"
       "\\fB/q\\fR\nquiet\n.SS Notes\n.IP \\(bu 2\nN.\n"},
      {"environment variables: out of the options, into a section after the exit codes",
       0,
       "\nProg -x; version 4.00\n\nUsage: prog [/a]\n\nOptions:\n  /q       quiet\n\n"
       "Environment:\n  PROG_X  a: one way\n          b: another\n            PROG_X=a prog\n\n"
       "Notes:\n- N.\n",
       "\\fB/q\\fR\nquiet\n.SS Notes\n.IP \\(bu 2\nN.\n.SH \"PATTERN MACROS\"\n"},
      {"the environment section",
       0,
       "\nProg -x; version 4.00\n\nUsage: prog [/a]\n\nOptions:\n  /q       quiet\n\n"
       "Environment:\n  PROG_X  a: one way\n          b: another\n            PROG_X=a prog\n\n"
       "Notes:\n- N.\n",
       "\nSome text.\n.SH \"ENVIRONMENT\"\n.TP 8\n\\fBPROG_X\\fR\na: one way\nb: another\n"
       ".nf\n  PROG_X=a prog\n.fi\n.SH \"EXAMPLES\"\n"},
  };
  for (const layoutcase& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    std::map<int, std::string> texts = basetexts();
    // Section 0 has no frame; the others are put between rules as in basetexts.
    texts[c.id] = c.id == 0 ? c.text : rule + "\n\n" + c.text + "\n" + rule + "\n";
    runresult r = writepage(dir, texts);
    ASSERT_EQ(r.code, 0) << r.err;
    std::string page = readfile(dir.file("prog.1"));
    EXPECT_NE(page.find(c.want), std::string::npos) << page;
    // Only the writer's own requests may begin a line with a control
    // character.
    const std::set<std::string> requests = {".TH", ".SH", ".SS", ".PP", ".TP", ".IP",
                                            ".nf", ".fi", ".nh", ".B",  ".BR", ".\\\""};
    for (const std::string& l : splitlines(page)) {
      if (!l.empty() && (l[0] == '.' || l[0] == '\'')) {
        // In a line without a blank, find gives npos and substr takes the whole line, so ".PP" is
        // looked up just as ".TP" from ".TP 9" is. A dot that belongs to the text does not get
        // here, because the writer puts \& in front of it and the line then starts with a
        // backslash.
        EXPECT_EQ(requests.count(l.substr(0, l.find(' '))), 1u) << l;
      }
    }
  }
}

TEST(Helpman, HeaderNameAndSeeAlso) {
  tempdir dir;
  runresult r = writepage(dir, basetexts());
  ASSERT_EQ(r.code, 0) << r.err;
  std::string page = readfile(dir.file("prog.1"));
  // PROG is the name argument in capitals, and 4.00 comes from section 0. The NAME line takes what
  // follows the colon in the first sentence of section 1, without the full stop and without
  // "More."
  for (const char* want :
       {".TH PROG 1 \"\" \"prog 4.00\" \"User Commands\"\n", ".SH NAME\nprog \\- copies bytes\n",
        ".SH SYNOPSIS\n.B prog\n[/a] [Old]\n", ".SH \"SEE ALSO\"\n.BR other (1)\n"})
    EXPECT_NE(page.find(want), std::string::npos) << want << "\n" << page;
}

struct refusecase {
  const char* name;
  int id;
  std::string text;  // empty: the section is left out
  std::string err;
};

// A text that has lost a part the page needs stops the build with a
// message, and no page is written.
TEST(Helpman, RefusesTextsItCannotPlace) {
  const std::string usage = basetexts()[0];
  // Swaps the first occurrence of part, which has to be in the usage text: otherwise find gives
  // npos and replace throws.
  auto without = [&](const std::string& part, const std::string& instead) {
    std::string s = usage;
    s.replace(s.find(part), part.size(), instead);
    return s;
  };
  const refusecase cases[] = {
      {"the usage line in capitals", 0, without("Usage: prog", "Usage: PROG"),
       "does not show the program as \"prog\""},
      {"no options block", 0, without("Options:", "Choices:"), "\"Options:\""},
      {"no notes", 0, without("Notes:", "Remarks:"), "\"Notes:\""},
      {"no version", 0, without("version 4.00", "v4"), "does not give the version"},
      {"credits without a first sentence to name the program", 1, rule + "\n\nProg.\n",
       "the first sentence"},
      {"a section left out", 3, "", "no text for section 3"},
      {"a kept line wider than the page", 4,
       rule + "\n\n  " + std::string(70, 'x') + "\n" + rule + "\n", "too wide for the page"},
      {"a kept option line wider than the page", 0,
       without("  /a       do a\n", "  /a       do a\n" + std::string(75, ' ') + "x\n"),
       "too wide for the page"},
  };
  for (const refusecase& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    std::map<int, std::string> texts = basetexts();
    if (c.text.empty())
      texts.erase(c.id);
    else
      texts[c.id] = c.text;
    runresult r = writepage(dir, texts);
    // Exactly 1, so a crash of the writer does not pass as a refusal.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(fileexists(dir.file("prog.1")));
  }
}

// Blanks of any kind and length as one, so that filled text compares.
std::string squeeze(const std::string& s) {
  // Blanks at the start vanish, while those at the end stay as one space: "a  b\n" becomes "a b ".
  // A paragraph looked up this way must therefore end where a word ends on the page.
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// The built pages, formatted as a reader sees them, hold every paragraph
// of the help texts they are made from, with tables column for column.
TEST(HelpmanPages, RenderTheHelpTexts) {
#ifndef GROFF_BIN
  GTEST_SKIP() << "groff not found";
#else
  const std::string root = SOURCE_ROOT;
  const std::map<int, std::string> files = {{0, "0-usage"},  {2, "2-exitcodes"},
                                            {3, "3-examples"}, {4, "4-macros"},
                                            {5, "5-history"},  {6, "6-info"}};
  for (const char* program : {"mutar", "mutarm"}) {
    SCOPED_TRACE(program);
    std::string page = std::string(MAN_DIR) + "/" + program + ".1";
    // Formats without output and with warnings turned on, so a page that groff has any complaint
    // about shows on stderr.
    runresult warn = runprog(GROFF_BIN, {"-man", "-Tutf8", "-ww", "-z", page});
    EXPECT_EQ(warn.code, 0);
    EXPECT_EQ(warn.err, "");
    // The -P options go to the terminal driver and turn off colour escapes and overstriking;
    // otherwise control characters would sit inside bold and underlined words, and the searches
    // below would miss them.
    runresult shown = runprog(GROFF_BIN, {"-man", "-Tascii", "-P-c", "-P-b", "-P-o", "-P-u", page});
    ASSERT_EQ(shown.code, 0) << shown.err;
    std::vector<std::string> lines = splitlines(shown.out);
    std::string flat = squeeze(shown.out);
    // MUTAR_COMPAT must come directly after the heading, and MUTAR_STDIO somewhere later.
    size_t environment = flat.find(" ENVIRONMENT MUTAR_COMPAT ");
    EXPECT_NE(environment, std::string::npos) << flat;
    EXPECT_NE(flat.find(" MUTAR_STDIO ", environment), std::string::npos) << flat;
    for (const auto& [id, name] : files) {
      SCOPED_TRACE(name);
      std::vector<std::string> text =
          splitlines(readfile(root + "/help/text/" + program + "/" + name + ".txt"));
      size_t from = 0;
      // The comparison starts below the usage line, which the page shows as its synopsis without
      // the word "Usage:".
      if (id == 0)
        while (from < text.size() && text[from].rfind("Usage: ", 0) != 0) from++;
      std::string para;
      // The pass beyond the last line sees an empty line, which closes the last paragraph.
      for (size_t i = from + (id == 0 ? 1 : 0); i <= text.size(); i++) {
        std::string l = i < text.size() ? text[i] : "";
        if (l.rfind("-=-=", 0) == 0 || l == "Options:" || l == "Environment:" || l == "Notes:")
          continue;
        // Lines kept as laid out sit at the page's margin of 7.
        if ((id == 3 || id == 4) && !l.empty() && l[0] == ' ') {
          EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(7, ' ') + l), lines.end())
              << l;
        }
        // An item is a paragraph of its own, its mark a bullet.
        size_t item = l.find_first_not_of(' ');
        // compare throws if its position is past the end, so npos is ruled out first.
        bool itemstart = item != std::string::npos && l.compare(item, 2, "- ") == 0;
        if (!l.empty() && !itemstart) {
          para += l + "\n";
          continue;
        }
        if (!para.empty()) {
          EXPECT_NE(flat.find(squeeze(para)), std::string::npos) << para;
        }
        // An item opens a new paragraph with the text after its mark; a blank line leaves nothing
        // to carry over.
        para = itemstart ? l.substr(item + 2) + "\n" : "";
      }
    }
  }
#endif
}

}  // namespace
