// The output file's format as the save dialog offers it: its file types in
// order (CSV first, then the Excel workbook), the format each stands for, and
// the name the chosen type gives the file. The settings remember the type
// last chosen (SettingsRecord::fileType).
#pragma once

#include <string>
#include <vector>

namespace pelun {

enum class OutputFormat { Csv, Workbook };

struct SaveFileType {
  OutputFormat format;
  std::string name;       // "Excel ブック (*.xlsx)"
  std::string pattern;    // "*.xlsx"
  std::string extension;  // ".xlsx"
};

// The save dialog's file types, in the order it lists them.
const std::vector<SaveFileType>& SaveFileTypes();
// The format of the type at `index` of SaveFileTypes(); CSV for an index out
// of range (a settings file from elsewhere, a dialog that reports none).
OutputFormat FormatOfFileType(int index);
// The index of the format's type in SaveFileTypes().
int FileTypeIndexOf(OutputFormat format);
// The format a file's name says: a workbook when it ends in ".xlsx" in any
// case, else CSV.
OutputFormat FormatOfName(const std::string& utf8Path);
// The chosen name with the format's extension after it unless it ends so in
// any case.
std::string WithExtensionOf(OutputFormat format, const std::string& utf8Path);
// The name the dialog proposes for the format ("介護事業所一覧.xlsx").
std::string ProposedNameFor(OutputFormat format);

}  // namespace pelun
