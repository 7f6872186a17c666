// helpman: writes a program's manual page from its help section texts.
//
//   helpman OUTFILE PROGRAM COMPANION ID=TEXTFILE...
//
// The texts are the ones the help installer puts into the program, so the
// page and the built-in help never disagree. Each section id has its place:
// 0 usage (the synopsis, the description before "Options:", the option list,
// the environment variables after "Environment:" when the text has them,
// and the notes after "Notes:"), 1 credits (the NAME line), 2 exit codes,
// 3 examples, 4 pattern macros, 5 history, 6 general information (after
// the description); the list of sections (99) has no place in a page.
//
// The texts are read by their layout, the one they keep for an 80-column
// screen: paragraphs are separated by empty lines; an unindented line is
// prose; "- " starts an item whose further lines are indented to its text;
// in the option list and the exit codes a line holds a term, two or more
// blanks and its text, and lines indented to that text continue it (more
// deeply indented ones are kept as laid out); any other indented line is
// kept as laid out. A text that lacks a part the page needs is refused, and
// so is a kept line too wide for the page, before anything is written.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Where text stands on a page formatted for 80 columns: sections are
// indented by 7 and a line holds 78.
const size_t pagemargin = 7;
const size_t pagewidth = 78;

[[noreturn]] void refuse(const std::string& why) {
  fprintf(stderr, "helpman: %s\n", why.c_str());
  exit(1);
}

std::vector<std::string> readlines(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) refuse(path + ": cannot read");
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  if (f.bad()) refuse(path + ": cannot read");
  return lines;
}

// Text for a roff text line. Every character that roff would take as an
// escape or turn into a typographic glyph is spelled by name, so that
// patterns, options and the escape table read and copy byte for byte.
std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\(rs"; break;
      case '-': out += "\\-"; break;
      case '\'': out += "\\(aq"; break;
      case '`': out += "\\(ga"; break;
      case '^': out += "\\(ha"; break;
      case '~': out += "\\(ti"; break;
      default: out += c;
    }
  }
  return out;
}

size_t indentof(const std::string& line) {
  size_t i = line.find_first_not_of(' ');
  return i == std::string::npos ? line.size() : i;
}

// Turns the parts of the texts into roff, one after the other, into out.
struct writer {
  std::string out;
  std::string where;  // the text, for refusals
  enum { none, prose, item, kept, term } mode = none;
  size_t textcol = 0;    // column of the current item's or term's text
  size_t termwidth = 0;  // of the current list, kept across its terms
  bool termkeptON = false;

  void line(const std::string& s) {
    std::string e = esc(s);
    // A text line must not begin with a control character; an apostrophe
    // is already spelled by name.
    if (!e.empty() && e[0] == '.') e = "\\&" + e;
    out += e + "\n";
  }

  void fits(const std::string& s, size_t column) {
    if (column + s.size() > pagewidth)
      refuse(where + ": \"" + s + "\" is too wide for the page: " +
             std::to_string(column + s.size()) + " columns there, more than " +
             std::to_string(pagewidth));
  }

  void close() {
    if (mode == kept || (mode == term && termkeptON)) out += ".fi\n";
    termkeptON = false;
    mode = none;
  }

  void termline(const std::string& text, size_t indent) {
    size_t gap = text.find("  ");
    std::string name = text.substr(0, gap);
    size_t start = gap == std::string::npos ? std::string::npos : text.find_first_not_of(' ', gap);
    if (mode != term) termwidth = start == std::string::npos ? name.size() + 2 : start;
    close();
    out += ".TP " + std::to_string(termwidth) + "\n";
    // An option shows its letter in bold and its value in italics.
    if (name.size() > 2 && name[0] == '/')
      out += "\\fB" + esc(name.substr(0, 2)) + "\\fR\\fI" + esc(name.substr(2)) + "\\fR\n";
    else
      out += "\\fB" + esc(name) + "\\fR\n";
    mode = term;
    textcol = start == std::string::npos ? indent + termwidth : indent + start;
    if (start != std::string::npos) line(text.substr(start));
  }

  // listON: indented lines are a list of terms (options, exit codes)
  // rather than kept as laid out.
  void add(const std::vector<std::string>& lines, bool listON) {
    for (const std::string& l : lines) {
      if (l.empty()) {
        close();
        continue;
      }
      size_t indent = indentof(l);
      std::string text = l.substr(indent);
      if (mode == item && indent == textcol) {
        line(text);
      } else if (mode == term && indent == textcol) {
        if (termkeptON) out += ".fi\n";
        termkeptON = false;
        line(text);
      } else if (mode == term && indent > textcol) {
        if (!termkeptON) out += ".nf\n";
        termkeptON = true;
        std::string keep = l.substr(textcol);
        fits(keep, pagemargin + termwidth);
        line(keep);
      } else if (text.rfind("- ", 0) == 0) {
        close();
        out += ".IP \\(bu 2\n";
        mode = item;
        textcol = indent + 2;
        line(text.substr(2));
      } else if (indent == 0) {
        if (mode != prose) {
          close();
          out += ".PP\n";
        }
        mode = prose;
        line(text);
      } else if (listON) {
        termline(text, indent);
      } else {
        if (mode != kept) {
          close();
          out += ".PP\n.nf\n";
        }
        mode = kept;
        fits(l, pagemargin);
        line(l);
      }
    }
    close();
  }
};

