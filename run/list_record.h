// The record kept beside a finished list (LIST.list.json): the conditions
// the list was collected with, and per prefecture the time of the
// latest-updates list last merged into it (a complete run counts as merged
// at the time it started). Every complete run and every sync writes it; sync
// reads it to call the roll of exactly what the list was collected for, and
// to tell a gap between two latest-updates lists.
//
// It is not the record of an unfinished run (LIST.pelun.json, which --resume
// goes on from): a finished list is never taken for one to continue.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "engine/request.h"
#include "base/expected.h"

namespace pelun {

// LIST.list.json.
std::filesystem::path ListRecordOf(const std::filesystem::path& list);

struct ListRecord {
  JobRequest conditions;  // no output file; never updated-only
  // Prefecture code → the latest-updates list's time (minutes on the site's
  // clock, engine/latest.h).
  std::map<std::string, std::int64_t> latestTimes;
  // Prefectures whose gap was told and not yet mended by fetching every
  // business again: the earlier time (-1: none known), told again at each
  // sync until then.
  std::map<std::string, std::int64_t> staleSince;
};

enum class ListRecordProblem {
  Missing,    // no record beside the list
  NotOurs,    // not a record of ours, or damaged
  Unwritten,  // could not be written
};

Expected<ListRecord, ListRecordProblem> ReadListRecord(const std::filesystem::path& list);
// The record's text, and back (NotOurs when it is not a record of ours).
std::string ListRecordToJson(const ListRecord& record);
Expected<ListRecord, ListRecordProblem> ListRecordFromJson(const std::string& text);
// Written beside, then renamed over the old record.
Expected<void, ListRecordProblem> WriteListRecord(const std::filesystem::path& list, const ListRecord& record);

// A moment as minutes on the site's clock (Japan's, nine hours ahead of
// UTC).
std::int64_t SiteClockMinutes(std::chrono::system_clock::time_point t);

// The record a complete run of `request` that started at `started` leaves:
// its conditions, each prefecture merged as of then.
ListRecord RecordOfRun(const JobRequest& request, std::chrono::system_clock::time_point started);

}  // namespace pelun
