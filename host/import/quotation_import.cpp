/*
 * Reads back a hand-off folder's three files, checks that they agree, and prints the result.
 * ReadQuotation takes the folder's lock, passes the files one by one through ReadOne and its
 * reader, and joins the two packets in Assemble once both were read. A file that cannot be used is
 * told in its own FileReport, while contradictions inside or between the packets gather in
 * Quotation::inconsistencies. Usable, Empty and PrintQuotation draw on those reports and that
 * list, so they make sense after ReadQuotation has returned.
 */
#include "host/import/quotation_import.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <pugixml.hpp>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "platform/env/encoding.h"
#include "platform/env/file_set.h"
#include "platform/env/files.h"
#include "platform/env/numbers.h"
#include "platform/env/settings.h"
#include "platform/memtable/datapacket.h"
#include "replenishment/handoff/handoff_files.h"

namespace hostimport {
namespace {

namespace fs = std::filesystem;

using replenishment::kCnpjFile;
using replenishment::kColourPacketFile;
using replenishment::kItemPacketFile;

// Thrown inside the readers for a file that is not in form; caught per file.
struct Malformed {
  // A fragment without a final period: PrintFileProblem puts it after "inválido: " and adds the
  // period itself.
  std::string text;
};

// The bytes of a file, or nothing with the report filled in.
std::optional<std::string> ReadBytes(FileReport& report, std::size_t max_bytes) {
  env::RegularFileRead r = env::TryReadRegularFile(report.path, max_bytes);
  using State = env::RegularFileRead::State;
  switch (r.state) {
    case State::Missing:
      report.state = FileState::Missing;
      return std::nullopt;
    case State::Read:
      return std::move(r.bytes);
    case State::TooLarge:
      // Replaces the reader's own reason, so that the message names the setting that raises the
      // limit.
      r.reason =
          "maior que o limite de " + std::to_string(max_bytes) + " bytes ([import] max_file_mb)";
      break;
    case State::NotRegular:
    case State::Failed:
      break;
  }
  while (!r.reason.empty() && r.reason.back() == '.') r.reason.pop_back();
  // The reason has lost its trailing periods by now, since PrintFileProblem ends the sentence with
  // one.
  report.state = FileState::Unreadable;
  report.problem = std::move(r.reason);
  return std::nullopt;
}

// ---- cnpj.xml: "CNPJ|code" and CR LF, one line.

void ReadCnpj(const std::string& bytes, Quotation& q) {
  // The size is tested first: with fewer than two bytes, size() - 2 would wrap around and compare
  // would throw out_of_range.
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
    throw Malformed{"a linha não termina em CR LF"};
  }
  const std::string line = env::Cp1252ToUtf8(bytes.substr(0, bytes.size() - 2));
  if (line.find_first_of("\r\n") != std::string::npos) throw Malformed{"mais de uma linha"};
  // The code comes from a number field and never holds "|"; the CNPJ is
  // taken as written, whatever it holds.
  const auto bar = line.rfind('|');
  if (bar == std::string::npos) throw Malformed{"falta o separador \"|\""};
  q.cnpj = line.substr(0, bar);
  q.sale_type = line.substr(bar + 1);
}

// ---- data packets

// Field types as the packet writer names them.
using Kind = memtable::FieldType;

// A field the packet has to declare under this name and type. A row may still leave it out.
struct Wanted {
  const char* name;
  Kind kind;
};

// A row version: its state and the wanted fields' texts (null when absent).
struct Version {
  // 4 or 12 for a current row, 5 or 13 for one that was replaced. Bit 1 marks the replaced version
  // and bit 8 a version made by an edit, so 13 is an edit that was itself edited later.
  int state = 0;
  std::vector<std::optional<std::string>> values;
};

// The row versions in file order, which is the order the change log numbers them in, from 1.
// change_log stays null when the attribute is absent, which differs from an empty log.
struct Packet {
  std::vector<Version> versions;
  std::optional<std::string> change_log;
};

// The whole text has to be the number: from_chars skips no blanks and takes no "+", and the end
// check refuses "12x". A value beyond 32 bits comes back as an error in ec and is refused as well.
std::int32_t ParseInt(const std::string& text, const std::string& what) {
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) {
    throw Malformed{what + ": \"" + text + "\" não é um número inteiro"};
  }
  return v;
}

// Works like ParseInt, whatever the locale, with "." as the decimal point. The isfinite test is
// needed because from_chars accepts "inf" and "nan", which would spoil the sums in Assemble.
double ParseFloat(const std::string& text, const std::string& what) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || !std::isfinite(v)) {
    throw Malformed{what + ": \"" + text + "\" não é um número"};
  }
  return v;
}