// A section's lines without its title and closing rule.
std::vector<std::string> body(const std::vector<std::string>& lines) {
  std::vector<std::string> b;
  for (const std::string& l : lines)
    if (l.rfind("-=-=", 0) != 0) b.push_back(l);
  return b;
}

size_t findline(const std::vector<std::string>& lines, size_t from, const std::string& prefix,
                const std::string& where) {
  for (size_t i = from; i < lines.size(); i++)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  refuse(where + ": no line beginning with \"" + prefix + "\"");
}

std::vector<std::string> slice(const std::vector<std::string>& lines, size_t from, size_t to) {
  return std::vector<std::string>(lines.begin() + std::ptrdiff_t(from),
                                  lines.begin() + std::ptrdiff_t(to));
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: helpman OUTFILE PROGRAM COMPANION ID=TEXTFILE...\n");
    return 2;
  }
  std::string outfile = argv[1], program = argv[2], companion = argv[3];
  std::map<long, std::vector<std::string>> texts;
  std::map<long, std::string> paths;
  for (int i = 4; i < argc; i++) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) refuse(arg + ": expected ID=FILE");
    std::string num = arg.substr(0, eq);
    char* end = nullptr;
    long id = strtol(num.c_str(), &end, 10);
    if (*end != '\0') refuse(arg + ": section id is not a number");
    paths[id] = arg.substr(eq + 1);
    texts[id] = readlines(paths[id]);
  }
  for (long id = 0; id <= 6; id++)
    if (texts.count(id) == 0) refuse("no text for section " + std::to_string(id));

  // Section 0: the name line with the version, then the usage line.
  const std::vector<std::string>& usage = texts[0];
  const std::string& u = paths[0];
  std::string nameline;
  for (const std::string& l : usage)
    if (!l.empty()) {
      nameline = l;
      break;
    }
  size_t v = nameline.rfind("version ");
  if (v == std::string::npos) refuse(u + ": the first line does not give the version");
  std::string version = nameline.substr(v + 8);
  size_t syn = findline(usage, 0, "Usage: ", u);
  std::string synopsis = usage[syn].substr(7);
  if (synopsis.rfind(program + " ", 0) != 0)
    refuse(u + ": the usage line does not show the program as \"" + program + "\"");
  size_t options = findline(usage, syn, "Options:", u);
  size_t notes = findline(usage, options, "Notes:", u);
  size_t environment = options;
  while (environment < notes && usage[environment] != "Environment:") environment++;

  // Section 1: "Name, version n: what it does." gives the NAME line.
  std::string credits;
  for (const std::string& l : body(texts[1])) {
    if (l.empty() && !credits.empty()) break;
    if (!l.empty()) credits += (credits.empty() ? "" : " ") + l;
  }
  size_t colon = credits.find(": ");
  size_t stop = colon == std::string::npos ? colon : credits.find('.', colon);
  if (stop == std::string::npos)
    refuse(paths[1] + ": the first sentence is not \"Name, version n: what it does.\"");
  std::string whatis = credits.substr(colon + 2, stop - colon - 2);

  writer w;
  w.out = ".\\\" Generated by helpman from the help texts; edit those, not this.\n";
  w.out += ".TH " + upper(program) + " 1 \"\" \"" + esc(program) + " " + esc(version) +
           "\" \"User Commands\"\n.nh\n";
  w.out += ".SH NAME\n" + esc(program) + " \\- " + esc(whatis) + "\n";
  w.out += ".SH SYNOPSIS\n.B " + esc(program) + "\n";
  w.line(synopsis.substr(program.size() + 1));
  w.out += ".SH DESCRIPTION\n";
  w.where = u;
  w.add(slice(usage, syn + 1, options), false);
  w.where = paths[6];
  w.add(body(texts[6]), false);
  w.out += ".SH OPTIONS\n";
  w.where = u;
  w.add(slice(usage, options + 1, environment), true);
  w.out += ".SS Notes\n";
  w.add(slice(usage, notes + 1, usage.size()), false);
  auto section = [&](const char* heading, long id, const std::vector<std::string>& lines,
                     bool listON) {
    w.out += std::string(".SH \"") + heading + "\"\n";
    w.where = paths[id];
    w.add(lines, listON);
  };
  section("PATTERN MACROS", 4, body(texts[4]), false);
  section("EXIT STATUS", 2, body(texts[2]), true);
  if (environment < notes) section("ENVIRONMENT", 0, slice(usage, environment + 1, notes), true);
  section("EXAMPLES", 3, body(texts[3]), false);
  section("HISTORY", 5, body(texts[5]), false);
  w.out += ".SH \"SEE ALSO\"\n.BR " + esc(companion) + " (1)\n";

  std::ofstream out(outfile, std::ios::binary | std::ios::trunc);
  out << w.out;
  out.close();
  if (!out) refuse(outfile + ": write failed");
  return 0;
}
