#include "form/output_format.h"

#include "form/messages.h"

namespace pelun {

namespace {

std::string LowerTail(const std::string& path, std::size_t n) {
  std::string tail = path.size() >= n ? path.substr(path.size() - n) : std::string();
  for (char& c : tail) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return tail;
}

}  // namespace

const std::vector<SaveFileType>& SaveFileTypes() {
  // In the order of the dialog's types (messages.h): CSV, then the workbook.
  static const std::vector<SaveFileType> types = [] {
    const std::vector<FileType> offered = SaveDialog().types;
    const OutputFormat formats[] = {OutputFormat::Csv, OutputFormat::Workbook};
    std::vector<SaveFileType> out;
    for (std::size_t i = 0; i < offered.size() && i < std::size(formats); ++i)
      out.push_back({formats[i], offered[i].description, offered[i].pattern, offered[i].pattern.substr(1)});
    return out;
  }();
  return types;
}

OutputFormat FormatOfFileType(int index) {
  const auto& types = SaveFileTypes();
  if (index < 0 || index >= static_cast<int>(types.size())) return OutputFormat::Csv;
  return types[static_cast<std::size_t>(index)].format;
}

int FileTypeIndexOf(OutputFormat format) {
  const auto& types = SaveFileTypes();
  for (std::size_t i = 0; i < types.size(); ++i)
    if (types[i].format == format) return static_cast<int>(i);
  return 0;
}

OutputFormat FormatOfName(const std::string& path) {
  return LowerTail(path, 5) == ".xlsx" ? OutputFormat::Workbook : OutputFormat::Csv;
}

std::string WithExtensionOf(OutputFormat format, const std::string& path) {
  const SaveFileType& chosen = SaveFileTypes()[static_cast<std::size_t>(FileTypeIndexOf(format))];
  // A name that ends in another offered type's extension (the proposed name
  // kept while the type was changed) takes the chosen type's instead.
  for (const SaveFileType& other : SaveFileTypes()) {
    if (other.format == format || LowerTail(path, other.extension.size()) != other.extension) continue;
    const std::size_t name = path.find_last_of("/\\") + 1;  // 0 without a folder
    if (path.size() - name > other.extension.size())
      return path.substr(0, path.size() - other.extension.size()) + chosen.extension;
  }
  return WithExtensionOf(path, FileType{chosen.name, chosen.pattern});
}

std::string ProposedNameFor(OutputFormat format) {
  const std::string csv = SaveDialog().proposedName;
  if (format == OutputFormat::Csv) return csv;
  return WithExtensionOf(format, csv.substr(0, csv.size() - 4));
}

}  // namespace pelun