// Checks the packet's structure and field types first, then collects the rows. Each version's
// values follow the order of wanted, and Assemble picks them by that index.
Packet ParsePacket(const std::string& bytes, const std::vector<Wanted>& wanted) {
  const std::string utf8 = env::Cp1252ToUtf8(bytes);
  pugi::xml_document doc;
  // The encoding is stated because the text was already converted; an encoding declared in the XML
  // must not be applied again.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  // The offset counts bytes of the UTF-8 copy, so it runs ahead of the position in the file after
  // accented letters.
  if (!parsed) {
    throw Malformed{std::string("XML inválido na posição ") + std::to_string(parsed.offset) + ": " +
                    parsed.description()};
  }
  const pugi::xml_node root = doc.document_element();
  if (std::strcmp(root.name(), "DATAPACKET") != 0) throw Malformed{"falta DATAPACKET"};
  // A missing node gives a null node whose children are null too, so the chain needs one test at
  // its end.
  const pugi::xml_node fields = root.child("METADATA").child("FIELDS");
  const pugi::xml_node rowdata = root.child("ROWDATA");
  if (!fields || !rowdata) throw Malformed{"falta METADATA/FIELDS ou ROWDATA"};

  for (const Wanted& w : wanted) {
    const pugi::xml_node field = fields.find_child_by_attribute("FIELD", "attrname", w.name);
    if (!field) throw Malformed{std::string("falta o campo ") + w.name};
    const std::string_view type = memtable::packet::TypeName(w.kind);
    if (std::string_view(field.attribute("fieldtype").value()) != type) {
      throw Malformed{std::string("o campo ") + w.name + " não é do tipo " + std::string(type)};
    }
  }

  Packet packet;
  if (const pugi::xml_attribute log =
          root.child("METADATA").child("PARAMS").attribute("CHANGE_LOG")) {
    packet.change_log = log.value();
  }
  int number = 0;
  for (const pugi::xml_node row : rowdata.children()) {
    ++number;
    const std::string where = "linha " + std::to_string(number);
    if (std::strcmp(row.name(), "ROW") != 0) throw Malformed{where + ": elemento inesperado"};
    Version v;
    // A missing RowState reads as an empty text, which ParseInt refuses.
    v.state = ParseInt(row.attribute("RowState").value(), where + ", RowState");
    if (v.state != 4 && v.state != 5 && v.state != 12 && v.state != 13) {
      throw Malformed{where + ": estado de linha inesperado " + std::to_string(v.state)};
    }
    for (const Wanted& w : wanted) {
      const pugi::xml_attribute a = row.attribute(w.name);
      // An absent attribute is a null field and still takes its place, or the later values would
      // shift. An attribute that is present but empty stays "" for a string and is an error for a
      // number.
      if (!a) {
        v.values.emplace_back();
        continue;
      }
      const std::string text = a.value();
      // The parsed number is dropped here; parsing now lets a bad value be reported with its row
      // and field, which IntOr0 and FloatOr0 could not name later.
      if (w.kind == Kind::Integer) ParseInt(text, where + ", " + w.name);
      if (w.kind == Kind::Float) ParseFloat(text, where + ", " + w.name);
      v.values.emplace_back(text);
    }
    packet.versions.push_back(std::move(v));
  }
  return packet;
}

// Tells the versions that count as data from the history, which Assemble skips.
bool Current(const Version& v) { return v.state == 4 || v.state == 12; }

