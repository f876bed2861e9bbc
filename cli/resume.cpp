#include "cli/resume.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "engine/csv.h"
#include "web/catalog.h"
#include "web/text.h"
#include "web/utf8_path.h"

namespace pelun::cli {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const char kFormat[] = "pelun-cli conditions 1";

// ----------------------------------------------------------------- JSON
// Just enough for the conditions file: an object of strings, booleans and
// arrays of strings.

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string JsonArray(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + JsonString(v[i]);
  return out + "]";
}

struct JsonValue {
  enum class Kind { String, Bool, Array } kind = Kind::String;
  std::string text;
  bool flag = false;
  std::vector<std::string> items;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}

  std::map<std::string, JsonValue> Object() {
    std::map<std::string, JsonValue> out;
    Expect('{');
    if (Peek() == '}') { ++i_; return End(out); }
    for (;;) {
      const std::string key = String();
      Expect(':');
      out[key] = Value();
      if (Peek() == ',') { ++i_; continue; }
      Expect('}');
      return End(out);
    }
  }

 private:
  std::map<std::string, JsonValue> End(std::map<std::string, JsonValue>& out) {
    if (Peek() != '\0') Fail();
    return std::move(out);
  }
  [[noreturn]] void Fail() { throw std::runtime_error("json"); }
  char Peek() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  void Expect(char c) {
    if (Peek() != c) Fail();
    ++i_;
  }
  std::string String() {
    Expect('"');
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) Fail();
        const char e = s_[i_++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'u': {
            if (i_ + 4 > s_.size()) Fail();
            const unsigned v = static_cast<unsigned>(std::stoul(std::string(s_.substr(i_, 4)), nullptr, 16));
            i_ += 4;
            if (v >= 0x80) Fail();  // we only write ASCII control characters this way
            c = static_cast<char>(v);
            break;
          }
          default: c = e;
        }
      }
      out += c;
    }
    Expect('"');
    return out;
  }
  JsonValue Value() {
    JsonValue v;
    const char c = Peek();
    if (c == '"') {
      v.text = String();
    } else if (c == '[') {
      ++i_;
      v.kind = JsonValue::Kind::Array;
      if (Peek() == ']') { ++i_; return v; }
      for (;;) {
        v.items.push_back(String());
        if (Peek() == ',') { ++i_; continue; }
        Expect(']');
        break;
      }
    } else if (s_.substr(i_, 4) == "true") {
      i_ += 4;
      v.kind = JsonValue::Kind::Bool;
      v.flag = true;
    } else if (s_.substr(i_, 5) == "false") {
      i_ += 5;
      v.kind = JsonValue::Kind::Bool;
    } else {
      Fail();
    }
    return v;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

std::string Join(const std::vector<std::string>& v, const std::string& empty) {
  if (v.empty()) return empty;
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

}  // namespace

std::string BusinessKey(std::string_view detailUrl) {
  // The value of `name` in the query ("" when absent).
  auto param = [detailUrl](std::string_view name) -> std::string_view {
    const std::size_t query = detailUrl.find('?');
    if (query == std::string_view::npos) return {};
    for (std::size_t at = query + 1; at < detailUrl.size();) {
      std::size_t end = detailUrl.find('&', at);
      if (end == std::string_view::npos) end = detailUrl.size();
      const std::string_view pair = detailUrl.substr(at, end - at);
      if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=')
        return pair.substr(name.size() + 1);
      at = end + 1;
    }
    return {};
  };
  const std::string_view business = param("JigyosyoCd");
  const std::string_view service = param("ServiceCd");
  if (business.empty() || service.empty()) return std::string(detailUrl);
  return std::string(business) + " " + std::string(service);
}

fs::path ConditionsFileOf(const fs::path& output) { return fs::path(output) += ".pelun.json"; }
fs::path FailedListOf(const fs::path& output) { return fs::path(output) += ".failed.txt"; }

bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    if (i >= line.size() || line[i] != '"') return false;
    ++i;
    std::string field;
    for (;;) {
      if (i >= line.size()) return false;
      if (line[i] == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      field.push_back(line[i++]);
    }
    fields.push_back(std::move(field));
    if (i == line.size()) return true;
    if (line[i] != ',') return false;
    ++i;
  }
}

