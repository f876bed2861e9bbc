/*
 * Maps the save dialog's file-type list to output formats and back, and gives a chosen file name
 * the extension of its format. SaveFileTypes builds the list once: the CSV entry takes its name
 * and pattern from SaveDialog(), and the workbook entry follows it. The other functions find
 * entries by index or by format, and LowerTail compares name endings regardless of ASCII case.
 */
#include "form/output_format.h"

#include "form/messages.h"

namespace pelun {

namespace {

// Returns the last n bytes of the path with ASCII A–Z lowered; other bytes stay as they are. A
// path shorter than n gives an empty tail, so it never matches an extension.
std::string LowerTail(const std::string& path, std::size_t n) {
  std::string tail = path.size() >= n ? path.substr(path.size() - n) : std::string();
  for (char& c : tail) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return tail;
}

}  // namespace

const std::vector<SaveFileType>& SaveFileTypes() {
  static const std::vector<SaveFileType> types = {
      {OutputFormat::Csv, SaveDialog().filterName, SaveDialog().filterPattern, ".csv"},
      {OutputFormat::Workbook, "Excel ブック (*.xlsx)", "*.xlsx", ".xlsx"},
  };
  return types;
}

OutputFormat FormatOfFileType(int index) {
  const auto& types = SaveFileTypes();
  // Any index outside the list, such as -1 or 2, falls back to CSV.
  if (index < 0 || index >= static_cast<int>(types.size())) return OutputFormat::Csv;
  return types[static_cast<std::size_t>(index)].format;
}

int FileTypeIndexOf(OutputFormat format) {
  const auto& types = SaveFileTypes();
  for (std::size_t i = 0; i < types.size(); ++i)
    if (types[i].format == format) return static_cast<int>(i);
  // A format missing from the list gives 0, which is CSV's slot.
  return 0;
}

OutputFormat FormatOfName(const std::string& path) {
  return LowerTail(path, 5) == ".xlsx" ? OutputFormat::Workbook : OutputFormat::Csv;
}

std::string WithExtensionOf(OutputFormat format, const std::string& path) {
  if (format == OutputFormat::Csv) return WithCsvExtension(path);
  const std::string& ext = SaveFileTypes()[static_cast<std::size_t>(FileTypeIndexOf(format))].extension;
  // For example, "list.XLSX" is kept as it is, and "list" becomes "list.xlsx".
  return LowerTail(path, ext.size()) == ext ? path : path + ext;
}

std::string ProposedNameFor(OutputFormat format) {
  const std::string csv = SaveDialog().proposedName;
  if (format == OutputFormat::Csv) return csv;
  // Drops the last four bytes of the CSV proposal, the length of ".csv", and appends the format's
  // extension, so "a.csv" becomes "a.xlsx".
  return WithExtensionOf(format, csv.substr(0, csv.size() - 4));
}

}  // namespace pelun