// Whether the change log describes the row versions: one entry per version
// in order; a version is history (state 5 or 13) exactly when a later entry
// replaced it.
void CheckHistory(const Packet& p, const std::string& file, std::vector<std::string>& problems) {
  const auto problem = [&](const std::string& text) { problems.push_back(file + ": " + text); };
  // An absent log is accepted for a packet without rows.
  if (!p.change_log) {
    if (!p.versions.empty()) problem("linhas sem registro de alterações (CHANGE_LOG)");
    return;
  }
  std::vector<long> numbers;
  std::istringstream in(*p.change_log);
  for (std::string word; in >> word;) {
    long n = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
    if (ec != std::errc{} || end != word.data() + word.size()) {
      problem("registro de alterações ilegível");
      return;
    }
    numbers.push_back(n);
  }
  // Three numbers per version: its own number, the version it replaced (0 for none) and the kind,
  // 4 for added or 8 for edited. "1 0 4 2 1 8" fits two rows with states 5 and 12: row 1 was
  // added, and row 2 is the edit that replaced it.
  if (numbers.size() != 3 * p.versions.size()) {
    problem("registro de alterações com " + std::to_string(numbers.size() / 3) + " entradas para " +
            std::to_string(p.versions.size()) + " linhas");
    return;
  }
  std::vector<int> replaced_by(p.versions.size(), 0);
  for (std::size_t i = 0; i < p.versions.size(); ++i) {
    const long version = numbers[3 * i];
    const long replaced = numbers[3 * i + 1];
    const long kind = numbers[3 * i + 2];
    const std::string entry = "entrada " + std::to_string(i + 1) + " do registro de alterações";
    const bool ok_kind =
        (kind == 4 && replaced == 0) || (kind == 8 && replaced >= 1 && replaced < version);
    // Past this test version is i + 1 and an edit's replaced lies from 1 to i, which keeps the
    // index replaced - 1 inside replaced_by. An invalid entry counts for no replacement, so the
    // row it meant to replace may be reported too.
    if (version != static_cast<long>(i + 1) || !ok_kind) {
      problem(entry + " inválida");
      continue;
    }
    if (kind == 8) ++replaced_by[static_cast<std::size_t>(replaced - 1)];
    // An edit's version holds 8; an added row's holds 4 (and keeps it).
    const int state = p.versions[i].state;
    if ((kind == 8) != ((state & 8) != 0)) {
      problem(entry + " não corresponde ao estado da linha " + std::to_string(i + 1));
    }
  }
  // A second pass, because a row's replacement is recorded in a later entry and the counts are
  // complete after the whole log was read.
  for (std::size_t i = 0; i < p.versions.size(); ++i) {
    const bool history = (p.versions[i].state & 1) != 0;
    const std::string row = "linha " + std::to_string(i + 1);
    if (replaced_by[i] > 1) {
      problem(row + " substituída mais de uma vez no registro");
    } else if (history && replaced_by[i] == 0) {
      problem(row + " substituída sem a alteração correspondente no registro");
    } else if (!history && replaced_by[i] == 1) {
      problem(row + " atual, mas substituída no registro");
    }
  }
}

// Assemble reads the values by position, 0 for NUMERO to 4 for QUANT; a change of order here must
// be made there too.
const std::vector<Wanted> kItemFields = {{"NUMERO", Kind::Integer},
                                         {"TIPO", Kind::Integer},
                                         {"COD_PROD", Kind::String},
                                         {"TAMANHO", Kind::String},
                                         {"QUANT", Kind::Float}};
// COR comes before QUANT, so the quantity is value 5 here and value 4 in the item packet.
const std::vector<Wanted> kColourFields = {{"NUMERO", Kind::Integer},  {"TIPO", Kind::Integer},
                                           {"COD_PROD", Kind::String}, {"TAMANHO", Kind::String},
                                           {"COR", Kind::Integer},     {"QUANT", Kind::Float}};

using Key = std::tuple<std::int32_t, std::int32_t, std::string, std::string>;

// An absent field counts as 0. The text already passed ParsePacket, so the empty name for the
// error message is not expected to show.
std::int32_t IntOr0(const std::optional<std::string>& v) { return v ? ParseInt(*v, "") : 0; }
double FloatOr0(const std::optional<std::string>& v) { return v ? ParseFloat(*v, "") : 0; }

// Leaves out NUMERO and TIPO, so two keys that differ in those alone read the same in the
// messages.
std::string Describe(const Key& k) {
  return "produto \"" + std::get<2>(k) + "\", tamanho \"" + std::get<3>(k) + "\"";
}