ExistingOutput ReadExistingOutput(const fs::path& file, bool updatedOnly) {
  const std::string bytes = ReadAll(file);
  const std::string name = PathUtf8(file);
  const std::string header = CsvHeaderLine(updatedOnly);
  ExistingOutput out;
  if (bytes.size() < header.size() && header.compare(0, bytes.size(), bytes) == 0) {
    out.cutOff = true;  // the run ended before its header was complete
    return out;
  }
  if (bytes.rfind(header, 0) != 0) {
    if (bytes.rfind(CsvHeaderLine(!updatedOnly), 0) == 0)
      throw CliError("「" + name + "」は" + (updatedOnly ? "更新種別の列のない" : "更新種別の列がある") +
                     "ファイルです。続きを取得するには、作ったときと同じく --updated-only を" +
                     (updatedOnly ? "付けずに" : "付けて") + "実行してください。\nファイルはそのままにしました。");
    throw CliError("「" + name +
                   "」は pelun-cli が書いた CSV ファイルではありません（1行目が見出しと違います）。\n"
                   "ファイルはそのままにしました。続きではなく最初から取得するときは --resume を付けずに実行してください。");
  }
  const std::size_t columns = updatedOnly ? kCsvColumnCount : kCsvBaseColumns;
  std::vector<std::string> fields;
  std::size_t start = header.size();
  std::size_t lineNo = 1;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      out.cutOff = true;  // the last row was being written when the run ended
      break;
    }
    ++lineNo;
    const std::string_view line(bytes.data() + start, end - start);
    BusinessRow row;
    bool ours = SplitCsvLine(line, fields) && fields.size() == columns;
    if (ours) {
      for (std::size_t c = 0; c < columns; ++c) row.fields[c] = fields[c];
      ours = CsvRowLine(row, updatedOnly) == std::string(bytes, start, end + 2 - start);
    }
    if (!ours)
      throw CliError("「" + name + "」の " + std::to_string(lineNo) +
                     " 行目は pelun-cli が書いた行ではありません。\nファイルはそのままにしました。");
    ExistingRow r;
    r.line.assign(bytes, start, end + 2 - start);
    r.url = row[kColDetailUrl];
    BusinessRow defaults = BusinessRow::WithDefaults(r.url);
    if (updatedOnly) defaults[kColUpdateType] = row[kColUpdateType];
    r.defaults = defaults.fields == row.fields;
    out.rows.push_back(std::move(r));
    start = end + 2;
  }
  return out;
}

std::vector<std::string> MergeRows(const std::vector<ExistingRow>& rows) {
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const auto& r : rows) keys.push_back(BusinessKey(r.url));
  std::map<std::string, std::size_t> best;  // key -> index of the row to keep
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto it = best.find(keys[i]);
    if (it == best.end() || !rows[i].defaults || rows[it->second].defaults) best[keys[i]] = i;
  }
  std::vector<std::string> out;
  std::set<std::string> placed;
  for (const std::string& key : keys) {
    if (!placed.insert(key).second) continue;
    out.push_back(rows[best[key]].line);
  }
  return out;
}

void RewriteOutput(const fs::path& file, bool updatedOnly, const std::vector<std::string>& rowLines) {
  const fs::path part = fs::path(file) += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << CsvHeaderLine(updatedOnly);
    for (const auto& line : rowLines) out << line;
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(part, ec);
      throw CliError("「" + PathUtf8(part) + "」に書き込めませんでした。", kExitOutputFile);
    }
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) throw CliError("「" + PathUtf8(file) + "」を書き換えられませんでした: " + ec.message(), kExitOutputFile);
}

SavedConditions DescribeConditions(const JobRequest& r) {
  SavedConditions s;
  if (r.CityMode()) {
    s.prefs.emplace_back(PrefectureName(r.cityPrefecture));
    for (const City& city : r.cities) s.cities.push_back(Cp932ToUtf8(city.name));
  } else {
    for (const std::string& code : r.prefectures) s.prefs.emplace_back(PrefectureName(code));
  }
  s.service = r.serviceCode;
  s.keyword = Cp932ToUtf8(r.keyword);
  s.andSearch = !r.keyword.empty() && r.keywordAnd;
  s.corps = r.corporationTypes;
  s.updatedOnly = r.updatedOnly;
  return s;
}

