// Jobs: the server's unit of long-running work, named by an action keyword.
#ifndef ORVANE_JOBS_JOB_H_
#define ORVANE_JOBS_JOB_H_

#include <string_view>

#include "jobs/action.h"
#include "base/status.h"
#include "base/task_progress.h"
#include "store/store.h"

namespace orvane {

// Runs the job that `action` names over `store`:
//   "crc", "md5", "sha1", "xx64", "sha256", "sha512", "blake256", "blake512":
//       a checksum of every selected file; several of them separated by
//       commas ("md5,sha256") read each file once and write what the
//       separate jobs would, in the order listed (an unknown, empty or
//       repeated keyword in the list is an invalid action);
//   "uuid4", "uuid6", "uuid7": a UUID for every selected record;
//   "sondrel": format identification with the action `identification` builds;
//   "sondrel-z": the same, also of archives' members, with the action
//       `archive_identification` builds (empty: as "sondrel" without one);
//   "commit": writes the output graph below the output location (Commit) and,
//       when that succeeded, empties the output graph; "nothing to commit"
//       when it is empty already;
//   "bagit": arranges the output graph as a bag (Bagit).
// Any other keyword, exact case, fails with "invalid action <keyword>" and
// changes nothing. "sondrel" ("sondrel-z") fails, changing nothing either,
// with "format identification is not available in this build" when
// `identification` (`archive_identification`) is empty (a build without the
// engine), or with the factory's own error.
//
// A per-record job appends the action's templates to the schema record (0) on
// every run, then applies the action to the records that the job filter
// `filter` selects (store.Ids). Checksum and identification jobs work on
// `threads` records at once (UUID jobs on one, so that version 6 and 7 rise
// in record order); results are kept in ascending id order, so the records,
// the order of their nodes and the report counts are those of one thread.
// The first error in id order stops the job and is its result; records
// before it keep what was written, and nothing after it is kept or counted.
//
// An identification ("sondrel" and "sondrel-z" alike) takes the place of the
// record's earlier ones (Action::Replaces), and the counts they added are
// taken back, so that a job run again, with newer signatures or the same,
// leaves the records and counts of one run. When a record had an earlier
// identification, the job's summary says how many had one and how many of
// them changed their answer, naming the first 20 ("12 files identified
// again; 2 changed their answer: /a/x.pdf, /a/y.doc").
//
// Progress goes to `progress` when given: checksum and identification jobs
// count bytes over the selected files (the total known at the start), UUID
// jobs records, a commit bytes; the current path is the record being worked
// on. A cancelled `progress` stops the job at its next safe point (between
// records, between blocks of a large file) with "cancelled"; records finished
// keep their results, and a cancelled commit keeps the output graph.
//
// Takes the store lock only per store operation, never across the job.
//
// `scope` narrows a per-record job (checksums, UUIDs, identification):
//   kept_only: only the records in the input or the output graph (and the
//       workspace's own first records), so that records the user removed
//       from both are left alone;
//   keep_going: a record the action fails on does not stop the job. It gets
//       an ("orvane", "error") node holding ("orvane", "action", keyword),
//       ("orvane", "message", the error) and ("orvane", "failed_at", local
//       time), in place of any earlier one of the same action; a later run
//       of the same action that writes to the record removes it, with or
//       without keep_going. The job ends done, its summary "N succeeded, M
//       failed: PATH (MESSAGE), ..." naming the first 20 failures. A cancel
//       still stops the job.
struct JobScope {
  bool kept_only = false;
  bool keep_going = false;
};

Status Job(std::string_view action, std::string_view filter, Store& store,
           const ActionFactory& identification = nullptr,
           const ActionFactory& archive_identification = nullptr, TaskProgress* progress = nullptr,
           unsigned threads = 1, const JobScope& scope = {});

}  // namespace orvane

#endif  // ORVANE_JOBS_JOB_H_