// Builds the items from the current rows, hangs the colour rows on them by key, then compares the
// quantities. Contradictions are listed and the work goes on, so that one run reports them
// together.
void Assemble(const Packet& items, const Packet& colours, Quotation& q) {
  CheckHistory(items, kItemPacketFile, q.inconsistencies);
  CheckHistory(colours, kColourPacketFile, q.inconsistencies);

  // Holds positions in q.items rather than pointers, which would dangle when the vector grows.
  std::map<Key, std::size_t> by_key;
  for (const Version& v : items.versions) {
    if (!Current(v)) continue;
    Item item;
    item.numero = IntOr0(v.values[0]);
    item.tipo = IntOr0(v.values[1]);
    item.cod_prod = v.values[2].value_or("");
    item.tamanho = v.values[3].value_or("");
    item.quant = FloatOr0(v.values[4]);
    const Key key{item.numero, item.tipo, item.cod_prod, item.tamanho};
    // The position is taken before the item is appended. On a repeated key the first item stays
    // and the later one is dropped, so its quantity does not enter the comparison below.
    if (!by_key.emplace(key, q.items.size()).second) {
      q.inconsistencies.push_back("item repetido: " + Describe(key));
      continue;
    }
    q.items.push_back(std::move(item));
  }
  for (const Version& v : colours.versions) {
    if (!Current(v)) continue;
    const Key key{IntOr0(v.values[0]), IntOr0(v.values[1]), v.values[2].value_or(""),
                  v.values[3].value_or("")};
    const ColourRow row{IntOr0(v.values[4]), FloatOr0(v.values[5])};
    const auto it = by_key.find(key);
    // A colour row without an item is reported and left out of the quotation.
    if (it == by_key.end()) {
      q.inconsistencies.push_back("linha de cor sem item: " + Describe(key) + ", cor " +
                                  std::to_string(row.cor));
      continue;
    }
    q.items[it->second].colours.push_back(row);
  }
  for (const Item& item : q.items) {
    const Key key{item.numero, item.tipo, item.cod_prod, item.tamanho};
    if (item.colours.empty()) {
      q.inconsistencies.push_back("item sem linhas de cor: " + Describe(key));
      continue;
    }
    double sum = 0;
    for (const ColourRow& c : item.colours) sum += c.quant;
    // The sum of decimals is rarely exact: 0.1 + 0.2 differs from 0.3 by about 5e-17 and must
    // pass. The margin is 1e-9 up to a quantity of 1 and grows with it beyond, to 5e-6 for 5000.
    if (std::fabs(sum - item.quant) > 1e-9 * std::max(1.0, std::fabs(item.quant))) {
      q.inconsistencies.push_back("quantidade do item difere da soma das cores: " + Describe(key));
    }
  }
}

// Reads one file and hands its bytes to read, which throws Malformed when
// they are not in form; the report says what was found.
template <typename Reader>
void ReadOne(FileReport& report, std::size_t max_bytes, Reader&& read) {
  try {
    const std::optional<std::string> bytes = ReadBytes(report, max_bytes);
    // ReadBytes has already put the state and the problem in the report.
    if (!bytes) return;
    read(*bytes);
    // Set after read returns, so FileState::Read means that the content was parsed to its end, not
    // merely loaded.
    report.state = FileState::Read;
  } catch (const Malformed& m) {
    report.state = FileState::Malformed;
    report.problem = m.text;
  } catch (const std::bad_alloc&) {
    // Has to stand before the std::exception handler, which would otherwise catch it as its base
    // class.
    report.state = FileState::Unreadable;
    report.problem = "memória insuficiente para lê-lo";
  } catch (const std::exception& e) {
    report.state = FileState::Unreadable;
    report.problem = e.what();
  }
}