void ApplySavedConditions(const SavedConditions& saved, Arguments& args) {
  args.prefs = saved.prefs;
  args.cities = saved.cities;
  args.service = saved.service.empty() ? std::nullopt : std::optional<std::string>(saved.service);
  args.keyword = saved.keyword.empty() ? std::nullopt : std::optional<std::string>(saved.keyword);
  args.andSearch = saved.andSearch;
  args.corps = saved.corps;
  args.updatedOnly = saved.updatedOnly;
}

std::string ConditionsToJson(const SavedConditions& c) {
  std::string out = "{\n";
  out += "  \"format\": " + JsonString(kFormat) + ",\n";
  out += "  \"pref\": " + JsonArray(c.prefs) + ",\n";
  out += "  \"city\": " + JsonArray(c.cities) + ",\n";
  out += "  \"service\": " + JsonString(c.service) + ",\n";
  out += "  \"keyword\": " + JsonString(c.keyword) + ",\n";
  out += std::string("  \"and\": ") + (c.andSearch ? "true" : "false") + ",\n";
  out += "  \"corp\": " + JsonArray(c.corps) + ",\n";
  out += std::string("  \"updatedOnly\": ") + (c.updatedOnly ? "true" : "false") + "\n";
  return out + "}\n";
}

SavedConditions ConditionsFromJson(const std::string& json) {
  SavedConditions c;
  try {
    auto o = JsonReader(json).Object();
    using K = JsonValue::Kind;
    auto need = [&](const char* key, K kind) -> JsonValue& {
      auto it = o.find(key);
      if (it == o.end() || it->second.kind != kind) throw std::runtime_error("json");
      return it->second;
    };
    if (need("format", K::String).text != kFormat) throw std::runtime_error("json");
    c.prefs = need("pref", K::Array).items;
    c.cities = need("city", K::Array).items;
    c.service = need("service", K::String).text;
    c.keyword = need("keyword", K::String).text;
    c.andSearch = need("and", K::Bool).flag;
    c.corps = need("corp", K::Array).items;
    c.updatedOnly = need("updatedOnly", K::Bool).flag;
  } catch (const std::exception&) {
    throw CliError("保存された条件のファイルを読めません（pelun-cli の条件ファイルではないか、壊れています）。");
  }
  return c;
}

std::vector<std::string> ConditionsDifference(const SavedConditions& before, const SavedConditions& now) {
  std::vector<std::string> out;
  auto add = [&](const char* label, const std::string& a, const std::string& b) {
    if (a != b) out.push_back(std::string("  ") + label + ": 前回 " + a + " / 今回 " + b);
  };
  add("都道府県 (--pref)", Join(before.prefs, "なし"), Join(now.prefs, "なし"));
  add("市区町村 (--city)", Join(before.cities, "なし"), Join(now.cities, "なし"));
  add("サービスの種類 (--service)", before.service.empty() ? "指定なし" : before.service,
      now.service.empty() ? "指定なし" : now.service);
  add("キーワード (--keyword)", before.keyword.empty() ? "なし" : "「" + before.keyword + "」",
      now.keyword.empty() ? "なし" : "「" + now.keyword + "」");
  add("AND検索 (--and)", before.andSearch ? "あり" : "なし", now.andSearch ? "あり" : "なし");
  add("法人種別 (--corp)", Join(before.corps, "指定なし"), Join(now.corps, "指定なし"));
  add("更新のみ (--updated-only)", before.updatedOnly ? "あり" : "なし", now.updatedOnly ? "あり" : "なし");
  return out;
}

std::vector<std::string> ReadFailedList(const fs::path& output) {
  std::vector<std::string> urls;
  std::ifstream in(FailedListOf(output), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) urls.push_back(line);
  }
  return urls;
}

void WriteFailedList(const fs::path& output, const std::vector<std::string>& urls) {
  std::error_code ec;
  if (urls.empty()) {
    fs::remove(FailedListOf(output), ec);
    return;
  }
  std::ofstream out(FailedListOf(output), std::ios::binary | std::ios::trunc);
  for (const auto& u : urls) out << u << "\n";
}

}  // namespace pelun::cli
