// The listing read as JSON, by key. A streaming reader: only the members the
// program needs are kept, so a page of any size or shape costs no more than
// what it lists, and nesting costs one small frame a level (up to a limit).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "engine/listing.h"

namespace pelun {
namespace {

using Json = nlohmann::json;

// A listing is three levels deep; a page nested far deeper is no listing.
constexpr std::size_t kMaxDepth = 64;

// A string's text as a code: control bytes (which JSON escapes can hold)
// dropped, as every value ends up in a URL and a CSV field of one line.
std::string CodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
  return out;
}

using Text = std::optional<std::string>;  // a scalar as a code; nothing for null, true, false

class ListingSax {
 public:
  ListingRead Finish() {
    ListingRead read;
    read.json = true;
    read.whole = !tooDeep_;
    read.statusOk = statusOk_;
    const std::optional<int>& total = pagerTotal_ ? pagerTotal_ : lastTotal_;
    read.hasTotal = total.has_value();
    read.total = total.value_or(0);
    const bool anyInData = std::any_of(found_.begin(), found_.end(), [](const Found& f) { return f.inData; });
    std::stable_sort(found_.begin(), found_.end(), [](const Found& a, const Found& b) { return a.order < b.order; });
    for (Found& f : found_)
      if (f.inData || !anyInData) read.businesses.push_back(std::move(f.business));
    return read;
  }

  bool TooDeep() const { return tooDeep_; }

  // The SAX interface of nlohmann::json.
  bool null() {
    return Scalar([] { return Text(); }, [] { return kUnusable; });
  }
  bool boolean(bool) { return null(); }
  bool binary(Json::binary_t&) { return null(); }
  bool number_integer(Json::number_integer_t v) {
    return Scalar([v] { return Text(std::to_string(v)); },
                  [v] { return v >= 0 && v <= std::numeric_limits<int>::max() ? static_cast<int>(v) : kUnusable; });
  }
  bool number_unsigned(Json::number_unsigned_t v) {
    return Scalar([v] { return Text(std::to_string(v)); },
                  [v] { return v <= unsigned{std::numeric_limits<int>::max()} ? static_cast<int>(v) : kUnusable; });
  }
  // Numbers with a fraction or an exponent, and integers beyond 64 bits.
  bool number_float(Json::number_float_t, const Json::string_t& text) {
    return Scalar([&text] { return Text(CodeText(text)); }, [] { return kUnusable; });
  }
  bool string(Json::string_t& v) {
    return Scalar([&v] { return Text(CodeText(v)); },
                  [&v] {
                    const int total = ListingTotalValue(v);
                    return total < 0 ? kUnusable : total;
                  });
  }

  bool start_object(std::size_t) { return Open(true); }
  bool start_array(std::size_t) { return Open(false); }
  bool key(Json::string_t& k) {
    frames_.back().key = std::move(k);
    return true;
  }
  bool end_object() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    if (frame.jigyosyo) {
      Found f;
      f.order = frame.order;
      f.inData = frame.role == Role::Row;
      f.business.businessCode = *frame.jigyosyo + (frame.sub ? "-" + *frame.sub : std::string());
      f.business.serviceCode = std::move(frame.service);
      f.business.versionCode = std::move(frame.version);
      f.business.houjinType = std::move(frame.houjin);
      f.business.name = std::move(frame.name);
      found_.push_back(std::move(f));
    }
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Role : unsigned char { Other, Top, Pager, Data, Row };
  static constexpr int kUnusable = -1;  // a total that is not a whole number of 0 or more
  struct Frame {
    bool object = false;
    Role role = Role::Other;
    std::size_t order = 0;  // objects: place among the objects, in document order
    std::string key;        // objects: the member whose value comes next
    std::optional<std::string> jigyosyo, sub;
    std::string service, version, houjin, name;
  };
  struct Found {
    std::size_t order = 0;
    bool inData = false;
    ListingBusiness business;
  };

  bool Open(bool object) {
    if (frames_.size() >= kMaxDepth) {
      tooDeep_ = true;
      return false;
    }
    Frame frame;
    frame.object = object;
    if (frames_.empty()) {
      frame.role = object ? Role::Top : Role::Other;
    } else {
      const Frame& parent = frames_.back();
      if (parent.role == Role::Top && object && parent.key == "pager") frame.role = Role::Pager;
      if (parent.role == Role::Top && !object && parent.key == "data") frame.role = Role::Data;
      if (parent.role == Role::Data && object) frame.role = Role::Row;
    }
    if (object) frame.order = objects_++;
    frames_.push_back(std::move(frame));
    return true;
  }

  // A member's scalar value: `text()` gives it as a code, `total()` as a total.
  template <typename TextOf, typename TotalOf>
  bool Scalar(TextOf text, TotalOf total) {
    if (frames_.empty() || !frames_.back().object) return true;  // a top-level scalar, or in an array
    Frame& frame = frames_.back();
    const std::string& k = frame.key;
    if (k == "total") {
      lastTotal_ = total();
      if (frame.role == Role::Pager) pagerTotal_ = lastTotal_;
    } else if (k == "status" && frame.role == Role::Top) {
      statusOk_ = text() == Text("success");
    } else if (k == "JigyosyoCd") {
      frame.jigyosyo = text();
    } else if (k == "JigyosyoSubCd") {
      frame.sub = text();
    } else if (k == "ServiceCd") {
      frame.service = text().value_or(std::string());
    } else if (k == "VersionCd") {
      frame.version = text().value_or(std::string());
    } else if (k == "HoujinType") {
      frame.houjin = text().value_or(std::string());
    } else if (k == "JigyosyoName") {
      frame.name = text().value_or(std::string());
    }
    return true;
  }

  std::vector<Frame> frames_;
  std::vector<Found> found_;
  std::size_t objects_ = 0;
  std::optional<int> pagerTotal_, lastTotal_;
  bool statusOk_ = true;
  bool tooDeep_ = false;
};

}  // namespace

std::optional<ListingRead> ReadJsonListing(std::string_view line) {
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  ListingSax sax;
  const bool parsed = Json::sax_parse(line.begin(), line.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!parsed && !sax.TooDeep()) return std::nullopt;
  return sax.Finish();
}

}  // namespace pelun