// Shortest plain decimal that reads back as the value, with "," as point:
// quantities are shown the way people write them, never as "1e-04".
std::string Number(double v) {
  char buf[1100];  // room for any double in fixed form
  // Fixed form without a precision gives the fewest digits that read back: 0.0001 becomes "0,0001"
  // and 12 stays "12".
  std::string text(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

void PrintFileProblem(const FileReport& f, std::ostream& out) {
  const std::string name = f.path.filename().string();
  switch (f.state) {
    case FileState::Missing:
      out << "Arquivo " << name << " ausente.\n";
      break;
    case FileState::Unreadable:
      out << "Arquivo " << name << " ilegível: " << f.problem << ".\n";
      break;
    case FileState::Malformed:
      out << "Arquivo " << name << " inválido: " << f.problem << ".\n";
      break;
    case FileState::Read:
      break;
  }
}

}  // namespace

// One missing packet beside the other is not "none generated"; it is reported as a file problem
// instead.
bool Quotation::NoneGenerated() const {
  return cnpj_file.state == FileState::Missing ||
         (item_file.state == FileState::Missing && colour_file.state == FileState::Missing);
}

// Without the setting the default limit of ImportOptions stays. A value that is not a number from
// 1 to 4096 throws rather than falling back to it.
ImportOptions ImportOptions::FromSettings(const env::Settings& settings) {
  ImportOptions options;
  if (const auto text = settings.Get("import", "max_file_mb")) {
    const auto mb = env::ParseInt32(*text);
    if (!mb || *mb < 1 || *mb > 4096) {
      throw std::runtime_error("Valor inválido em [import] max_file_mb: \"" + *text +
                               "\" (um número de megabytes de 1 a 4096).");
    }
    // Widened before the shift: 4096 << 20 is 2^32, which an int of 32 bits cannot hold. A setting
    // of 2 gives 2097152 bytes.
    options.max_file_bytes = static_cast<std::size_t>(*mb) << 20;
  }
  return options;
}

bool Quotation::Usable() const {
  return cnpj_file.state == FileState::Read && item_file.state == FileState::Read &&
         colour_file.state == FileState::Read && inconsistencies.empty();
}

// Asks for Usable first, so that a quotation whose files failed, and which has no items for that
// reason, does not pass for an empty one.
bool Quotation::Empty() const { return Usable() && items.empty(); }

Quotation ReadQuotation(const std::filesystem::path& folder, const ImportOptions& options) {
  Quotation q;
  q.cnpj_file.path = folder / kCnpjFile;
  q.item_file.path = folder / kItemPacketFile;
  q.colour_file.path = folder / kColourPacketFile;
  // Read while no hand-off replaces the set; a folder that cannot be opened
  // gets no lock and its files report why.
  std::error_code ec;
  // The error_code form makes a folder that is missing or cannot be examined yield false instead
  // of an exception.
  const bool folder_there = fs::is_directory(folder, ec);
  // Lives until the function returns, so the three files are read under one lock and belong to the
  // same set.
  const env::FolderLock lock(folder, options.lock_wait_ms);
  // Without the lock the files could be a mix of two sets, so none is read and all three are
  // reported as unreadable.
  if (folder_there && !lock.Held()) {
    for (FileReport* f : {&q.cnpj_file, &q.item_file, &q.colour_file}) {
      f->state = FileState::Unreadable;
      f->problem = "a pasta continua ocupada pela gravação de um orçamento";
    }
    return q;
  }
  const std::size_t cap = options.max_file_bytes;
  ReadOne(q.cnpj_file, cap, [&q](const std::string& bytes) { ReadCnpj(bytes, q); });
  Packet items, colours;
  ReadOne(q.item_file, cap,
          [&items](const std::string& bytes) { items = ParsePacket(bytes, kItemFields); });
  ReadOne(q.colour_file, cap,
          [&colours](const std::string& bytes) { colours = ParsePacket(bytes, kColourFields); });
  // With one packet missing the comparison would report its counterpart row by row, hiding the
  // real cause, which is in the file's report.
  if (q.item_file.state == FileState::Read && q.colour_file.state == FileState::Read) {
    try {
      Assemble(items, colours, q);
    } catch (const Malformed& m) {
      // Recorded as an inconsistency, which makes Usable false; the items assembled up to then
      // stay in q.
      q.inconsistencies.push_back(m.text);
    } catch (const std::exception& e) {
      q.inconsistencies.push_back(std::string("erro ao montar o orçamento: ") + e.what());
    }
  }
  return q;
}

void PrintQuotation(const Quotation& q, std::ostream& out) {
  // Returns before the file reports, so a folder without a quotation gives one line and not a list
  // of absent files.
  if (q.NoneGenerated()) {
    out << "Nenhum orçamento gerado.\n";
    return;
  }
  out << "Orçamento da reposição\n";
  for (const FileReport* f : {&q.cnpj_file, &q.item_file, &q.colour_file}) {
    PrintFileProblem(*f, out);
  }
  if (q.cnpj_file.state == FileState::Read) {
    out << "CNPJ da filial: " << q.cnpj << '\n';
    out << "Tipo de venda: " << (q.sale_type.empty() ? "(todos)" : q.sale_type) << '\n';
  }
  // Independent of the CNPJ file: the items are listed even when that one failed. They are also
  // listed when inconsistencies follow, so a listing alone does not mean the quotation is usable.
  if (q.item_file.state == FileState::Read && q.colour_file.state == FileState::Read) {
    std::size_t colour_rows = 0;
    for (const Item& item : q.items) colour_rows += item.colours.size();
    out << "Itens: " << q.items.size() << ", linhas de cor: " << colour_rows << '\n';
    if (q.items.empty()) out << "Orçamento vazio: nenhum item a enviar.\n";
    for (const Item& item : q.items) {
      out << "  Produto " << item.cod_prod << "  tamanho " << item.tamanho << "  quantidade "
          << Number(item.quant) << '\n';
      for (const ColourRow& c : item.colours) {
        out << "    cor " << c.cor << ": " << Number(c.quant) << '\n';
      }
    }
  }
  if (!q.inconsistencies.empty()) {
    out << "Histórico inconsistente:\n";
    for (const std::string& text : q.inconsistencies) out << "  " << text << '\n';
  }
}

}  // namespace hostimport
